// The Developer tab of Settings: diagnostics, the GitHub CLI (version, sign-in,
// configuration, aliases, recent runs, fork and fork sync), Git configuration by
// scope, commit signing and releases. Only the gh version is asked for on entry;
// everything else loads on request, so opening Settings never waits for gh or git.
// Answers that arrive after the tab was left are dropped.

import { useEffect, useRef, useState } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { dispatcher, failureText } from "../../dispatcher";
import { GH_DOWNLOAD_URL } from "../../dispatcher/ciRuns";
import type { ConfigEntry, GhRun, GitConfigScope } from "../../dispatcher/developer";
import { getState, repoNameFromPath, useStore } from "../../store/store";
import { filterWorkflowRuns } from "../../lib/workflowRuns";
import { revealHidden } from "../../lib/hiddenText";

export function parseGitBool(value: string | null | undefined): boolean {
  return ["true", "1", "yes", "on"].includes((value ?? "").trim().toLowerCase());
}

export type SigningFormat = "" | "openpgp" | "ssh";

export function normalizeSigningFormat(value: string | null | undefined): SigningFormat {
  const v = (value ?? "").trim().toLowerCase();
  if (v === "ssh") return "ssh";
  if (v === "openpgp" || v === "gpg") return "openpgp";
  return "";
}

type Scope = GitConfigScope;

interface Signing {
  sign: boolean;
  format: SigningFormat;
  key: string;
  /** The key as loaded, to know whether leaving it empty changes anything. */
  loadedKey: string;
}
type Pending = { kind: "fork" } | { kind: "release"; tag: string; title: string; notes: string };

const btn = "rounded border border-border px-3 py-1 text-sm hover:bg-surface-elevated disabled:opacity-40";
const filled = "rounded bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover disabled:opacity-40";
const input = "rounded border border-border bg-surface-elevated px-2 py-1 text-sm";

function Section(props: { title: string; action?: React.ReactNode; children: React.ReactNode }) {
  return (
    <section className="my-2 rounded border border-border p-3" aria-label={props.title}>
      <div className="flex items-center">
        <h3 className="flex-1 text-sm font-semibold">{props.title}</h3>
        {props.action}
      </div>
      <div className="mt-2 space-y-2 text-sm">{props.children}</div>
    </section>
  );
}

