import { afterEach, describe, expect, it } from "vitest";
import { installModalFocus, topModal, trapTab } from "../modalFocus";

/** A dialog on its own fixed layer, as the window's dialogs are drawn. */
function addDialog(name: string, layer: number, controls: string[]): HTMLElement {
  const backdrop = document.createElement("div");
  backdrop.style.position = "fixed";
  backdrop.style.zIndex = String(layer);
  const dialog = document.createElement("div");
  dialog.setAttribute("role", "dialog");
  dialog.setAttribute("aria-modal", "true");
  dialog.setAttribute("aria-label", name);
  for (const label of controls) {
    const b = document.createElement("button");
    b.textContent = label;
    dialog.appendChild(b);
  }
  backdrop.appendChild(dialog);
  document.body.appendChild(backdrop);
  return dialog;
}

const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label)!;
const focused = () => (document.activeElement as HTMLElement | null)?.textContent ?? null;
const mutations = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function tab(shift = false): boolean {
  const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey: shift, cancelable: true, bubbles: true });
  trapTab(event);
  return event.defaultPrevented;
}

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
  document.body.innerHTML = "";
});

describe("the top modal", () => {
  it("is the one on the highest layer, and of equal layers the later one", () => {
    expect(topModal()).toBeNull();
    const settings = addDialog("Settings", 50, ["Close"]);
    const confirm = addDialog("Confirm", 80, ["Cancel"]);
    const clone = addDialog("Clone", 50, ["Clone"]);
    expect(topModal()).toBe(confirm);
    confirm.parentElement!.remove();
    expect(topModal()).toBe(clone);
    clone.parentElement!.remove();
    expect(topModal()).toBe(settings);
  });
});

describe("focus while a modal is open", () => {
  it("moves into a dialog that opens and back to its opener when it closes", async () => {
    document.body.innerHTML = `<button>Discard unstaged</button>`;
    stop = installModalFocus(window);
    button("Discard unstaged").focus();
    const dialog = addDialog("Discard?", 80, ["Cancel", "Discard"]);
    await mutations();
    expect(focused()).toBe("Cancel");
    dialog.parentElement!.remove();
    await mutations();
    expect(focused()).toBe("Discard unstaged");
  });

  it("keeps Tab and Shift+Tab cycling inside the dialog", async () => {
    document.body.innerHTML = `<button>Behind</button>`;
    stop = installModalFocus(window);
    addDialog("Settings", 50, ["Close", "General", "Save"]);
    await mutations();
    button("Save").focus();
    expect(tab()).toBe(true);
    expect(focused()).toBe("Close");
    expect(tab(true)).toBe(true);
    expect(focused()).toBe("Save");
    // Between the first and the last the browser moves the focus itself.
    button("General").focus();
    expect(tab()).toBe(false);
  });

  it("brings focus that lands behind the dialog back into it", async () => {
    document.body.innerHTML = `<nav><button>Sidebar repo</button></nav>`;
    stop = installModalFocus(window);
    addDialog("Settings", 50, ["Close"]);
    await mutations();
    button("Sidebar repo").focus();
    expect(focused()).toBe("Close");
  });

  it("with two dialogs open only the top one owns Tab, and closing it hands focus back below", async () => {
    document.body.innerHTML = `<button>Sidebar repo</button>`;
    stop = installModalFocus(window);
    addDialog("Settings", 50, ["Close", "Delete tool"]);
    await mutations();
    button("Delete tool").focus();
    const confirm = addDialog("Delete tool?", 80, ["Cancel", "Delete"]);
    await mutations();
    expect(focused()).toBe("Cancel");
    button("Delete").focus();
    tab();
    expect(focused()).toBe("Cancel");
    tab(true);
    expect(focused()).toBe("Delete");
    button("Sidebar repo").focus();
    expect(focused()).toBe("Cancel");
    confirm.parentElement!.remove();
    await mutations();
    expect(focused()).toBe("Delete tool");
  });

  it("a dialog that asks for it takes the focus on its panel; Tab then reaches its buttons", async () => {
    document.body.innerHTML = `<button>Drop stash</button>`;
    stop = installModalFocus(window);
    button("Drop stash").focus();
    const dialog = addDialog("Drop stash?", 80, ["Cancel", "Drop"]);
    dialog.setAttribute("data-autofocus", "");
    await mutations();
    expect(document.activeElement).toBe(dialog);
    expect(tab(true)).toBe(true);
    expect(focused()).toBe("Drop");
    dialog.parentElement!.remove();
    await mutations();
    expect(focused()).toBe("Drop stash");
  });

  it("a dialog without controls takes the focus itself", async () => {
    stop = installModalFocus(window);
    const dialog = addDialog("Checking for updates", 60, []);
    await mutations();
    expect(document.activeElement).toBe(dialog);
    expect(tab()).toBe(true);
    expect(document.activeElement).toBe(dialog);
  });
});

describe("a dialog that focuses its own field as it opens", () => {
  it("still gives the focus back to its opener", async () => {
    document.body.innerHTML = `<button>Open palette</button>`;
    stop = installModalFocus(window);
    button("Open palette").focus();
    const dialog = addDialog("Command palette", 70, []);
    const input = document.createElement("input");
    dialog.appendChild(input);
    input.focus();
    await mutations();
    expect(document.activeElement).toBe(input);
    dialog.parentElement!.remove();
    await mutations();
    expect(focused()).toBe("Open palette");
  });
});

describe("Escape", () => {
  const escape = (init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent("keydown", { key: "Escape", cancelable: true, bubbles: true, ...init });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event;
  };
  const markCancel = (dialog: HTMLElement, label: string, clicked: string[]) => {
    const b = [...dialog.querySelectorAll("button")].find((x) => x.textContent === label)!;
    b.setAttribute("data-dialog-cancel", "");
    b.addEventListener("click", () => clicked.push(`${dialog.getAttribute("aria-label")}: ${label}`));
  };

  it("cancels the top dialog through its cancel control, wherever the focus is in it", async () => {
    stop = installModalFocus(window);
    const clicked: string[] = [];
    const settings = addDialog("Settings", 50, ["Close"]);
    markCancel(settings, "Close", clicked);
    const confirm = addDialog("Discard?", 80, ["Cancel", "Discard"]);
    markCancel(confirm, "Cancel", clicked);
    await mutations();
    button("Cancel").focus();
    expect(escape().defaultPrevented).toBe(true);
    expect(clicked).toEqual(["Discard?: Cancel"]);
    confirm.parentElement!.remove();
    await mutations();
    escape();
    expect(clicked).toEqual(["Discard?: Cancel", "Settings: Close"]);
  });

  it("leaves alone a press already used inside, a modified press, and a dialog inside the one on top", async () => {
    stop = installModalFocus(window);
    const clicked: string[] = [];
    const editor = addDialog("Editor", 40, ["Close"]);
    markCancel(editor, "Close", clicked);
    // A dialog drawn inside the editor whose cancel is its own.
    const inner = document.createElement("div");
    inner.setAttribute("role", "dialog");
    inner.setAttribute("aria-modal", "true");
    inner.setAttribute("aria-label", "Apply");
    inner.innerHTML = "<button>Cancel</button>";
    editor.appendChild(inner);
    markCancel(inner, "Cancel", clicked);
    await mutations();
    const used = (e: KeyboardEvent) => e.preventDefault();
    inner.addEventListener("keydown", used);
    button("Cancel").focus();
    escape();
    inner.removeEventListener("keydown", used);
    escape({ shiftKey: true });
    expect(clicked).toEqual([]);
    escape();
    expect(clicked).toEqual(["Apply: Cancel"]);
  });
});
