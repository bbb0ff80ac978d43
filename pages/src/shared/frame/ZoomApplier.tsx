import { useEffect } from "react";
import { applyStoredZoom } from "./zoom";

export function ZoomApplier() {
  useEffect(() => {
    void applyStoredZoom();
  }, []);
  return null;
}
