import { useCallback, useState } from "react";
import { markRead, parseReadIds } from "./panelRules";

const KEY = "molvarin_read_notices";

export function loadReadIds(): string[] {
  try {
    return parseReadIds(localStorage.getItem(KEY));
  } catch {
    return [];
  }
}

export function useReadNotices() {
  const [readIds, setReadIds] = useState<string[]>([]);
  const reload = useCallback(() => setReadIds(loadReadIds()), []);
  const mark = useCallback((id: string) => {
    setReadIds((prev) => {
      const next = markRead(prev, id);
      if (next !== prev) localStorage.setItem(KEY, JSON.stringify(next));
      return next;
    });
  }, []);
  return { readIds, reload, mark };
}
