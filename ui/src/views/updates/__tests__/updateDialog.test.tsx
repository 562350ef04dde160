import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { DESKTOP_ONLY_UPDATES } from "../../../dispatcher/updates";
import { dispatcher } from "../../../dispatcher";
import { getState } from "../../../store/store";
import type { UpdateCheckState } from "../../../store/types";
import { flush, installFakeHost } from "../../../test/fakeHost";
import { downloadProgressText, formatBytes } from "../updateFormat";
import { UpdateDialog } from "../UpdateDialog";

const OFFER = { rid: 7, version: "0.1.12", currentVersion: "0.1.11", notes: "Faster history", date: null };

function buttons(): string[] {
  return screen.queryAllByRole("button").map((b) => b.textContent ?? "");
}

describe("update texts", () => {
  it.each([
    [undefined, ""],
    [0, "0 KB"],
    [512_000, "500 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [10_485_760, "10.0 MB"],
  ])("formatBytes(%s) is %j", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    [1_500_000, 3_000_000, "50% · 1.4 MB of 2.9 MB"],
    [4_000, 2_000, "100% · 4 KB of 2 KB"],
    [300_000, null, "293 KB"],
    [300_000, 0, "293 KB of 0 KB"],
  ])("%s of %s reads %j", (received, total, text) => {
    expect(downloadProgressText(received, total)).toBe(text);
  });
});

describe("software update dialog", () => {
  const phases: Array<[UpdateCheckState, string, string[]]> = [
    [{ phase: "checking" }, "Checking for updates…", ["Close"]],
    [{ phase: "up-to-date" }, "You're on the latest version of Dravelo Desktop.", ["Close"]],
    [
      { phase: "available", version: "0.1.12", currentVersion: "0.1.11", notes: null },
      "Version 0.1.12 is available (installed: 0.1.11).",
      ["Install update", "Later"],
    ],
    [{ phase: "downloading", received: 0, total: null }, "Downloading update…", []],
    [{ phase: "installed" }, "Update installed. Restart Dravelo to finish applying it.", ["Close"]],
    [{ phase: "error", error: "The download stalled: nothing arrived for 30 s" }, "The download stalled", ["Retry", "Close"]],
    [{ phase: "error", error: "" }, "Something went wrong.", ["Retry", "Close"]],
  ];
  it.each(phases)("%o shows its body and buttons", (update, text, expected) => {
    getState().setShowUpdateDialog(true);
    getState().setUpdateCheck(update);
    render(<UpdateDialog />);
    const dialog = screen.getByRole("dialog", { name: "Software update" });
    expect(dialog.textContent!.replace(/\s+/g, " ")).toContain(text);
    expect(buttons()).toEqual(expected);
    expect(screen.queryByTestId("update-notes")).toBeNull();
  });

  it("draws a 40 % bar while the size is unknown and the share once it is known", () => {
    getState().setUpdateCheck({ phase: "downloading", received: 300_000, total: null });
    render(<UpdateDialog />);
    expect(screen.getByRole("progressbar").style.width).toBe("40%");
    expect(screen.getByTestId("update-progress").textContent).toBe("293 KB");
    act(() => getState().setUpdateCheck({ received: 1_500_000, total: 3_000_000 }));
    expect(screen.getByRole("progressbar").style.width).toBe("50%");
    expect(screen.getByTestId("update-progress").textContent).toBe("50% · 1.4 MB of 2.9 MB");
  });

  it("shows release notes as text and goes back to idle on Later", () => {
    getState().setShowUpdateDialog(true);
    getState().setUpdateCheck({ phase: "available", version: "0.1.12", notes: "<img src=x onerror=alert(1)> fixes" });
    const { container } = render(<UpdateDialog />);
    expect(screen.getByTestId("update-notes").textContent).toBe("<img src=x onerror=alert(1)> fixes");
    expect(container.querySelector("img")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(getState().showUpdateDialog).toBe(false);
    expect(getState().updateCheck.phase).toBe("idle");
  });
});

describe("update dispatcher", () => {
  it("checks, offers, downloads with progress and installs the offered update", async () => {
    const host = installFakeHost().on("shell.updater_check", OFFER);
    host.on("shell.updater_download_and_install", () => {
      host.emit("updater-progress", { event: "Started", contentLength: 3_000_000 });
      host.emit("updater-progress", { event: "Progress", chunkLength: 1_000_000 });
      host.emit("updater-progress", { event: "Progress", chunkLength: 500_000 });
      expect(getState().updateCheck).toMatchObject({ phase: "downloading", received: 1_500_000, total: 3_000_000 });
      host.emit("updater-progress", { event: "Progress", chunkLength: 1_500_000 });
      host.emit("updater-progress", { event: "Finished" });
      return null;
    });
    render(<UpdateDialog />);
    await act(() => dispatcher.checkForUpdates());
    expect(getState().showUpdateDialog).toBe(true);
    expect(getState().updateCheck).toMatchObject({ phase: "available", version: "0.1.12", notes: "Faster history" });

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Install update" }));
      await flush(20);
    });
    expect(host.callsOf("shell.updater_download_and_install")).toEqual([{ rid: 7 }]);
    expect(host.names().filter((n) => n === "shell.updater_check")).toHaveLength(1);
    expect(getState().updateCheck).toMatchObject({ phase: "installed", received: undefined, total: 3_000_000 });
    expect(getState().toast).toBe("Update installed — restart Dravelo to apply");
    expect(host.listeners.get("updater-progress")?.size ?? 0).toBe(0);
  });

  it("checks again when nothing is queued, and fails when still nothing is offered", async () => {
    const host = installFakeHost().on("shell.updater_check", null);
    await dispatcher.installQueuedUpdate();
    expect(host.names()).toEqual(["shell.updater_check"]);
    expect(getState().updateCheck).toMatchObject({ phase: "error", error: "No update is available to install." });
  });

  it("reports an unknown size as total null and a refused package as the error", async () => {
    const host = installFakeHost().on("shell.updater_check", OFFER);
    host.on("shell.updater_download_and_install", () => {
      host.emit("updater-progress", { event: "Started", contentLength: null });
      host.emit("updater-progress", { event: "Progress", chunkLength: 2048 });
      expect(getState().updateCheck).toMatchObject({ received: 2048, total: null });
      return Promise.reject("The update package failed its signature check and was not installed: x");
    });
    await dispatcher.checkForUpdates();
    await dispatcher.installQueuedUpdate();
    expect(getState().updateCheck).toMatchObject({
      phase: "error",
      error: "The update package failed its signature check and was not installed: x",
    });
  });

  it("ends in error outside the desktop app and with the host's refusal", async () => {
    await dispatcher.checkForUpdates();
    expect(getState().updateCheck).toMatchObject({ phase: "error", error: DESKTOP_ONLY_UPDATES });

    installFakeHost().fail("shell.updater_check", "Updates are not configured: no signing key is set in updater.json.");
    await dispatcher.checkForUpdates();
    expect(getState().updateCheck.error).toBe("Updates are not configured: no signing key is set in updater.json.");
    installFakeHost().fail("shell.updater_check", "");
    await dispatcher.checkForUpdates();
    expect(getState().updateCheck.error).toBe("Update check failed");
  });

  it("says so with a toast when checked without the dialog", async () => {
    installFakeHost().on("shell.updater_check", null);
    await dispatcher.checkForUpdates(false);
    expect(getState().showUpdateDialog).toBe(false);
    expect(getState().updateCheck.phase).toBe("up-to-date");
    expect(getState().toast).toBe("You're up to date");
  });
});
