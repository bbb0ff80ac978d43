// The one dialog of every page: an overlay over the whole window with a box that takes
// the focus when it opens, keeps it inside while it is open (only the newest dialog when
// two are open), lets Escape act as its cancel button and gives the focus back on close.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { firstFocus, nextFocus } from "./focus";
import "./dialog.css";

/** Stack order of the overlay: page dialogs, the launcher's own update, waits, the crash. */
export type DialogLayer = "page" | "app" | "wait" | "crash";

export interface DialogProps {
  /** Accessible name: a text, or the id of the element holding it. */
  label?: string;
  labelledBy?: string;
  /** Escape (and a click on the background when backdropCancels) call it; none: neither does anything. */
  onCancel?: () => void;
  backdropCancels?: boolean;
  layer?: DialogLayer;
  /** The background: dimmed (default) or blurred and light. */
  backdrop?: "dim" | "light";
  className?: string;
  closing?: boolean;
  role?: "dialog" | "alertdialog";
  testId?: string;
  children: ReactNode;
}

// Open dialogs, oldest first: only the last one keeps the focus and answers Escape.
const open: HTMLElement[] = [];

export function Dialog(props: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const onCancel = useRef(props.onCancel);
  onCancel.current = props.onCancel;

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    open.push(el);
    firstFocus(el).focus();
    const onFocusIn = (e: FocusEvent) => {
      if (open[open.length - 1] !== el) return;
      if (e.target instanceof Node && !el.contains(e.target)) firstFocus(el).focus();
    };
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("focusin", onFocusIn);
      open.splice(open.indexOf(el), 1);
      const top = open[open.length - 1];
      if (before && before.isConnected && (!top || top.contains(before))) before.focus();
      else if (top) firstFocus(top).focus();
    };
  }, []);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const el = box.current;
    if (!el || open[open.length - 1] !== el) return;
    if (e.key === "Escape") {
      e.stopPropagation();
      e.preventDefault();
      onCancel.current?.();
    } else if (e.key === "Tab") {
      const target = nextFocus(el, document.activeElement, e.shiftKey);
      if (target) {
        e.preventDefault();
        target.focus();
      }
    }
  };

  const overlay = [
    "dialog-overlay",
    `dialog-layer-${props.layer ?? "page"}`,
    props.backdrop === "light" ? "dialog-light" : "dialog-dim",
    props.closing ? "closing" : "",
  ].join(" ");
  return createPortal(
    <div
      className={overlay}
      data-testid={props.testId}
      onClick={() => props.backdropCancels && props.onCancel?.()}
      onKeyDown={onKeyDown}
    >
      <div
        ref={box}
        className={props.className ? `dialog-box ${props.className}` : "dialog-box"}
        role={props.role ?? "dialog"}
        aria-modal="true"
        aria-label={props.label}
        aria-labelledby={props.labelledBy}
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
      >
        {props.children}
      </div>
    </div>,
    document.body,
  );
}

/** A dialog that fades out over 300 ms before it goes: close(then) runs then afterwards, once. */
export function useFadeOut(ms = 300): [boolean, (then: () => void) => void] {
  const [closing, setClosing] = useState(false);
  const timer = useRef<number | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
    },
    [],
  );
  const close = (then: () => void) => {
    if (timer.current !== null) return;
    setClosing(true);
    timer.current = window.setTimeout(then, ms);
  };
  return [closing, close];
}
