import { Placeholder } from "../../shared/frame/Placeholder";

export function IndexPage() {
  return <Placeholder title="メイン" />;
}
