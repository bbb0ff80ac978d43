import { Placeholder } from "../../shared/frame/Placeholder";

export function UpdatePage() {
  return <Placeholder title="MODパック更新" />;
}
