// The first frame waits for the loaded state, and for no more than its limit.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import { FIRST_RENDER_WAIT_MS, initialize, stateLoadedOrLate } from "../startup";

function hostWithRepos(repos: () => unknown) {
  return (
    installFakeHost()
      .on("app_get_repos", repos)
      // Not the store's default: a frame drawn before the settings would be dark.
      .on("app_get_settings", { theme: "light", onboardingCompleted: true })
      .on("auth_get_token", { username: null })
      .on("app_get_explorer_menu", { enabled: false })
      .on("app_set_theme", null)
      .on("app_take_pending_action", null)
  );
}

describe("the first frame's wait", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("ends once the loaded repositories and the user's theme are in place, before its limit", async () => {
    let answer!: (value: unknown) => void;
    hostWithRepos(() => new Promise((resolve) => (answer = resolve)));
    let seen: { repos: string[]; theme: string } | null = null;
    const waited = stateLoadedOrLate().then(() => {
      seen = { repos: getState().repos.map((r) => r.path), theme: getState().resolvedTheme };
    });
    void initialize();
    await flush();
    expect(seen).toBeNull();
    answer({ repos: [{ path: "/r/one" }] });
    await waited;
    expect(seen).toEqual({ repos: ["/r/one"], theme: "light" });
  });

  it.each([
    ["a host that does not answer", () => new Promise(() => undefined), false],
    ["a failed load", () => Promise.reject("repos.json: permission denied"), true],
  ])("ends for %s, at its limit at the latest", async (_label, repos, atOnce) => {
    hostWithRepos(repos);
    let ended = false;
    void stateLoadedOrLate().then(() => (ended = true));
    void initialize();
    await vi.advanceTimersByTimeAsync(FIRST_RENDER_WAIT_MS - 1);
    expect(ended).toBe(atOnce);
    await vi.advanceTimersByTimeAsync(1);
    expect(ended).toBe(true);
  });
});
