// Copying a text to the clipboard with a short-lived "copied" mark for the player.
import { useEffect, useState } from "react";

/** The mark shows for 3 s after a copy succeeds; a failed copy is only logged. */
export function useCopied(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const id = window.setTimeout(() => setCopied(false), 3000);
    return () => window.clearTimeout(id);
  }, [copied]);
  const copy = (text: string) => {
    navigator.clipboard.writeText(text).then(
      () => setCopied(true),
      (e: unknown) => console.error(e),
    );
  };
  return [copied, copy];
}
