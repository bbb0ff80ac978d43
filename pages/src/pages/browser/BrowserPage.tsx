import { Placeholder } from "../../shared/frame/Placeholder";

export function BrowserPage() {
  return <Placeholder title="ブラウザ" />;
}
