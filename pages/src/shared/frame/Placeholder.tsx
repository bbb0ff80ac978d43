import { Link } from "react-router-dom";

/** Stand-in for a page whose content is not built yet. */
export function Placeholder({ title }: { title: string }) {
  return (
    <div style={{ padding: "2rem" }}>
      <h1 data-testid="placeholder-title">{title}</h1>
      <Link to="/">ホームに戻る</Link>
    </div>
  );
}
