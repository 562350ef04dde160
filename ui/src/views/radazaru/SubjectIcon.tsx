// The 14 px glyph of a notification's subject: pull request, release (a tag), issue
// (a ring with a dot) or anything else (a ring with an exclamation mark).

import { subjectKind } from "./radazaruModel";

const COLOURS = {
  pullrequest: "text-primary",
  release: "text-accent",
  issue: "text-accent",
  other: "text-muted",
} as const;

export function SubjectIcon({ type }: { type: string }) {
  const kind = subjectKind(type);
  return (
    <svg
      width={14}
      height={14}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={`shrink-0 ${COLOURS[kind]}`}
      data-subject={kind}
      aria-hidden="true"
    >
      {kind === "pullrequest" && (
        <>
          <circle cx="4" cy="3.5" r="1.75" />
          <circle cx="4" cy="12.5" r="1.75" />
          <circle cx="12" cy="12.5" r="1.75" />
          <path d="M4 5.25v5.5M12 10.75V6.5a2 2 0 0 0-2-2H7.5M9 3 7.5 4.5 9 6" />
        </>
      )}
      {kind === "release" && (
        <>
          <path d="M1.75 2.75v4.5l7 7 5.5-5.5-7-7h-4.5a1 1 0 0 0-1 1Z" />
          <circle cx="5" cy="5" r="1" fill="currentColor" stroke="none" />
        </>
      )}
      {kind === "issue" && (
        <>
          <circle cx="8" cy="8" r="6.25" />
          <circle cx="8" cy="8" r="1.25" fill="currentColor" stroke="none" />
        </>
      )}
      {kind === "other" && (
        <>
          <circle cx="8" cy="8" r="6.25" />
          <path d="M8 4.5v4" />
          <circle cx="8" cy="11.25" r="0.75" fill="currentColor" stroke="none" />
        </>
      )}
    </svg>
  );
}
