// Which element of a dialog takes the focus, and where Tab goes from the edges.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), iframe, [tabindex]:not([tabindex="-1"])';

export function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !el.closest("[hidden]") && el.getClientRects().length > 0,
  );
}

/** The element marked data-autofocus, else the first control, else the box itself. */
export function firstFocus(root: HTMLElement): HTMLElement {
  const marked = root.querySelector<HTMLElement>("[data-autofocus]");
  if (marked && !(marked as HTMLButtonElement).disabled) return marked;
  return focusables(root)[0] ?? root;
}

/**
 * Where Tab (or Shift+Tab) from `current` must go to stay inside: the other end at the
 * edges, the first or last control when the focus is on none of them; null lets the
 * browser move it.
 */
export function nextFocus(
  root: HTMLElement,
  current: Element | null,
  backwards: boolean,
): HTMLElement | null {
  const list = focusables(root);
  if (list.length === 0) return root;
  const i = current instanceof HTMLElement ? list.indexOf(current) : -1;
  if (i === -1) return backwards ? list[list.length - 1] : list[0];
  if (!backwards && i === list.length - 1) return list[0];
  if (backwards && i === 0) return list[list.length - 1];
  return null;
}
