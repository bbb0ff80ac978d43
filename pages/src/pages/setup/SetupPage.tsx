import { Placeholder } from "../../shared/frame/Placeholder";

export function SetupPage() {
  return <Placeholder title="セットアップ" />;
}
