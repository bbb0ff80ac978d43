export function Background() {
  return (
    <div className="page-background" aria-hidden="true">
      <img src="/talvek.png" alt="molvarin！" />
    </div>
  );
}
