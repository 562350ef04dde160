// The Settings dialog: six tabs over the application's settings. Its state lives
// while it is open; every opening starts again on the General tab with drafts taken
// from the store.

import { useCallback, useEffect, useRef, useState } from "react";
import type { ToolDraft } from "../../lib/externalTools";
import { getState, useStore } from "../../store/store";
import { DeveloperTab } from "../developer/DeveloperTab";
import { AiTab, type AiState } from "./AiTab";
import { GeneralTab } from "./GeneralTab";
import { HotkeysTab, type HotkeyDrafts, type HotkeyTarget } from "./HotkeysTab";
import { ThemeTab } from "./ThemeTab";
import { ToolsTab } from "./ToolsTab";
import { DialogError } from "../../components/dialogControls";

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

/**
 * The dialog can open before the stored settings have reached the store (at
 * start, or while an import reloads them). Drafts the user has not touched
 * follow the store, so the dialog never shows defaults in place of what is
 * stored, and a save never writes those defaults back over it.
 */
function useDraftsFollowStore(setHotkeys: (update: (d: HotkeyDrafts) => HotkeyDrafts) => void, setAi: (update: (a: AiState) => AiState) => void) {
  const showApp = useStore((s) => s.hotkeyShowApp);
  const palette = useStore((s) => s.hotkeyCommandPalette);
  const provider = useStore((s) => s.aiProvider);
  const model = useStore((s) => s.aiModel);
  const kiloBaseUrl = useStore((s) => s.kiloBaseUrl);
  const base = useRef({ showApp, palette, provider, model, kiloBaseUrl });
  useEffect(() => {
    const was = base.current;
    base.current = { showApp, palette, provider, model, kiloBaseUrl };
    const follow = (draft: string, before: string, now: string) => (draft === before ? now : draft);
    setHotkeys((d) => {
      const next = { showApp: follow(d.showApp, was.showApp, showApp), palette: follow(d.palette, was.palette, palette) };
      return next.showApp === d.showApp && next.palette === d.palette ? d : next;
    });
    setAi((a) => {
      const drafts = {
        ...a.drafts,
        provider: follow(a.drafts.provider, was.provider, provider),
        model: follow(a.drafts.model, was.model, model),
        kiloBaseUrl: follow(a.drafts.kiloBaseUrl, was.kiloBaseUrl, kiloBaseUrl),
      };
      const same = drafts.provider === a.drafts.provider && drafts.model === a.drafts.model && drafts.kiloBaseUrl === a.drafts.kiloBaseUrl;
      return same ? a : { ...a, drafts, modelsProvider: a.loaded ? a.modelsProvider : provider };
    });
  }, [showApp, palette, provider, model, kiloBaseUrl, setHotkeys, setAi]);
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
  useDraftsFollowStore(setHotkeys, setAiState);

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
          <button
            type="button"
            data-dialog-cancel=""
            className="rounded border border-border px-3 py-1 text-sm"
            onClick={() => getState().setShowSettings(false)}
          >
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
