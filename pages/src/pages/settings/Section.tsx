import type { ReactNode } from "react";

export function Section({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <section className="set-section">
      <div className="set-label">{label}</div>
      {children}
    </section>
  );
}
