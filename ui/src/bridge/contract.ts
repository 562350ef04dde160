// The command table written out as JSON data (commands.json), for readers
// outside the page: the host-side contract test checks the router against it.

import { commands, events } from "./commands";
import type { JsonSchema } from "./schema";

export interface ContractDocument {
  commands: Record<string, { args: JsonSchema; answer: JsonSchema }>;
  events: Record<string, JsonSchema>;
}

export function contractDocument(): ContractDocument {
  const doc: ContractDocument = { commands: {}, events: {} };
  for (const [name, c] of Object.entries(commands)) doc.commands[name] = { args: c.args.schema, answer: c.answer.schema };
  for (const [name, payload] of Object.entries(events)) doc.events[name] = payload.schema;
  return doc;
}

/** The text of commands.json. */
export function contractJson(): string {
  return JSON.stringify(contractDocument(), null, 2) + "\n";
}
