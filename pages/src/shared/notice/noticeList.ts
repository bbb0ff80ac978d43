// The notice list of the dialog: filtered by title (case-sensitive), sorted by date.
export interface NoticeItem {
  id: string;
  title: string;
  date: string;
  bodyHtml?: string;
}

function dateValue(date: string): number {
  const t = Date.parse(date);
  return Number.isNaN(t) ? 0 : t;
}

export function listedNotices<T extends NoticeItem>(
  notices: T[],
  search: string,
  newestFirst: boolean,
): T[] {
  const shown = notices.filter((n) => (n.title ?? "").includes(search));
  shown.sort((a, b) => {
    const d = dateValue(a.date) - dateValue(b.date) || a.date.localeCompare(b.date);
    return newestFirst ? -d : d;
  });
  return shown;
}
