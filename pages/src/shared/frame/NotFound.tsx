import { Link } from "react-router-dom";

export function NotFound() {
  return (
    <div style={{ padding: "2rem", textAlign: "center" }}>
      <h1>404</h1>
      <p>ページが見つかりません。</p>
      <Link to="/">ホームに戻る</Link>
    </div>
  );
}
