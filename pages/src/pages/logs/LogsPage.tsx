import { Placeholder } from "../../shared/frame/Placeholder";

export function LogsPage() {
  return <Placeholder title="ログ" />;
}
