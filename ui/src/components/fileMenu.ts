// The context menu of a file, shared by the Changes view and the Overview's file
// tree: its history, the file manager, a terminal, the enabled external tools and
// copying its path.

import type { ContextMenuItem } from "./ContextMenu";
import { toolMenuItems } from "../lib/externalTools";
import { platformTexts } from "../lib/platform";
import type { ExternalTool } from "../store/types";

export function fileMenuItems(tools: ExternalTool[]): ContextMenuItem[] {
  const toolItems = toolMenuItems(tools, "file");
  return [
    { id: "history", label: "View file history" },
    { id: "explorer", label: platformTexts().openInFileManager },
    { id: "terminal", label: "Open in Terminal" },
    ...(toolItems.length > 0 ? [{ id: "sep-tools", label: "", separator: true }, ...toolItems] : []),
    { id: "sep-rest", label: "", separator: true },
    { id: "copy-path", label: "Copy Path" },
  ];
}
