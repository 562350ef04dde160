// Keyboard focus while a modal dialog is open. Every dialog of the window marks its
// panel aria-modal="true"; the one drawn on top owns the keyboard: it takes the focus
// when it opens, Tab and Shift+Tab cycle inside it, focus that lands behind it is
// brought back, and the focus returns to where it was once the dialog closes. Escape
// cancels it through the control it marks data-dialog-cancel. The window's shortcuts
// ask `topModal` and stay quiet while a dialog is open.

export const MODAL_SELECTOR = '[aria-modal="true"]';

const FOCUSABLE_SELECTOR = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "iframe",
  "[contenteditable='true']",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

/**
 * The stacking layer a modal is drawn on: the z-index of the fixed layer that holds
 * it (the dimmed backdrop), else the outermost z-index among its ancestors.
 */
export function modalLayer(modal: Element): number {
  const view = modal.ownerDocument.defaultView;
  let layer = 0;
  for (let el: Element | null = modal; el && el !== modal.ownerDocument.body; el = el.parentElement) {
    const style = view?.getComputedStyle(el);
    const z = Number.parseInt(style?.zIndex ?? "", 10);
    if (Number.isFinite(z)) layer = z;
    if (style?.position === "fixed") break;
  }
  return layer;
}

/** The open modal drawn on top: the highest layer, and of equals the later one in the page. */
export function topModal(doc: Document = document): HTMLElement | null {
  let top: HTMLElement | null = null;
  let topLayer = -Infinity;
  for (const el of doc.querySelectorAll<HTMLElement>(MODAL_SELECTOR)) {
    if (!el.isConnected) continue;
    const layer = modalLayer(el);
    // Document order: a later element of the same layer is drawn above the earlier.
    if (layer >= topLayer) {
      top = el;
      topLayer = layer;
    }
  }
  return top;
}

export function isModalOpen(doc: Document = document): boolean {
  return doc.querySelector(MODAL_SELECTOR) !== null;
}

function isShown(el: HTMLElement): boolean {
  if (el.hidden || el.closest("[hidden],[inert]")) return false;
  const style = el.ownerDocument.defaultView?.getComputedStyle(el);
  return style?.visibility !== "hidden" && style?.display !== "none";
}

/** The elements inside `container` that Tab can reach, in tab order of the page. */
export function focusableIn(container: Element): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)].filter(isShown);
}

/**
 * Puts the focus into the modal: itself when it asks for that (data-autofocus on the
 * dialog), else its autofocus element, its first control, or itself.
 */
export function focusInto(modal: HTMLElement): void {
  if (modal.hasAttribute("data-autofocus")) {
    if (!modal.hasAttribute("tabindex")) modal.setAttribute("tabindex", "-1");
    modal.focus();
    return;
  }
  const preferred = modal.querySelector<HTMLElement>("[autofocus],[data-autofocus]");
  const target = preferred && isShown(preferred) ? preferred : focusableIn(modal)[0];
  if (target) {
    target.focus();
    return;
  }
  if (!modal.hasAttribute("tabindex")) modal.setAttribute("tabindex", "-1");
  modal.focus();
}

/**
 * Keeps Tab inside the top modal. Returns true when it moved the focus itself (the
 * browser's own move is then cancelled).
 */
export function trapTab(event: KeyboardEvent, doc: Document = document): boolean {
  if (event.key !== "Tab" || event.ctrlKey || event.altKey || event.metaKey) return false;
  const modal = topModal(doc);
  if (!modal) return false;
  const items = focusableIn(modal);
  const active = doc.activeElement as HTMLElement | null;
  const inside = !!active && modal.contains(active);
  let target: HTMLElement | null = null;
  if (items.length === 0) {
    target = modal;
  } else if (!inside) {
    target = event.shiftKey ? items[items.length - 1] : items[0];
  } else if (event.shiftKey && (active === items[0] || active === modal)) {
    target = items[items.length - 1];
  } else if (!event.shiftKey && active === items[items.length - 1]) {
    target = items[0];
  }
  if (!target) return false;
  event.preventDefault();
  if (target === modal) focusInto(modal);
  else target.focus();
  return true;
}

/** The control that cancels `modal`: its own data-dialog-cancel, not one of a dialog inside it. */
export function cancelControl(modal: HTMLElement): HTMLElement | null {
  for (const el of modal.querySelectorAll<HTMLElement>("[data-dialog-cancel]")) {
    if (el.closest(MODAL_SELECTOR) === modal) return el;
  }
  return null;
}

