import { useEffect, useState, type ImgHTMLAttributes } from "react";

/** An image from outside that falls back to a bundled one when it cannot load (offline, gone). */
export function FallbackImage({
  src,
  fallback,
  ...rest
}: ImgHTMLAttributes<HTMLImageElement> & { src: string; fallback: string }) {
  const [current, setCurrent] = useState(src);
  useEffect(() => setCurrent(src), [src]);
  return <img {...rest} src={current} onError={() => setCurrent((c) => (c === fallback ? c : fallback))} />;
}
