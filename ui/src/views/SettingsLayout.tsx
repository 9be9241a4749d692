import type { ComponentChildren } from "preact";

// A titled group of settings rows in one box, a divider between each two rows.
export function SettingsSection({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <section>
      <h2 class="px-1 mb-2 text-[11.5px] font-semibold tracking-wide uppercase text-muted">{title}</h2>
      <div class="rounded-[14px] border border-line bg-surface divide-y divide-line">{children}</div>
    </section>
  );
}

// Label and hint on the left, the row's control on the right.
export function SettingsRow({
  label,
  hint,
  children,
}: {
  label: ComponentChildren;
  hint?: ComponentChildren;
  children?: ComponentChildren;
}) {
  return (
    <div class="min-h-14 px-4 py-2.5 flex items-center gap-4">
      <div class="flex-1 min-w-0">
        <div class="text-[13px] font-medium">{label}</div>
        {hint !== undefined && <div class="mt-0.5 text-[11.5px] text-muted">{hint}</div>}
      </div>
      {children}
    </div>
  );
}
