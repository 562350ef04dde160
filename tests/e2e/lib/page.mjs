// What the suites do with the page of the Changes view: run a script in it,
// click a button by its text or label, read and click the rows of a file list,
// read and dismiss the error banner. The window is started in a suite's
// `before`, so these take a function that returns it.

/** The page helpers of the window `getApp()` returns. */
export function pageOf(getApp) {
  const js = (script, ...args) => getApp().driver.executeScript(script, ...args);
  return {
    js,
    /** Clicks the enabled button whose text is `label` inside `scope` (a selector). */
    click: (label, scope = "body") =>
      js(
        `const root = document.querySelector(arguments[1]);
         const b = root && [...root.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
         if (!b) return false; b.click(); return true;`,
        label,
        scope,
      ),
    /** Clicks the enabled button whose aria-label is `label`. */
    clickLabelled: (label) =>
      js(`const b = document.querySelector('button[aria-label="' + arguments[0] + '"]'); if (!b || b.disabled) return false; b.click(); return true;`, label),
    /** The row texts of one file list ("Staged changes", "Conflicted files", ...). */
    rows: (list) =>
      js(`const s = document.querySelector('section[aria-label="' + arguments[0] + '"]');
          return s ? [...s.querySelectorAll("li > button")].map((b) => b.textContent) : [];`, list),
    /** Clicks the row `file` of the list `list`. */
    clickRow: (list, file) =>
      js(
        `const s = document.querySelector('section[aria-label="' + arguments[0] + '"]');
         const b = s && [...s.querySelectorAll("li > button")].find((x) => x.textContent === arguments[1]);
         if (!b) return false; b.click(); return true;`,
        list,
        file,
      ),
    bannerText: () => js(`const e = document.querySelector('[data-testid="error-banner-text"]'); return e ? e.textContent : "";`),
    dismissBanner: () =>
      js(`const e = document.querySelector('[data-testid="error-banner-text"]'); const b = e && e.parentElement.querySelector("button"); if (b) b.click();`),
  };
}
