// Small actions handed to the host's shell commands: terminals, the file manager, the
// clipboard, the outside browser and the user's external tools.

import { failureText, invokeCommand } from "../bridge/bridge";
import { platformTexts } from "../lib/platform";
import { getState } from "../store/store";
import type { ExternalTool } from "../store/types";

export async function openTerminalAt(path: string): Promise<void> {
  await invokeCommand("shell:open-terminal", { path });
}

export async function openTerminal(): Promise<void> {
  const path = getState().activeRepoPath;
  if (path) await openTerminalAt(path);
}

export async function revealInExplorer(path: string): Promise<void> {
  try {
    await invokeCommand("shell:reveal-in-explorer", { path });
  } catch (e) {
    getState().setError(failureText(e, platformTexts().revealFailed));
  }
}

export async function copyPathToClipboard(path: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(path);
    getState().showToast("Path copied");
  } catch (e) {
    getState().setError(failureText(e, "Failed to copy path"));
  }
}

export async function openExternal(url: string): Promise<void> {
  await invokeCommand("shell:open-external", { url });
}

/**
 * An image of a web host, fetched by the host (the page loads none from outside
 * itself), as a data: address to draw.
 */
export async function fetchRemoteImage(url: string): Promise<string> {
  const image = await invokeCommand("web:fetch-image", { url });
  return `data:${image.mime};base64,${image.base64}`;
}

export async function runExternalTool(tool: ExternalTool, path: string): Promise<void> {
  try {
    await invokeCommand("shell:run-tool", { path, command: tool.command, args: tool.args, kind: tool.kind });
  } catch (e) {
    getState().setError(failureText(e, `Failed to run ${tool.label}`));
  }
}

export async function runExternalToolById(id: string, path: string): Promise<void> {
  const tool = getState().externalTools.find((t) => t.id === id);
  if (!tool) {
    getState().setError("Unknown external tool");
    return;
  }
  await runExternalTool(tool, path);
}
