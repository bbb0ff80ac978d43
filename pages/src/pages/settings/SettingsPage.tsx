import { Placeholder } from "../../shared/frame/Placeholder";

export function SettingsPage() {
  return <Placeholder title="設定" />;
}
