import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { getState } from "../../../store/store";
import { flush, installFakeHost } from "../../../test/fakeHost";
import { Overlays } from "../../Overlays";
import { ONBOARDING_LAYER, ONBOARDING_LAYER_BEHIND, resetOnboardingStep } from "../OnboardingDialog";
import { stripCommitLinks, WhatsNewDialog } from "../WhatsNewDialog";

const changelog = vi.hoisted(() => ({
  section: {
    title: "[1.4.0](https://example.invalid/1.4.0)",
    version: "1.4.0",
    url: null,
    entries: ["Faster status ([a1b2c3d](https://example.invalid/c/a1b2c3d))"],
  } as { title: string; version: string; url: string | null; entries: string[] } | null,
}));
vi.mock("../../../lib/changelog", () => ({ latestChangelogSection: () => changelog.section }));

beforeEach(() => resetOnboardingStep());

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));
const layerOf = (dialog: HTMLElement) => Number((dialog.parentElement as HTMLElement).style.zIndex);

describe("onboarding", () => {
  it("walks the four steps, keeps the chosen shell when going back, and ends only with Finish", async () => {
    const host = installFakeHost().on("app_set_settings", null);
    render(<Overlays />);
    act(() => getState().setShowOnboarding(true));
    expect(screen.getByRole("dialog", { name: "Welcome to Dravelo" })).toBeTruthy();
    click("Get started");
    expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy();
    click("Skip");
    fireEvent.change(screen.getByLabelText("Terminal shell"), { target: { value: "cmd" } });
    await act(flush);
    expect(host.callsOf("app_set_settings")).toEqual([{ terminalShell: "cmd" }]);
    click("Continue");
    expect(screen.getByRole("dialog", { name: "Add your first repository" })).toBeTruthy();
    click("Back");
    expect((screen.getByLabelText("Terminal shell") as HTMLSelectElement).value).toBe("cmd");
    click("Continue");
    click("Finish");
    await act(flush);
    expect(getState().showOnboarding).toBe(false);
    expect(host.callsOf("app_set_settings")[1]).toEqual({ onboardingCompleted: true });
  });

  it("draws the sign-in and clone dialogs above itself and offers to continue once signed in", async () => {
    installFakeHost()
      .on("auth_github_device_start", {
        deviceCode: "d",
        userCode: "ABCD-1234",
        verificationUri: "https://github.com/login/device",
        interval: 5,
        expiresIn: 900,
      })
      .on("shell_open_external", null)
      .on("auth_github_device_poll", new Promise(() => undefined));
    render(<Overlays />);
    act(() => getState().setShowOnboarding(true));
    click("Get started");
    const dialog = screen.getByRole("dialog", { name: "Sign in to GitHub (optional)" });
    expect(layerOf(dialog)).toBe(ONBOARDING_LAYER);
    act(() => getState().setAuthDialog({ userCode: "ABCD-1234", verificationUri: "https://github.com/login/device", status: "" }));
    expect(layerOf(dialog)).toBe(ONBOARDING_LAYER_BEHIND);
    expect(ONBOARDING_LAYER_BEHIND).toBeLessThan(50);
    act(() => {
      getState().setAuthDialog(null);
      getState().setAuth("ana");
    });
    expect(layerOf(dialog)).toBe(ONBOARDING_LAYER);
    click("Continue as @ana");
    click("Continue");
    click("Clone from GitHub");
    expect(getState().showCloneDialog).toBe(true);
    expect(layerOf(screen.getByRole("dialog", { name: "Add your first repository" }))).toBe(ONBOARDING_LAYER_BEHIND);
  });

  it("shows a failure of its own actions inside the dialog", async () => {
    installFakeHost().fail("dialog_open_directory", "No folder picker on this display");
    render(<Overlays />);
    act(() => getState().setShowOnboarding(true));
    click("Get started");
    click("Skip");
    click("Continue");
    click("Open local repo");
    await act(flush);
    expect(screen.getByRole("alert").textContent).toContain("No folder picker on this display");
  });
});

describe("What's new", () => {
  it.each<[string, string]>([
    ["Faster status ([a1b2c3d](https://x/c/a1b2c3d))", "Faster status"],
    ["Fix ([A1B2C3D4E5](https://x/y)) and more", "Fix and more"],
    ["Two ([abcdef0](u)) ([1234567](v))", "Two"],
    ["Short ([abc123](https://x/y))", "Short ([abc123](https://x/y))"],
    ["Not hex ([abcdefg](https://x/y))", "Not hex ([abcdefg](https://x/y))"],
  ])("%j reads %j", (entry, shown) => {
    expect(stripCommitLinks(entry)).toBe(shown);
  });

  it("lists the newest section without commit links and saves its version on Got it", async () => {
    const host = installFakeHost().on("app_set_settings", null);
    getState().setShowWhatsNew(true);
    render(<WhatsNewDialog />);
    expect(screen.getByText("[1.4.0](https://example.invalid/1.4.0)")).toBeTruthy();
    expect(screen.getByRole("listitem").textContent).toBe("Faster status");
    click("Got it");
    await act(flush);
    expect(getState().showWhatsNew).toBe(false);
    expect(host.callsOf("app_set_settings")).toEqual([{ lastSeenWhatsNewVersion: "1.4.0" }]);
  });

  it("without release notes Got it only closes", async () => {
    changelog.section = null;
    const host = installFakeHost();
    getState().setShowWhatsNew(true);
    render(<WhatsNewDialog />);
    expect(screen.getByText("Changelog")).toBeTruthy();
    expect(screen.getByText("No release notes available.")).toBeTruthy();
    click("Got it");
    expect(getState().showWhatsNew).toBe(false);
    expect(host.calls).toEqual([]);
  });
});
