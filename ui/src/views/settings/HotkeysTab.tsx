// Settings → Hotkeys: drafts of the show-app and palette hot keys, recorded from a
// key press while capturing, saved with one button.

import { useEffect } from "react";
import { dispatcher, failureText } from "../../dispatcher";
import { DEFAULT_HOTKEY_COMMAND_PALETTE, DEFAULT_HOTKEY_SHOW_APP } from "../../store/defaults";
import { getState } from "../../store/store";
import { filledButtonClass, buttonClass, inputClass } from "../../components/dialogControls";
import { hotkeyWithoutModifierText, isRegistrableHotkey, lacksModifier } from "../../lib/hotkeyGrammar";

export type HotkeyTarget = "showApp" | "palette";

export interface HotkeyDrafts {
  showApp: string;
  palette: string;
}

export interface HotkeysTabProps {
  drafts: HotkeyDrafts;
  setDrafts: (d: HotkeyDrafts) => void;
  capturing: HotkeyTarget | null;
  setCapturing: (t: HotkeyTarget | null) => void;
  message: string | null;
  setMessage: (m: string | null) => void;
  busy: boolean;
  setBusy: (b: boolean) => void;
}

export async function saveHotkeyDrafts(drafts: HotkeyDrafts, setMessage: (m: string | null) => void, setBusy: (b: boolean) => void): Promise<void> {
  setBusy(true);
  setMessage(null);
  const showApp = drafts.showApp.trim() || DEFAULT_HOTKEY_SHOW_APP;
  const palette = drafts.palette.trim() || DEFAULT_HOTKEY_COMMAND_PALETTE;
  try {
    // The host registers the show-app key globally and can only report a key it
    // does not know on its error stream, so such a key is refused here.
    if (lacksModifier(showApp)) {
      setMessage(hotkeyWithoutModifierText(showApp));
      return;
    }
    if (!isRegistrableHotkey(showApp)) {
      setMessage(`Hot key not supported: ${showApp}`);
      return;
    }
    await dispatcher.setHotkeys({ hotkeyShowApp: showApp, hotkeyCommandPalette: palette });
    setMessage("Hotkeys saved");
    getState().showToast("Hotkeys saved");
  } catch (e) {
    setMessage(failureText(e, "Save failed"));
  } finally {
    setBusy(false);
  }
}

function HotkeyRow(props: {
  label: string;
  description: string;
  value: string;
  onChange: (v: string) => void;
  capturing: boolean;
  onCapture: () => void;
  id: string;
}) {
  return (
    <div className="py-1">
      <label className="block text-sm" htmlFor={props.id}>
        {props.label}
      </label>
      <div className="mt-1 flex gap-2">
        <input id={props.id} className={inputClass} value={props.value} onChange={(e) => props.onChange(e.target.value)} />
        <button type="button" className={`${buttonClass} shrink-0`} onClick={props.onCapture}>
          {props.capturing ? "Press keys…" : "Capture"}
        </button>
      </div>
      <p className="mt-1 text-xs text-muted">{props.description}</p>
    </div>
  );
}

export function HotkeysTab(props: HotkeysTabProps) {
  const { drafts, setDrafts, capturing, setCapturing } = props;

  useEffect(() => {
    if (capturing === null) return;
    // Capturing phase on the window: the press never reaches another shortcut.
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      if (e.key === "Escape") {
        setCapturing(null);
        return;
      }
      const text = dispatcher.hotkeyFromEvent(e);
      if (text === null) return;
      setDrafts(capturing === "showApp" ? { ...drafts, showApp: text } : { ...drafts, palette: text });
      setCapturing(null);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [capturing, drafts, setDrafts, setCapturing]);

  return (
    <div>
      <p className="text-xs text-muted">
        Click Capture, then press the desired shortcut. Ctrl+K always opens the command palette. F5, Ctrl+Shift+C, Ctrl+Shift+G, and Ctrl+B stay
        fixed.
      </p>
      <HotkeyRow
        id="settings-hotkey-show-app"
        label="Show / focus app (global)"
        description="Works while minimized to tray. Default: Ctrl+Alt+G"
        value={drafts.showApp}
        onChange={(v) => setDrafts({ ...drafts, showApp: v })}
        capturing={capturing === "showApp"}
        onCapture={() => setCapturing("showApp")}
      />
      <HotkeyRow
        id="settings-hotkey-palette"
        label="Command palette"
        description="In-app only. Also: Ctrl+K. Default: Ctrl+Shift+P"
        value={drafts.palette}
        onChange={(v) => setDrafts({ ...drafts, palette: v })}
        capturing={capturing === "palette"}
        onCapture={() => setCapturing("palette")}
      />
      {props.message && (
        <p className="mt-2 text-sm" role="status">
          {props.message}
        </p>
      )}
      <div className="mt-2 flex justify-end">
        <button
          type="button"
          className={filledButtonClass}
          disabled={props.busy}
          onClick={() => void saveHotkeyDrafts(drafts, props.setMessage, props.setBusy)}
        >
          Save hotkeys
        </button>
      </div>
    </div>
  );
}
