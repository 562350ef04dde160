// Settings → General: tray, terminal shell, background fetch, notifications,
// per-repository mutes, auto-refresh, updates, browser extension and backup.

import { dispatcher } from "../../dispatcher";
import { getState, repoDisplayName, useStore } from "../../store/store";
import { Box, buttonClass, checkForUpdates, CheckboxRow, Field, inputClass, openLink, report } from "../../components/dialogControls";
import { BROWSER_EXTENSION_URL, RELEASE_SERVER_HOST, settingsTexts, shellOptions } from "../../lib/settingsTexts";

const FETCH_INTERVALS = [5, 15, 30];

/** The interval choices; a stored interval outside them is offered too, so the select shows it. */
export function fetchIntervalChoices(current: number): number[] {
  return FETCH_INTERVALS.includes(current) ? FETCH_INTERVALS : [...FETCH_INTERVALS, current].sort((a, b) => a - b);
}

function ShellSettings() {
  const shell = useStore((s) => s.terminalShell);
  const shellPath = useStore((s) => s.terminalShellPath);
  const pwshPath = useStore((s) => s.terminalPwshPath);
  const texts = settingsTexts();
  return (
    <>
      <Field label="Built-in terminal shell" htmlFor="settings-shell" description={texts.shellHint}>
        <select
          id="settings-shell"
          className={inputClass}
          value={shell}
          onChange={(e) => report(dispatcher.setTerminalShell(e.target.value), "Failed to save the terminal shell")}
        >
          {shellOptions().map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </Field>
      {shell === "custom" && (
        <Field label="Custom shell path" htmlFor="settings-shell-path" description={texts.customShellHint}>
          <input
            id="settings-shell-path"
            className={inputClass}
            placeholder={texts.customShellPlaceholder}
            value={shellPath}
            onChange={(e) => getState().setTerminalShellPath(e.target.value)}
            onBlur={(e) => report(dispatcher.setTerminalShellPath(e.target.value), "Failed to save the shell path")}
          />
        </Field>
      )}
      {shell === "pwsh" && (
        <Field label="Optional pwsh path override" htmlFor="settings-pwsh-path" description={texts.pwshHint}>
          <input
            id="settings-pwsh-path"
            className={inputClass}
            placeholder={texts.pwshPlaceholder}
            value={pwshPath}
            onChange={(e) => getState().setTerminalPwshPath(e.target.value)}
            onBlur={(e) => report(dispatcher.setTerminalPwshPath(e.target.value), "Failed to save the pwsh path")}
          />
        </Field>
      )}
    </>
  );
}

function RepoNotifications() {
  const repos = useStore((s) => s.repos);
  return (
    <Box title="Per-repository notifications">
      <p className="text-xs text-muted">
        Mute individual repos for fetch/ahead alerts and matching GitHub notification threads. Also available from the sidebar context menu.
      </p>
      {repos.length === 0 ? (
        <p className="mt-1 text-xs text-muted">No repositories open yet.</p>
      ) : (
        <ul className="mt-1 max-h-40 overflow-y-auto">
          {repos.map((r) => (
            <li key={r.path}>
              <label className="flex items-center gap-2 text-sm" title={r.path}>
                <input
                  type="checkbox"
                  checked={r.notificationsEnabled !== false}
                  onChange={(e) => report(dispatcher.setRepoNotificationsEnabled(r.path, e.target.checked), "Failed to save the repository list")}
                />
                {repoDisplayName(r)}
              </label>
            </li>
          ))}
        </ul>
      )}
    </Box>
  );
}

export function GeneralTab() {
  const minimizeToTray = useStore((s) => s.minimizeToTray);
  const fetchEnabled = useStore((s) => s.backgroundFetchEnabled);
  const fetchInterval = useStore((s) => s.backgroundFetchIntervalMin);
  const desktopNotifications = useStore((s) => s.desktopNotifications);
  const sound = useStore((s) => s.notificationSoundEnabled);
  const autoRefresh = useStore((s) => s.autoRefreshOnChange);
  const texts = settingsTexts();
  return (
    <div>
      <CheckboxRow
        label="Minimize to tray"
        description="Hide from the taskbar when minimized or closed. Restore from the tray icon (Quit exits fully)."
        checked={minimizeToTray}
        onChange={(v) => report(dispatcher.setMinimizeToTray(v), "Failed to save settings")}
      />
      <ShellSettings />
      <CheckboxRow
        label="Background fetch"
        description="Periodically fetch from origin and notify when the remote is ahead."
        checked={fetchEnabled}
        onChange={(v) => report(dispatcher.setBackgroundFetchEnabled(v), "Failed to save settings")}
      />
      {fetchEnabled && (
        <Field label="Fetch interval (minutes)" htmlFor="settings-fetch-interval">
          <select
            id="settings-fetch-interval"
            className={inputClass}
            value={fetchInterval}
            onChange={(e) => report(dispatcher.setBackgroundFetchIntervalMin(Number(e.target.value)), "Failed to save settings")}
          >
            {fetchIntervalChoices(fetchInterval).map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </select>
        </Field>
      )}
      <CheckboxRow
        label="Desktop notifications"
        description="Show OS notifications for new GitHub notifications and when the remote branch is ahead after fetch."
        checked={desktopNotifications}
        onChange={(v) => report(dispatcher.setDesktopNotifications(v), "Failed to save settings")}
      />
      <CheckboxRow
        label="Notification sound"
        description="Play a sound when new GitHub notifications arrive."
        checked={sound}
        onChange={(v) => report(dispatcher.setNotificationSoundEnabled(v), "Failed to save settings")}
      />
      <RepoNotifications />
      <CheckboxRow
        label="Auto-refresh on file changes"
        description="Refresh git status when files change in the active repository."
        checked={autoRefresh}
        onChange={(v) => report(dispatcher.setAutoRefreshOnChange(v), "Failed to save settings")}
      />
      <Box title="Updates">
        <p className="text-xs text-muted">Check {RELEASE_SERVER_HOST} for signed Dravelo updates.</p>
        <button type="button" className={`${buttonClass} mt-2`} onClick={checkForUpdates}>
          Check for updates
        </button>
      </Box>
      <Box title="Browser extension">
        <p className="text-xs text-muted">
          Adds <strong>Open with Dravelo Desktop</strong> to GitHub's Code → Local menu (Chrome / Edge).
        </p>
        <button type="button" className={`${buttonClass} mt-2`} onClick={() => openLink(BROWSER_EXTENSION_URL)}>
          Download extension zip
        </button>
        <p className="mt-2 text-xs text-muted">
          Unzip, then Developer mode → Load unpacked in <code>edge://extensions</code> or <code>chrome://extensions</code>
          {texts.installScriptHint ? (
            <>
              . Or run <code>pwsh -File scripts/install.ps1 -Extension</code>.
            </>
          ) : (
            "."
          )}
        </p>
      </Box>
      <Box title="Backup & restore">
        <p className="text-xs text-muted">Export settings and your repository list to a JSON file, or restore them from a previous backup.</p>
        <div className="mt-2 flex gap-2">
          <button type="button" className={buttonClass} onClick={() => void dispatcher.exportSettings()}>
            Export settings
          </button>
          <button type="button" className={buttonClass} onClick={() => void dispatcher.importSettings()}>
            Import settings
          </button>
        </div>
      </Box>
    </div>
  );
}
