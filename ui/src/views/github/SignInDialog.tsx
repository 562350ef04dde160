// The GitHub sign-in dialog: shows the device-flow code while the dispatcher waits
// for the user to authorise the application on GitHub.

import { dispatcher } from "../../dispatcher";
import { reportTo } from "../../components/railControls";
import { useStore } from "../../store/store";

export function SignInDialog() {
  const auth = useStore((s) => s.authDialog);
  if (!auth) return null;
  const copy = () => {
    navigator.clipboard?.writeText(auth.userCode).catch(() => undefined);
  };
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      <section
        role="dialog"
        aria-modal="true"
        aria-label="Sign in to GitHub"
        className="w-full max-w-md rounded-lg border border-border bg-surface-elevated p-4 shadow-xl"
      >
        <h2 className="text-base font-semibold">Sign in to GitHub</h2>
        <p className="mt-1 text-sm">Enter this code at GitHub to authorize Dravelo.</p>
        <div className="mt-3 flex items-center gap-2 rounded border border-border px-3 py-2">
          <span className="flex-1 font-mono text-2xl tracking-widest" data-testid="device-user-code">
            {auth.userCode}
          </span>
          <button type="button" className="rounded border border-border px-2 py-0.5 text-xs" onClick={copy}>
            Copy
          </button>
        </div>
        <p className="mt-2 text-xs text-muted" aria-live="polite">
          {auth.status}
        </p>
        <div className="mt-4 flex justify-end gap-2">
          <button
            type="button"
            data-dialog-cancel=""
            className="rounded border border-border px-3 py-1 text-sm"
            onClick={() => dispatcher.cancelGitHubSignIn()}
          >
            Cancel
          </button>
          <button
            type="button"
            className="rounded bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover"
            onClick={() => void dispatcher.openExternal(auth.verificationUri).catch(reportTo("Failed to open GitHub"))}
          >
            Open GitHub
          </button>
        </div>
      </section>
    </div>
  );
}
