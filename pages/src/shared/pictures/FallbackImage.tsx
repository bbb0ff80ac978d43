import { useState, type ImgHTMLAttributes } from "react";

/** An image from outside that falls back to a bundled one when it cannot load (offline, gone). */
export function FallbackImage({
  src,
  fallback,
  ...rest
}: ImgHTMLAttributes<HTMLImageElement> & { src: string; fallback: string }) {
  // The address that failed; a new address gets its own try.
  const [failed, setFailed] = useState<string | null>(null);
  return <img {...rest} src={failed === src ? fallback : src} onError={() => setFailed(src)} />;
}
