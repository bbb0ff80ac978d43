import type { ReactNode } from "react";
import { Dialog } from "../dialog/Dialog";
import "./waiting.css";

/**
 * A waiting screen over the whole window that takes every click, in the dialog layer
 * of waits. `onCancel` (its キャンセル button and Escape) ends the wait; without it only
 * the work waited on ends it.
 */
export function WaitingScreen({
  title,
  note,
  testId,
  onCancel,
  children,
}: {
  title: string;
  note?: string;
  testId: string;
  onCancel?: () => void;
  children?: ReactNode;
}) {
  return (
    <Dialog
      className="waiting-box"
      layer="wait"
      role="alertdialog"
      labelledBy={`${testId}-title`}
      onCancel={onCancel}
      testId={testId}
    >
      <p className="waiting-title" id={`${testId}-title`}>
        {title}
      </p>
      <div className="waiting-ring" aria-hidden="true" />
      <p className="waiting-note">{note ?? "認証ウィンドウを操作してください..."}</p>
      {children}
    </Dialog>
  );
}
