// Settings → AI: provider, model, Kilo base address and the provider's API key,
// saved with one button; the key itself goes to the system keyring only.

import { useEffect } from "react";
import { dispatcher, failureText } from "../../dispatcher";
import { DEFAULT_AI_MODEL } from "../../store/defaults";
import { getState } from "../../store/store";
import { buttonClass, Field, filledButtonClass, inputClass } from "../../components/dialogControls";

export interface AiDrafts {
  provider: string;
  model: string;
  kiloBaseUrl: string;
  key: string;
}

export interface AiState {
  drafts: AiDrafts;
  /** The models offered for `modelsProvider`. */
  models: string[];
  modelsProvider: string;
  keySaved: boolean;
  loaded: boolean;
  loading: boolean;
}

/** The model a provider offers when its list cannot be read. */
export function fallbackModels(provider: string): string[] {
  return [provider === "kilo" ? "kilo-auto" : DEFAULT_AI_MODEL];
}

/**
 * The first load of the tab, for the provider saved at that moment: whether a key
 * is stored, then its model list (or the provider's fallback model).
 */
export async function loadAiTab(savedProvider: string): Promise<Pick<AiState, "models" | "modelsProvider" | "keySaved" | "loaded">> {
  let keySaved: boolean;
  try {
    keySaved = !!(await dispatcher.hasAiApiKey(savedProvider)).hasKey;
  } catch {
    return { models: [], modelsProvider: savedProvider, keySaved: false, loaded: true };
  }
  let models: string[];
  try {
    models = (await dispatcher.listAiModels()).models ?? [];
  } catch {
    models = fallbackModels(savedProvider);
  }
  return { models, modelsProvider: savedProvider, keySaved, loaded: true };
}

/** Stores the key (when one was typed) and the three AI settings. */
async function saveDrafts(drafts: AiDrafts): Promise<void> {
  const key = drafts.key.trim();
  if (key !== "") await dispatcher.setAiApiKey(drafts.provider, key);
  await dispatcher.saveAiSettings({ aiProvider: drafts.provider, aiModel: drafts.model, kiloBaseUrl: drafts.kiloBaseUrl });
}

export interface AiTabProps {
  ai: AiState;
  setAi: (update: (a: AiState) => AiState) => void;
  message: string | null;
  setMessage: (m: string | null) => void;
  busy: boolean;
  setBusy: (b: boolean) => void;
}

export function AiTab({ ai, setAi, message, setMessage, busy, setBusy }: AiTabProps) {
  useEffect(() => {
    if (ai.loaded || ai.loading) return;
    setAi((a) => ({ ...a, loading: true }));
    // The answer lands in the dialog's state even when another tab is shown by then.
    void loadAiTab(getState().aiProvider).then((r) => setAi((a) => ({ ...a, ...r, loading: false })));
  }, [ai.loaded, ai.loading, setAi]);

  const d = ai.drafts;
  const setDraft = (patch: Partial<AiDrafts>) => setAi((a) => ({ ...a, drafts: { ...a.drafts, ...patch } }));

  // Models listed for one provider are not offered for the other: switching shows
  // the other provider's own default instead (no new request is made).
  const offered = d.provider === ai.modelsProvider ? ai.models : fallbackModels(d.provider);
  const modelChoices = offered.length === 0 ? [d.model] : offered.includes(d.model) ? offered : [d.model, ...offered];

  const changeProvider = (provider: string) => {
    setAi((a) => {
      const list = provider === a.modelsProvider ? a.models : fallbackModels(provider);
      const model = list.includes(a.drafts.model) ? a.drafts.model : (list[0] ?? a.drafts.model);
      return { ...a, drafts: { ...a.drafts, provider, model } };
    });
  };

  const save = async () => {
    setBusy(true);
    setMessage(null);
    try {
      await saveDrafts(d);
      const typed = d.key.trim() !== "";
      const keySaved = typed ? true : !!(await dispatcher.hasAiApiKey(d.provider)).hasKey;
      setAi((a) => ({ ...a, keySaved, drafts: { ...a.drafts, key: "" } }));
      setMessage("Settings saved");
      getState().showToast("Settings saved");
    } catch (e) {
      setMessage(failureText(e, "Save failed"));
    } finally {
      setBusy(false);
    }
  };

  const test = async () => {
    setBusy(true);
    setMessage(null);
    try {
      await saveDrafts(d);
      const { provider } = await dispatcher.testAiConnection();
      setMessage(`Connected to ${provider}`);
    } catch (e) {
      setMessage(failureText(e, "Connection failed"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div>
      {!ai.loaded && <p className="text-xs text-muted">Loading AI settings…</p>}
      <Field label="AI provider" htmlFor="settings-ai-provider">
        <select id="settings-ai-provider" className={inputClass} value={d.provider} onChange={(e) => changeProvider(e.target.value)}>
          <option value="opencode">OpenCode Zen</option>
          <option value="kilo">Kilo</option>
        </select>
      </Field>
      <Field label="Model" htmlFor="settings-ai-model">
        <select id="settings-ai-model" className={inputClass} value={d.model} onChange={(e) => setDraft({ model: e.target.value })}>
          {modelChoices.map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))}
        </select>
      </Field>
      {d.provider === "kilo" && (
        <Field label="Kilo base URL" htmlFor="settings-ai-kilo">
          <input id="settings-ai-kilo" className={inputClass} value={d.kiloBaseUrl} onChange={(e) => setDraft({ kiloBaseUrl: e.target.value })} />
        </Field>
      )}
      <Field label={`API key ${ai.keySaved ? "(saved in keyring)" : "(not set)"}`} htmlFor="settings-ai-key">
        <input
          id="settings-ai-key"
          type="password"
          autoComplete="off"
          className={inputClass}
          placeholder={ai.keySaved ? "•••••••• (leave blank to keep)" : "Paste API key"}
          value={d.key}
          onChange={(e) => setDraft({ key: e.target.value })}
        />
      </Field>
      {message && (
        <p className="mt-2 text-sm" role="status">
          {message}
        </p>
      )}
      <div className="mt-2 flex justify-end gap-2">
        <button type="button" className={buttonClass} disabled={busy} onClick={() => void test()}>
          Test connection
        </button>
        <button type="button" className={filledButtonClass} disabled={busy} onClick={() => void save()}>
          Save
        </button>
      </div>
    </div>
  );
}
