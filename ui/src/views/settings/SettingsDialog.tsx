// The Settings dialog: six tabs over the application's settings. Its state lives
// while it is open; every opening starts again on the General tab with drafts taken
// from the store.

import { useCallback, useState } from "react";
import type { ToolDraft } from "../../lib/externalTools";
import { getState } from "../../store/store";
import { DeveloperTab } from "../developer/DeveloperTab";
import { AiTab, type AiState } from "./AiTab";
import { GeneralTab } from "./GeneralTab";
import { HotkeysTab, type HotkeyDrafts, type HotkeyTarget } from "./HotkeysTab";
import { ThemeTab } from "./ThemeTab";
import { ToolsTab } from "./ToolsTab";
import { DialogError } from "./controls";

export const SETTINGS_TABS = [
  ["general", "General"],
  ["theme", "Theme"],
  ["hotkeys", "Hotkeys"],
  ["tools", "Tools"],
  ["ai", "AI"],
  ["developer", "Developer"],
] as const;

export type SettingsTab = (typeof SETTINGS_TABS)[number][0];

function initialAiState(): AiState {
  const s = getState();
  return {
    drafts: { provider: s.aiProvider, model: s.aiModel, kiloBaseUrl: s.kiloBaseUrl, key: "" },
    models: [],
    modelsProvider: s.aiProvider,
    keySaved: false,
    loaded: false,
    loading: false,
  };
}

export function SettingsDialog() {
  const [tab, setTab] = useState<SettingsTab>("general");
  const [ai, setAiState] = useState<AiState>(initialAiState);
  const [hotkeys, setHotkeys] = useState<HotkeyDrafts>(() => ({
    showApp: getState().hotkeyShowApp,
    palette: getState().hotkeyCommandPalette,
  }));
  const [capturing, setCapturing] = useState<HotkeyTarget | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [toolDraft, setToolDraft] = useState<ToolDraft | null>(null);
  const setAi = useCallback((update: (a: AiState) => AiState) => setAiState(update), []);

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Settings"
        className="max-h-[90vh] w-full max-w-2xl overflow-y-auto rounded-lg border border-border bg-surface p-4 text-foreground shadow-xl"
      >
        <div className="flex items-center">
          <h2 className="flex-1 text-lg font-semibold">Settings</h2>
          <button type="button" className="rounded border border-border px-3 py-1 text-sm" onClick={() => getState().setShowSettings(false)}>
            Close
          </button>
        </div>
        <div className="my-3 flex flex-wrap gap-1" role="tablist" aria-label="Settings tabs">
          {SETTINGS_TABS.map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`rounded px-3 py-1 text-sm ${tab === id ? "bg-accent text-white" : "text-muted hover:bg-surface-elevated"}`}
              onClick={() => {
                setCapturing(null);
                setTab(id);
              }}
            >
              {label}
            </button>
          ))}
        </div>
        <DialogError />
        <div role="tabpanel" aria-label={SETTINGS_TABS.find(([id]) => id === tab)?.[1]}>
          {tab === "general" && <GeneralTab />}
          {tab === "theme" && <ThemeTab />}
          {tab === "hotkeys" && (
            <HotkeysTab
              drafts={hotkeys}
              setDrafts={setHotkeys}
              capturing={capturing}
              setCapturing={setCapturing}
              message={message}
              setMessage={setMessage}
              busy={busy}
              setBusy={setBusy}
            />
          )}
          {tab === "tools" && <ToolsTab draft={toolDraft} setDraft={setToolDraft} />}
          {tab === "ai" && <AiTab ai={ai} setAi={setAi} message={message} setMessage={setMessage} busy={busy} setBusy={setBusy} />}
          {tab === "developer" && <DeveloperTab />}
        </div>
      </div>
    </div>
  );
}
