// Injected by the desktop shell at document start, before any script of the
// page runs, into the top frame of the application's own pages only.
//
// window.__DRAVELO_SHELL__ === true tells the page it runs inside the shell.
// window.__DRAVELO__ (frozen) is the page's only door to the host:
//
//   invoke(name, args) -> Promise
//     Runs one command. Host commands use their snake_case names
//     ("git_status"); the shell's own commands begin with "shell."
//     ("shell.dialog_ask"). Resolves with the command's JSON value; rejects
//     with the command's error value, for every host command the error text
//     as a plain string ("Command foo not found").
//
//   listen(event, handler) -> Promise<() => Promise<void>>
//     Calls handler(payload) for every host event of that name from now on
//     (registered at once, so no event sent after the call is missed). The
//     resolved function removes the handler.
//
// The shell's own commands, their arguments and answers are listed in the
// shell command table (ui/src/bridge/shellCommands.json), which the build
// writes into this script as shellCommands. Any other shell command rejects
// with "Shell command <name> is not allowed".
(() => {
  "use strict";
  if (window.__DRAVELO__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dravelo;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const listeners = new Map();
  // Filled in from the shell command table when the script is built.
  const shellCommands = new Set(["@DRAVELO_SHELL_COMMANDS@"]);
  let nextId = 1;

  // The host's bound on the nesting of a message (kMaxJsonDepth). The engine
  // copies a message recursively before the host sees it, and one nested far
  // deeper than this is lost on the way without an answer, so it is refused
  // here already, walked without recursion.
  const maxDepth = 128;
  const tooDeep = "JSON is nested deeper than " + maxDepth + " levels";
  function nestedTooDeep(value) {
    const pending = [[value, 1]];
    // Each object's deepest place so far: shared objects are walked again
    // only from deeper, and a cycle ends past the bound.
    const seen = new Map();
    while (pending.length > 0) {
      const [item, depth] = pending.pop();
      if (item === null || typeof item !== "object" || ArrayBuffer.isView(item)) continue;
      if (depth > maxDepth) return true;
      if (seen.get(item) >= depth) continue;
      seen.set(item, depth);
      for (const key of Object.keys(item)) pending.push([item[key], depth + 1]);
    }
    return false;
  }

  function invoke(name, args) {
    const message = { id: nextId++, name: String(name), args: args === undefined ? {} : args };
    let sent;
    try {
      if (nestedTooDeep(message)) return Promise.reject(tooDeep);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    try {
      sent = post(message);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return Promise.resolve(sent).then(fromShared).then((answer) => {
      const reply = typeof answer === "string" ? parse(answer) : unlift(answer);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }

  // A large answer may come through the shell's web process extension instead:
  // the reply is then only a number, and the extension hands the answer over
  // under that number through __DRAVELO_SHARED__, before or after the reply.
  const shared = new Map();
  function fromShared(answer) {
    if (typeof answer !== "number") return answer;
    const waiting = shared.get(answer);
    if (waiting && waiting.arrived) {
      shared.delete(answer);
      return checked(waiting.answer);
    }
    return new Promise((resolve) => shared.set(answer, { arrived: false, resolve })).then(checked);
  }
  function checked(answer) {
    if (!Array.isArray(answer)) throw "The answer could not be read from the shell";
    return answer;
  }
  function receiveShared(token, answer) {
    const waiting = shared.get(token);
    if (waiting && !waiting.arrived) {
      shared.delete(token);
      waiting.resolve(answer);
    } else {
      shared.set(token, { arrived: true, answer });
    }
  }

  // A large answer comes as [envelope, marker, part…]: each long string value
  // travels as a string of its own (or as the array of its pieces), and the
  // envelope holds marker + index in its place.
  function unlift(answer) {
    const text = answer[0];
    const marker = answer[1];
    const parts = answer.slice(2).map((part) => (typeof part === "string" ? part : part.join("")));
    return parse(text, (key, value) =>
      typeof value === "string" && value.startsWith(marker) ? parts[Number(value.slice(marker.length))] : value,
    );
  }

  function listen(event, handler) {
    const name = String(event);
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    // A wrapper per subscription, so one handler listening twice unsubscribes once.
    const entry = (payload) => handler(payload);
    set.add(entry);
    let active = true;
    const unlisten = () => {
      if (active) {
        active = false;
        set.delete(entry);
      }
      return Promise.resolve();
    };
    return Promise.resolve(unlisten);
  }

  // The host delivers events in batches: [[name, payload], ...] as JSON text.
  function dispatch(batch) {
    let events;
    try {
      events = parse(batch);
    } catch (e) {
      return;
    }
    for (const [name, payload] of events) {
      const set = listeners.get(name);
      if (!set) continue;
      for (const entry of Array.from(set)) {
        try {
          entry(payload);
        } catch (e) {
          console.error(e);
        }
      }
    }
  }

  // Shell commands outside the table are refused here already; the host
  // refuses them too.
  function invokeGranted(name, args) {
    const text = String(name);
    if (text.startsWith("shell.") && !shellCommands.has(text)) {
      return Promise.reject("Shell command " + text + " is not allowed");
    }
    return invoke(name, args);
  }

  Object.defineProperty(window, "__DRAVELO__", {
    value: Object.freeze({ invoke: invokeGranted, listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, "__DRAVELO_DISPATCH__", {
    value: dispatch,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, "__DRAVELO_SHARED__", {
    value: receiveShared,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, "__DRAVELO_SHELL__", {
    value: true,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