export function DeveloperTab() {
  const activeRepo = useStore((s) => s.activeRepoPath);
  const alive = useRef(true);
  const [installed, setInstalled] = useState(false);
  const [version, setVersion] = useState<string | null>(null);
  const [summary, setSummary] = useState<string | null>(null);
  const [loggedIn, setLoggedIn] = useState(false);
  const [detailsLoaded, setDetailsLoaded] = useState(false);
  const [ghEntries, setGhEntries] = useState<ConfigEntry[]>([]);
  const [aliases, setAliases] = useState<Array<{ name: string; expansion: string }>>([]);
  const [runs, setRuns] = useState<GhRun[] | null>(null);
  const [runWorkflow, setRunWorkflow] = useState("");
  const [runStatus, setRunStatus] = useState("");
  const [ghKey, setGhKey] = useState("");
  const [ghValue, setGhValue] = useState("");
  const [scope, setScope] = useState<Scope>("global");
  const [gitEntries, setGitEntries] = useState<ConfigEntry[]>([]);
  const [gitLoaded, setGitLoaded] = useState(false);
  const [gitFilter, setGitFilter] = useState("");
  const [gitKey, setGitKey] = useState("");
  const [gitValue, setGitValue] = useState("");
  const [signing, setSigning] = useState<Signing | null>(null);
  const [tag, setTag] = useState("");
  const [title, setTitle] = useState("");
  const [notes, setNotes] = useState("");
  const [loadBusy, setLoadBusy] = useState(false);
  const [actionBusy, setActionBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);

  const scopedPath = scope === "local" && activeRepo ? activeRepo : undefined;
  const busy = loadBusy || actionBusy;

  /** Runs `work` and applies its answer only while the tab is still shown. */
  const whileShown = async <T,>(work: Promise<T>): Promise<T> => {
    const value = await work;
    if (!alive.current) throw new LeftTab();
    return value;
  };

  useEffect(() => {
    alive.current = true;
    dispatcher.ghVersion().then(
      (v) => {
        if (!alive.current) return;
        setInstalled(!!v.installed);
        setVersion(v.version ?? null);
      },
      (e) => alive.current && setMessage(failureText(e, "Failed to detect gh")),
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const guard = (e: unknown, fallback: string) => {
    if (e instanceof LeftTab || !alive.current) return;
    setMessage(failureText(e, fallback));
  };

  const runDevAction = async (success: string, action: () => Promise<unknown>) => {
    setActionBusy(true);
    setMessage(null);
    try {
      await action();
      if (!alive.current) return;
      setMessage(success);
      getState().showToast(success);
    } catch (e) {
      guard(e, "Action failed");
    } finally {
      if (alive.current) setActionBusy(false);
    }
  };

  const loadGhDetails = async () => {
    setLoadBusy(true);
    setMessage(null);
    try {
      const [auth, config, alias] = await whileShown(Promise.all([dispatcher.ghAuthStatus(), dispatcher.ghConfigList(), dispatcher.ghAliasList()]));
      setLoggedIn(!!auth.loggedIn);
      setSummary(auth.summary ?? null);
      setGhEntries(config.entries ?? []);
      setAliases(alias.aliases ?? []);
      setDetailsLoaded(true);
      const repo = getState().activeRepoPath;
      if (repo) {
        try {
          const list = await whileShown(dispatcher.ghRunList(repo));
          setRuns(list.runs ?? []);
        } catch (e) {
          if (e instanceof LeftTab) return;
          setRuns([]);
        }
      } else {
        setRuns(null);
      }
    } catch (e) {
      guard(e, "Failed to load gh details");
    } finally {
      if (alive.current) setLoadBusy(false);
    }
  };

  const loadGitConfig = async (forScope: Scope = scope) => {
    if (forScope === "local" && !activeRepo) {
      setMessage("Select a repository for local config.");
      return;
    }
    setLoadBusy(true);
    setMessage(null);
    try {
      const path = forScope === "local" && activeRepo ? activeRepo : undefined;
      const { entries } = await whileShown(dispatcher.gitConfigList(forScope, path));
      setGitEntries(entries ?? []);
      setGitLoaded(true);
    } catch (e) {
      guard(e, "Failed to load git config");
      if (alive.current) setGitEntries([]);
    } finally {
      if (alive.current) setLoadBusy(false);
    }
  };

  const loadSigning = async () => {
    if (scope === "local" && !activeRepo) {
      setMessage("Select a repository for local signing config.");
      return;
    }
    setLoadBusy(true);
    setMessage(null);
    try {
      const get = (key: string) => dispatcher.gitConfigGet(key, scope, scopedPath);
      const [sign, format, key] = await whileShown(Promise.all([get("commit.gpgSign"), get("gpg.format"), get("user.signingKey")]));
      setSigning({
        sign: parseGitBool(sign.value),
        format: normalizeSigningFormat(format.value),
        key: key.value ?? "",
        loadedKey: key.value ?? "",
      });
    } catch (e) {
      guard(e, "Failed to load signing config");
    } finally {
      if (alive.current) setLoadBusy(false);
    }
  };

  const saveSigning = (current: Signing) => {
    const key = current.key.trim();
    // An empty signing key makes Git refuse to sign (ssh) where an unset one
    // falls back to the default key, so an empty key is never written.
    const keptKey = key === "" && current.loadedKey.trim() !== "";
    void runDevAction(
      keptKey ? "Signing config saved; the signing key was left as it was (an empty key breaks signing)" : "Signing config saved",
      async () => {
        const set = (k: string, value: string) => dispatcher.gitConfigSet(k, value, scope, scopedPath);
        await set("commit.gpgSign", current.sign ? "true" : "false");
        if (current.format !== "") await set("gpg.format", current.format);
        if (key !== "") await set("user.signingKey", key);
        await loadSigning();
      },
    );
  };

  const getGhConfig = async () => {
    const key = ghKey.trim();
    setActionBusy(true);
    setMessage(null);
    try {
      const { value } = await whileShown(dispatcher.ghConfigGet(key));
      if (value === null || value === undefined) {
        setGhValue("");
        setMessage(`gh config: ${key} is unset`);
        getState().showToast(`${key} is unset`);
      } else {
        setGhValue(value);
        setMessage(`gh config: ${key} = ${value}`);
        getState().showToast(`Read ${key}`);
      }
    } catch (e) {
      guard(e, "Failed to get gh config");
    } finally {
      if (alive.current) setActionBusy(false);
    }
  };

  const setGhConfig = () => {
    // The key is written trimmed, as it is read back.
    const key = ghKey.trim();
    void runDevAction("gh config updated", async () => {
      await dispatcher.ghConfigSet(key, ghValue);
      const { value } = await whileShown(dispatcher.ghConfigGet(key));
      if (value !== null && value !== undefined) setGhValue(value);
      void loadGhDetails();
    });
  };

  const createRelease = async (release: { tag: string; title: string; notes: string }) => {
    setActionBusy(true);
    setMessage(null);
    try {
      const answer = await whileShown(dispatcher.ghReleaseCreate(release, activeRepo));
      setMessage(answer?.url || "Release created");
      getState().showToast("Release created");
    } catch (e) {
      guard(e, "Action failed");
    } finally {
      if (alive.current) setActionBusy(false);
    }
  };

  const confirmPending = () => {
    const p = pending;
    setPending(null);
    if (!p) return;
    if (p.kind === "fork") {
      void runDevAction("Repository forked", () => dispatcher.ghRepoFork(activeRepo));
    } else {
      void createRelease(p);
    }
  };

  const watch = (runId?: string) => {
    if (!activeRepo) return;
    getState().setShowSettings(false);
    void dispatcher.watchCiRun(activeRepo, runId);
  };

  const open = (url: string) => dispatcher.openExternal(url).catch((e) => setMessage(failureText(e, "Failed to open the link")));
  const repoName = activeRepo ? repoNameFromPath(activeRepo.replace(/[\\/]+$/, "")) : "";
  const shownRuns = runs ? filterWorkflowRuns(runs, { workflow: runWorkflow, status: runStatus }) : [];
  const gitFilterText = gitFilter.trim().toLowerCase();
  const shownGitEntries = gitEntries.filter(
    (e) => gitFilterText === "" || e.key.toLowerCase().includes(gitFilterText) || e.value.toLowerCase().includes(gitFilterText),
  );

  return (
    <div>
      <Section title="Diagnostics">
        <div className="flex gap-2">
          <button type="button" className={btn} disabled={actionBusy} onClick={() => void dispatcher.captureScreenshot()}>
            Capture screenshot
          </button>
          <button type="button" className={btn} disabled={actionBusy} onClick={() => void dispatcher.exportDiagnostics()}>
            Export diagnostics
          </button>
        </div>
        <p className="text-xs text-muted">
          Screenshot saves a PNG of the primary monitor via the existing save folder dialog. Diagnostics export app/git/gh versions, an auth summary,
          and sanitized settings as JSON — safe for bug reports.
        </p>
      </Section>

      <Section
        title="GitHub CLI"
        action={
          installed && (
            <button type="button" className={btn} disabled={busy} onClick={() => void loadGhDetails()}>
              {detailsLoaded ? "Refresh" : "Load details"}
            </button>
          )
        }
      >
        {!installed ? (
          <p>
            gh is not installed.{" "}
            <button type="button" className="text-primary hover:underline" onClick={() => void open(GH_DOWNLOAD_URL)}>
              Install GitHub CLI
            </button>
          </p>
        ) : (
          <>
            <p className="font-mono text-xs">{version || "gh installed"}</p>
            {detailsLoaded ? (
              loggedIn ? (
                <p className="text-run-green">Authenticated</p>
              ) : (
                <p className="text-run-amber">Not authenticated</p>
              )
            ) : (
              <p className="text-xs text-muted">Click “Load details” for auth, config, aliases, and runs.</p>
            )}
            {summary && (
              <pre className="max-h-24 overflow-auto whitespace-pre-wrap rounded border border-border p-2 font-mono text-xs">{summary}</pre>
            )}
            <div className="flex flex-wrap gap-2">
              <button type="button" className={btn} disabled={actionBusy || !activeRepo} onClick={() => watch()}>
                Watch latest run
              </button>
              <button type="button" className={btn} disabled={actionBusy || !activeRepo} onClick={() => setPending({ kind: "fork" })}>
                Fork repo
              </button>
              <button
                type="button"
                className={btn}
                disabled={actionBusy || !activeRepo}
                title="Fetch upstream and fast-forward this fork's branch"
                onClick={() => void dispatcher.syncFork(activeRepo)}
              >
                Sync fork
              </button>
            </div>
            {runs && (
              <div className="space-y-1">
                <div className="flex gap-2">
                  <input
                    aria-label="Filter workflow"
                    placeholder="Filter workflow"
                    className={input}
                    value={runWorkflow}
                    onChange={(e) => setRunWorkflow(e.target.value)}
                  />
                  <select aria-label="Run status" className={input} value={runStatus} onChange={(e) => setRunStatus(e.target.value)}>
                    <option value="">All statuses</option>
                    <option value="in_progress">In progress</option>
                    <option value="success">Success</option>
                    <option value="failure">Failure</option>
                    <option value="completed">Completed</option>
                  </select>
                </div>
                {shownRuns.length === 0 ? (
                  <p className="text-xs text-muted">No runs match filters</p>
                ) : (
                  <ul className="space-y-1">
                    {shownRuns.map((run) => (
                      <li key={run.id} className="flex items-center gap-2">
                        <button
                          type="button"
                          className="min-w-0 flex-1 truncate text-left hover:underline"
                          title="Watch this run"
                          onClick={() => watch(run.id)}
                        >
                          {run.workflow} · {run.status}
                        </button>
                        <button type="button" className={btn} onClick={() => void open(run.url)}>
                          Open
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
              </div>
            )}
            {detailsLoaded && (
              <div className="space-y-2">
                <div className="flex gap-2">
                  <input
                    aria-label="gh config key"
                    placeholder="gh config key"
                    className={`${input} flex-1`}
                    value={ghKey}
                    onChange={(e) => setGhKey(e.target.value)}
                  />
                  <input
                    aria-label="gh config value"
                    placeholder="value"
                    className={`${input} flex-1`}
                    value={ghValue}
                    onChange={(e) => setGhValue(e.target.value)}
                  />
                </div>
                <div className="flex gap-2">
                  <button
                    type="button"
                    className={btn}
                    title="Read this key back via gh config get"
                    disabled={actionBusy || ghKey.trim() === ""}
                    onClick={() => void getGhConfig()}
                  >
                    Get gh config
                  </button>
                  <button type="button" className={filled} disabled={actionBusy || ghKey.trim() === "" || ghValue === ""} onClick={setGhConfig}>
                    Set gh config
                  </button>
                </div>
                {aliases.length > 0 && (
                  <div>
                    <p className="text-xs font-semibold">Aliases</p>
                    <ul className="max-h-24 overflow-auto text-xs">
                      {aliases.map((a) => (
                        <li key={a.name}>
                          <span className="font-mono">{a.name}</span> → {a.expansion}
                        </li>
                      ))}
                    </ul>
                  </div>
                )}
                {ghEntries.length > 0 && (
                  <div>
                    <p className="text-xs font-semibold">gh config</p>
                    <ul className="text-xs">
                      {ghEntries.slice(0, 20).map((e) => (
                        <li key={e.key}>
                          <button
                            type="button"
                            className="text-left hover:underline"
                            title="Load key into the form for Get / Set"
                            onClick={() => {
                              setGhKey(e.key);
                              setGhValue(e.value);
                            }}
                          >
                            {e.key} = {e.value}
                          </button>
                        </li>
                      ))}
                    </ul>
                  </div>
                )}
              </div>
            )}
          </>
        )}
      </Section>

      <Section
        title="Git config"
        action={
          <div className="flex gap-2">
            <select
              aria-label="Git config scope"
              className={input}
              value={scope}
              onChange={(e) => {
                setScope(e.target.value as Scope);
                setGitLoaded(false);
                setGitEntries([]);
                setSigning(null);
              }}
            >
              <option value="global">Global</option>
              <option value="local">Local (active repo)</option>
              <option value="system">System</option>
            </select>
            <button type="button" className={btn} disabled={busy} onClick={() => void loadGitConfig()}>
              {gitLoaded ? "Refresh" : "Load"}
            </button>
          </div>
        }
      >
        {!gitLoaded ? (
          <p className="text-xs text-muted">Click Load to list git config (avoids freezing on open).</p>
        ) : (
          <>
            <input
              aria-label="Filter keys or values"
              placeholder="Filter keys or values"
              className={`${input} w-full`}
              value={gitFilter}
              onChange={(e) => setGitFilter(e.target.value)}
            />
            <ul className="max-h-36 overflow-auto font-mono text-xs">
              {shownGitEntries.map((e, i) => (
                <li key={`${i}-${e.key}`}>
                  {e.key} = {e.value}
                </li>
              ))}
            </ul>
            <div className="flex gap-2">
              <input
                aria-label="git config key"
                placeholder="git config key"
                className={`${input} flex-1`}
                value={gitKey}
                onChange={(e) => setGitKey(e.target.value)}
              />
              <input
                aria-label="git config value"
                placeholder="value"
                className={`${input} flex-1`}
                value={gitValue}
                onChange={(e) => setGitValue(e.target.value)}
              />
            </div>
            <div className="flex gap-2">
              <button
                type="button"
                className={filled}
                disabled={actionBusy || gitKey.trim() === ""}
                onClick={() =>
                  void runDevAction("git config updated", async () => {
                    await dispatcher.gitConfigSet(gitKey, gitValue, scope, scopedPath);
                    if (!alive.current) return;
                    setGitKey("");
                    setGitValue("");
                    await loadGitConfig();
                  })
                }
              >
                Set git config
              </button>
              <button
                type="button"
                className={btn}
                disabled={actionBusy}
                onClick={() => void runDevAction("Opened git config editor", () => dispatcher.gitConfigEdit(scope, scopedPath))}
              >
                Edit config file
              </button>
            </div>
          </>
        )}
      </Section>

      <Section
        title="Commit signing"
        action={
          <button type="button" className={btn} disabled={busy} onClick={() => void loadSigning()}>
            {signing ? "Refresh" : "Load"}
          </button>
        }
      >
        <p className="text-xs text-muted">
          Reads and writes <code>commit.gpgSign</code>, <code>gpg.format</code>, and <code>user.signingKey</code> for the Git config scope selected
          above. Key detection is not included yet.
        </p>
        {!signing ? (
          <p className="text-xs text-muted">Click Load to read the current signing settings.</p>
        ) : (
          <>
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={signing.sign} onChange={(e) => setSigning({ ...signing, sign: e.target.checked })} />
              Sign commits (commit.gpgSign)
            </label>
            <label className="block">
              Format (gpg.format)
              <select
                className={`${input} ml-2`}
                value={signing.format}
                onChange={(e) => setSigning({ ...signing, format: e.target.value as SigningFormat })}
              >
                <option value="">Default (openpgp)</option>
                <option value="openpgp">openpgp</option>
                <option value="ssh">ssh</option>
              </select>
            </label>
            <label className="block">
              Signing key (user.signingKey)
              <input
                className={`${input} mt-1 block w-full font-mono`}
                placeholder="GPG key id or SSH key path"
                value={signing.key}
                onChange={(e) => setSigning({ ...signing, key: e.target.value })}
              />
            </label>
            <button type="button" className={filled} disabled={actionBusy || (scope === "local" && !activeRepo)} onClick={() => saveSigning(signing)}>
              Save signing config
            </button>
          </>
        )}
      </Section>

      {installed && (
        <Section title="Create release">
          <input
            aria-label="Tag"
            placeholder="Tag (e.g. v0.1.2)"
            className={`${input} w-full`}
            value={tag}
            onChange={(e) => setTag(e.target.value)}
          />
          <input
            aria-label="Release title"
            placeholder="Title (optional)"
            className={`${input} w-full`}
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
          <textarea
            aria-label="Release notes"
            placeholder="Release notes (optional)"
            rows={3}
            className={`${input} w-full`}
            value={notes}
            onChange={(e) => setNotes(e.target.value)}
          />
          <button
            type="button"
            className={filled}
            disabled={actionBusy || tag.trim() === "" || !activeRepo}
            onClick={() => setPending({ kind: "release", tag, title, notes })}
          >
            gh release create
          </button>
        </Section>
      )}

      {loadBusy && <p className="text-xs text-muted">Loading…</p>}
      {message && (
        <p role="status" className="whitespace-pre-wrap break-words text-xs">
          {message}
        </p>
      )}

      {pending?.kind === "fork" && (
        <ConfirmDialog
          title="Fork repository"
          message={`Fork ${revealHidden(repoName)} to your GitHub account with gh repo fork?`}
          confirmLabel="Fork"
          onConfirm={confirmPending}
          onCancel={() => setPending(null)}
        />
      )}
      {pending?.kind === "release" && (
        <ConfirmDialog
          title="Create release"
          message={`Create and publish the release ${revealHidden(pending.tag)} of ${revealHidden(repoName)} on GitHub?`}
          confirmLabel="Create release"
          onConfirm={confirmPending}
          onCancel={() => setPending(null)}
        />
      )}
    </div>
  );
}

/** Thrown when an answer arrives after the tab was left; nothing is shown then. */
class LeftTab extends Error {}