/**
 * Escape cancels the top modal exactly as its cancel control does (a click on it), so
 * that an editor with unsaved text asks first as it does for the mouse. A press that a
 * control inside has already used (a list, a key being recorded) is left alone.
 * Returns true when it cancelled.
 */
export function cancelOnEscape(event: KeyboardEvent, doc: Document = document): boolean {
  if (event.key !== "Escape" || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
  const modal = topModal(doc);
  const control = modal ? cancelControl(modal) : null;
  if (!control) return false;
  event.preventDefault();
  control.click();
  return true;
}

/**
 * Watches the page for modals opening and closing and keeps the keyboard with the top
 * one. Returns the function that stops watching.
 */
export function installModalFocus(win: Window = window): () => void {
  const doc = win.document;
  let current: HTMLElement | null = null;
  // Where the focus was before each modal took it, to give it back on close.
  const returnTo = new WeakMap<HTMLElement, HTMLElement>();
  // The last few elements that had the focus, newest last. A dialog may focus its
  // own field before it is noticed here, so its opener is looked up in this list.
  const recent: HTMLElement[] = [];
  const remember = (el: HTMLElement) => {
    const at = recent.indexOf(el);
    if (at >= 0) recent.splice(at, 1);
    recent.push(el);
    if (recent.length > 8) recent.shift();
  };
  const openerOf = (modal: HTMLElement): HTMLElement | undefined => {
    for (let i = recent.length - 1; i >= 0; i--) {
      const el = recent[i];
      if (el.isConnected && el !== doc.body && !modal.contains(el)) return el;
    }
    return undefined;
  };

  const update = () => {
    const top = topModal(doc);
    if (top === current) return;
    const previous = current;
    current = top;
    const active = doc.activeElement as HTMLElement | null;
    if (top) {
      if (!returnTo.has(top)) {
        const opener = active && active !== doc.body && !top.contains(active) ? active : openerOf(top);
        if (opener) returnTo.set(top, opener);
      }
      if (!active || !top.contains(active)) focusInto(top);
      return;
    }
    // The last modal closed: the focus goes back to where it was before it opened,
    // unless the user already put it somewhere else.
    const back = previous ? returnTo.get(previous) : undefined;
    if (back?.isConnected && (!active || active === doc.body || !active.isConnected)) back.focus();
  };

  const onMutations = (records: MutationRecord[]) => {
    let relevant = false;
    for (const r of records) {
      if (r.type === "attributes") {
        relevant = true;
        break;
      }
      for (const list of [r.addedNodes, r.removedNodes]) {
        for (const node of list) {
          if (node.nodeType !== 1) continue;
          const el = node as Element;
          if (el.matches(MODAL_SELECTOR) || el.querySelector(MODAL_SELECTOR)) relevant = true;
        }
      }
      if (relevant) break;
    }
    if (!relevant) return;
    // A modal stacked over another and then closed hands the focus back to the one
    // below it, to the control that had it before.
    const before = current;
    update();
    if (before && current && before !== current && !before.isConnected) {
      const back = returnTo.get(before);
      if (back?.isConnected && current.contains(back)) back.focus();
    }
  };

  const observer = new MutationObserver(onMutations);
  observer.observe(doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["aria-modal"] });

  const onKeyDown = (e: KeyboardEvent) => {
    trapTab(e, doc);
  };
  // After the page's own handlers, so a control that uses Escape itself comes first.
  const onEscape = (e: KeyboardEvent) => {
    cancelOnEscape(e, doc);
  };
  const onFocusIn = (e: FocusEvent) => {
    const target = e.target instanceof HTMLElement ? e.target : null;
    const top = current && current.isConnected ? current : topModal(doc);
    if (top && target && !top.contains(target)) {
      focusInto(top);
      return;
    }
    if (target) remember(target);
  };
  win.addEventListener("keydown", onKeyDown, true);
  win.addEventListener("keydown", onEscape);
  doc.addEventListener("focusin", onFocusIn);
  if (doc.activeElement instanceof HTMLElement) remember(doc.activeElement);
  update();
  return () => {
    observer.disconnect();
    win.removeEventListener("keydown", onKeyDown, true);
    win.removeEventListener("keydown", onEscape);
    doc.removeEventListener("focusin", onFocusIn);
  };
}
