import type { getLang as GetLang, highlighter as Highlighter } from "@git-diff-view/react";

/** What the diff viewer's script gives to choose a grammar. */
export interface LanguageSource {
  getLang: typeof GetLang;
  highlighter: typeof Highlighter;
}

/**
 * The grammar a file's diff is highlighted with: the one its name points to, or
 * plain text. Left to itself the diff viewer tries every grammar it has on a file
 * whose name points to none, which costs hundreds of milliseconds per hunk.
 */
export function highlightLanguage(fileName: string, { getLang, highlighter }: LanguageSource): string {
  const lang = getLang(fileName);
  return lang && highlighter.hasRegisteredCurrentLang(lang) ? lang : "plaintext";
}
