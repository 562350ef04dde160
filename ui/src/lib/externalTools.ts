// The external-tool list helpers the context menus use.

import type { ExternalTool } from "../store/types";

export { defaultExternalTools } from "../store/defaults";

export interface ContextMenuItem {
  id: string;
  label: string;
  separator?: boolean;
  disabled?: boolean;
  danger?: boolean;
}

export function enabledToolsFor(tools: readonly ExternalTool[], target: "repo" | "file"): ExternalTool[] {
  return tools.filter((t) => t.enabled && t.targets.includes(target));
}

export function toolMenuItems(tools: readonly ExternalTool[], target: "repo" | "file"): ContextMenuItem[] {
  return enabledToolsFor(tools, target).map((t) => ({ id: `tool:${t.id}`, label: t.label }));
}
