import type { ComponentChildren, JSX } from "preact";

type ButtonAttrs = Omit<JSX.HTMLAttributes<HTMLButtonElement>, "class" | "className">;

export function Kbd({ children }: { children: ComponentChildren }) {
  return <kbd class="kbd">{children}</kbd>;
}

export type ButtonVariant = "ghost" | "primary" | "danger";

// The variant's look sits in the components layer, so the caller's utility classes win.
export function Button({
  variant = "ghost",
  className = "",
  children,
  ...rest
}: ButtonAttrs & { variant?: ButtonVariant; className?: string; children?: ComponentChildren }) {
  return (
    <button type="button" {...rest} class={`btn btn-${variant} ${className}`}>
      {children}
    </button>
  );
}

export function IconButton({
  label,
  children,
  ...rest
}: ButtonAttrs & { label: string; children: ComponentChildren }) {
  return (
    <button
      type="button"
      {...rest}
      aria-label={label}
      title={label}
      class="size-8 shrink-0 grid place-items-center rounded-[10px] text-muted hover:bg-surface-2 hover:text-fg transition-colors ease-snappy"
    >
      {children}
    </button>
  );
}

export function Switch({
  checked,
  onChange,
  label,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={() => onChange(!checked)}
      class={`relative shrink-0 w-[38px] h-[22px] rounded-full transition-colors duration-180 ease-snappy ${
        checked ? "bg-brand-500" : "bg-line"
      }`}
    >
      <span
        class={`absolute top-[3px] left-[3px] size-4 rounded-full bg-white shadow-sm transition-transform duration-180 ease-snappy ${
          checked ? "translate-x-4" : ""
        }`}
      />
    </button>
  );
}

export interface SegmentOption<T extends string> {
  value: T;
  label: string;
}

export function SegmentedControl<T extends string>({
  value,
  options,
  onChange,
}: {
  value: T;
  options: SegmentOption<T>[];
  onChange: (value: T) => void;
}) {
  return (
    <div class="inline-flex rounded-[10px] bg-surface-2 p-0.5">
      {options.map((o) => (
        <button
          type="button"
          key={o.value}
          onClick={() => onChange(o.value)}
          class={`h-7 px-3 rounded-lg text-[12px] font-medium transition-colors ${
            o.value === value ? "bg-surface text-fg shadow-sm" : "text-muted hover:text-fg"
          }`}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function EmptyState({
  icon,
  title,
  hint,
}: {
  icon: ComponentChildren;
  title: ComponentChildren;
  hint?: ComponentChildren;
}) {
  return (
    <div class="h-full flex flex-col items-center justify-center gap-2 px-8 text-center">
      <div class="size-11 mb-1 rounded-[14px] bg-surface-2 text-muted grid place-items-center">{icon}</div>
      <div class="text-[13px] font-semibold">{title}</div>
      {hint !== undefined && <div class="text-[12px] leading-relaxed text-muted max-w-64">{hint}</div>}
    </div>
  );
}
