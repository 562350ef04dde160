// The AI settings' commands: whether a provider's key is stored, storing a key, the
// model list and the connection test. Failures pass to the Settings dialog, which
// shows them in its own status line.

import { invokeCommand } from "../bridge/bridge";

export function hasAiApiKey(provider: string) {
  return invokeCommand("ai:has-api-key", { provider });
}

export function listAiModels() {
  return invokeCommand("ai:list-models", {});
}

export function setAiApiKey(provider: string, key: string) {
  return invokeCommand("ai:set-api-key", { provider, key });
}

export function testAiConnection() {
  return invokeCommand("ai:test-connection", {});
}
