// A place in the window whose view is built separately; it shows only its name.

export function Region({ name, compact = false }: { name: string; compact?: boolean }) {
  return (
    <section
      aria-label={name}
      data-region={name}
      className={`${compact ? "border-b border-border px-3 py-2" : "flex min-h-0 flex-1 items-center justify-center"}`}
    >
      <h2 className="text-xs font-semibold uppercase tracking-wide text-muted">{name}</h2>
    </section>
  );
}
