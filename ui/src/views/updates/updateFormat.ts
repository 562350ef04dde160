// Texts of the update dialog's download progress.

/** "500 KB" below 1 MiB, else "10.0 MB"; an absent value gives "". */
export function formatBytes(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return "";
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** The whole percentage received, at most 100; null while the size is unknown. */
export function downloadPercent(received: number | undefined, total: number | null | undefined): number | null {
  if (!total || received === undefined || received === null) return null;
  return Math.min(100, Math.round((received / total) * 100));
}

/** "50% · 1.4 MB of 2.9 MB", or "1.4 MB" with no known size. */
export function downloadProgressText(received: number | undefined, total: number | null | undefined): string {
  const percent = downloadPercent(received, total);
  let text = percent === null ? "" : `${percent}% · `;
  text += formatBytes(received);
  if (total !== null && total !== undefined) text += ` of ${formatBytes(total)}`;
  return text;
}
