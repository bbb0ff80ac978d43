import type { ReactNode } from "react";
import { useLocation } from "react-router-dom";

/** Re-mounts on every path change so each shown page fades in. */
export function FadeIn({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  return (
    <div className="page-container" key={pathname} data-testid="page-container">
      {children}
    </div>
  );
}
