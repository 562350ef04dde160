// Text typed into a field that is kept for the active repository in the store, so
// that it outlives the field: a visit to the Dashboard or another repository and
// back finds it as it was left.

import { getState, useStore, type FieldDraft } from "../store/store";

/** The text kept for `field` of `repo` (empty without a repository). */
export function readFieldDraft(repo: string | null, field: FieldDraft): string {
  return repo === null ? "" : (getState().fieldDrafts[repo]?.[field] ?? "");
}

/**
 * The field's text for `repo` and its setter. The setter keeps writing to `repo`
 * even when it is called after another repository became active (a create that
 * answers late clears the field it was typed in).
 */
export function useFieldDraft(repo: string | null, field: FieldDraft): [string, (text: string | ((now: string) => string)) => void] {
  const text = useStore((s) => (repo === null ? "" : (s.fieldDrafts[repo]?.[field] ?? "")));
  const set = (next: string | ((now: string) => string)) => {
    if (repo !== null) getState().setFieldDraft(repo, field, next);
  };
  return [text, set];
}
