// The file tree's icons: 12 px glyphs drawn on a 16 by 16 grid in the muted colour,
// each with its kind as tooltip.

import type { ReactNode } from "react";
import { fileIconTitles, type FileIconKind } from "./fileIcons";

const letters = (text: string, size = 7) => (
  <text x="8" y="11" textAnchor="middle" fontSize={size} fontWeight="700" fontFamily="sans-serif" fill="currentColor" stroke="none">
    {text}
  </text>
);

const tinted = (text: string) => (
  <>
    <rect x="1" y="1" width="14" height="14" rx="2" fill="currentColor" fillOpacity="0.18" stroke="none" />
    {letters(text)}
  </>
);

const GLYPHS: Record<FileIconKind, ReactNode> = {
  folder: <path d="M1.5 3.5h4.5l1.5 1.5h7v8.5h-13z" />,
  "folder-open": (
    <>
      <path d="M1.5 13.5v-10h4.5l1.5 1.5h6v2" />
      <path d="M1.5 13.5l2.5-6h11l-2.5 6z" />
    </>
  ),
  typescript: tinted("TS"),
  javascript: tinted("JS"),
  json: letters("{}", 9),
  markdown: (
    <>
      <rect x="0.5" y="3.5" width="15" height="9" rx="1.5" />
      <path d="M3 10V6l2 2 2-2v4M11 6v4m-1.5-1.5L11 10l1.5-1.5" />
    </>
  ),
  rust: (
    <>
      <circle cx="8" cy="8" r="6" />
      <circle cx="8" cy="8" r="1.5" fill="currentColor" />
    </>
  ),
  css: letters("CSS", 6),
  html: <path d="M2.5 1.5h11l-1 11-4.5 2-4.5-2z" />,
  image: (
    <>
      <rect x="1.5" y="2.5" width="13" height="11" rx="1" />
      <circle cx="5.5" cy="6" r="1.25" />
      <path d="M2 12l4-4 3 3 2-2 3.5 3.5" />
    </>
  ),
  lock: (
    <>
      <rect x="3" y="7" width="10" height="7.5" rx="1" />
      <path d="M5 7V5a3 3 0 0 1 6 0v2" />
    </>
  ),
  git: (
    <>
      <circle cx="4" cy="3.5" r="1.5" />
      <circle cx="4" cy="12.5" r="1.5" />
      <circle cx="12" cy="6" r="1.5" />
      <path d="M4 5v6M12 7.5c0 3-8 2-8 3.5" />
    </>
  ),
  yaml: letters("YML", 6),
  toml: letters("TOML", 5),
  env: letters("ENV", 6),
  python: letters("PY"),
  shell: (
    <>
      <path d="M2 4l4 4-4 4" />
      <path d="M8 12.5h6" />
    </>
  ),
  link: (
    <>
      <path d="M6.5 9.5l3-3" />
      <path d="M7 4.5l1.5-1.5a2.5 2.5 0 0 1 3.5 3.5L10.5 8" />
      <path d="M9 11.5l-1.5 1.5a2.5 2.5 0 0 1-3.5-3.5L5.5 8" />
    </>
  ),
  special: (
    <>
      <circle cx="8" cy="8" r="6" strokeDasharray="2 1.5" />
      <circle cx="8" cy="8" r="1.5" />
    </>
  ),
  generic: (
    <>
      <path d="M3.5 1.5h6l3 3v10h-9z" />
      <path d="M9.5 1.5v3h3" />
    </>
  ),
};

export function FileIcon({ kind }: { kind: FileIconKind }) {
  const title = fileIconTitles[kind];
  return (
    <svg
      width="12"
      height="12"
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.2"
      strokeLinecap="round"
      strokeLinejoin="round"
      className="shrink-0 text-muted"
      role="img"
      aria-label={title}
      data-icon={kind}
    >
      <title>{title}</title>
      {GLYPHS[kind]}
    </svg>
  );
}
