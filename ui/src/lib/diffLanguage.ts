import { getLang, highlighter } from "@git-diff-view/react";

/**
 * The grammar a file's diff is highlighted with: the one its name points to, or
 * plain text. Left to itself the diff viewer tries every grammar it has on a file
 * whose name points to none, which costs hundreds of milliseconds per hunk.
 */
export function highlightLanguage(fileName: string): string {
  const lang = getLang(fileName);
  return lang && highlighter.hasRegisteredCurrentLang(lang) ? lang : "plaintext";
}
