// Settings → Theme: the appearance mode and the colour preset grid.

import { dispatcher } from "../../dispatcher";
import { useStore } from "../../store/store";
import type { Theme, ThemePreset } from "../../store/types";
import { Field, inputClass, report } from "../../components/dialogControls";

export const THEME_PRESETS: Array<{ id: ThemePreset; label: string; swatches: [string, string, string] }> = [
  { id: "github-dark", label: "GitHub Dark", swatches: ["#0d1117", "#161b22", "#58a6ff"] },
  { id: "github-light", label: "GitHub Light", swatches: ["#ffffff", "#f6f8fa", "#0969da"] },
  { id: "dim", label: "Dim", swatches: ["#1c2128", "#252c35", "#79c0ff"] },
  { id: "high-contrast", label: "High contrast", swatches: ["#000000", "#ffffff", "#66b3ff"] },
];

export function ThemeTab() {
  const theme = useStore((s) => s.theme);
  const preset = useStore((s) => s.themePreset);
  return (
    <div>
      <Field
        label="Appearance mode"
        htmlFor="settings-theme"
        description="System follows OS preference between GitHub Dark and Light. Dim and High contrast ignore system and apply directly."
      >
        <select
          id="settings-theme"
          className={inputClass}
          value={theme}
          onChange={(e) => report(dispatcher.applyTheme(e.target.value as Theme), "Failed to save the theme")}
        >
          <option value="system">System (GitHub Dark / Light)</option>
          <option value="dark">Dark</option>
          <option value="light">Light</option>
        </select>
      </Field>
      <div className="py-1">
        <p className="text-sm">Color preset</p>
        <div className="mt-1 grid grid-cols-2 gap-2">
          {THEME_PRESETS.map((p) => (
            <button
              key={p.id}
              type="button"
              aria-pressed={p.id === preset}
              className={`rounded border p-2 text-left text-sm ${
                p.id === preset ? "border-primary bg-primary/10" : "border-border hover:bg-surface-elevated"
              }`}
              onClick={() => report(dispatcher.applyThemePreset(p.id), "Failed to save the colour preset")}
            >
              <span className="flex gap-1">
                {p.swatches.map((c, i) => (
                  <span key={i} className="inline-block h-4 w-4 rounded-sm border border-border" style={{ background: c }} />
                ))}
              </span>
              <span className="mt-1 block">{p.label}</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
