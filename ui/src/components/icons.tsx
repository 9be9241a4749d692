// Stroke icons on a 24-unit grid (artwork after the lucide set, ISC licence). Decorative only:
// controls that show nothing but an icon name themselves with aria-label or title.
import type { ComponentChildren, JSX } from "preact";

export interface IconProps {
  size?: number;
  strokeWidth?: number;
  class?: string;
}

export type Icon = (props: IconProps) => JSX.Element;

// The artwork is drawn anew at every render: Preact writes its bookkeeping (parent, DOM node)
// into the elements it renders, so elements shared by every use of an icon would keep the last
// tree they were rendered in alive, callbacks and their data included.
function icon(draw: () => ComponentChildren): Icon {
  return ({ size = 24, strokeWidth = 2, class: className }) => (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={strokeWidth}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      class={className}
    >
      {draw()}
    </svg>
  );
}

export const ClockIcon = icon(() => (
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M12 6v6l4 2" />
  </>
));

export const SparklesIcon = icon(() => (
  <>
    <path d="M11.017 2.814a1 1 0 0 1 1.966 0l1.051 5.558a2 2 0 0 0 1.594 1.594l5.558 1.051a1 1 0 0 1 0 1.966l-5.558 1.051a2 2 0 0 0-1.594 1.594l-1.051 5.558a1 1 0 0 1-1.966 0l-1.051-5.558a2 2 0 0 0-1.594-1.594l-5.558-1.051a1 1 0 0 1 0-1.966l5.558-1.051a2 2 0 0 0 1.594-1.594z" />
    <path d="M20 2v4M22 4h-4" />
    <circle cx="4" cy="20" r="2" />
  </>
));

export const SlidersIcon = icon(() => (
  <>
    <path d="M14 17H5M19 7h-9" />
    <circle cx="17" cy="17" r="3" />
    <circle cx="7" cy="7" r="3" />
  </>
));

export const PauseCircleIcon = icon(() => (
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M10 15V9M14 15V9" />
  </>
));

export const CloseIcon = icon(() => <path d="M18 6 6 18M6 6l12 12" />);

export const SearchIcon = icon(() => (
  <>
    <path d="m21 21-4.34-4.34" />
    <circle cx="11" cy="11" r="8" />
  </>
));

export const ClipboardListIcon = icon(() => (
  <>
    <rect width="8" height="4" x="8" y="2" rx="1" ry="1" />
    <path d="M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2M12 11h4M12 16h4M8 11h.01M8 16h.01" />
  </>
));

export const PinIcon = icon(() => <path d="M12 17v5M9 10.76a2 2 0 0 1-1.11 1.79l-1.78.9A2 2 0 0 0 5 15.24V16a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1v-.76a2 2 0 0 0-1.11-1.79l-1.78-.9A2 2 0 0 1 15 10.76V7a1 1 0 0 1 1-1 2 2 0 0 0 0-4H8a2 2 0 0 0 0 4 1 1 0 0 1 1 1z" />);

export const PinOffIcon = icon(() => <path d="M12 17v5M15 9.34V7a1 1 0 0 1 1-1 2 2 0 0 0 0-4H7.89M2 2l20 20M9 9v1.76a2 2 0 0 1-1.11 1.79l-1.78.9A2 2 0 0 0 5 15.24V16a1 1 0 0 0 1 1h11" />);

export const ExternalLinkIcon = icon(() => <path d="M15 3h6v6M10 14 21 3M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6" />);

export const TrashIcon = icon(() => <path d="M10 11v6M14 11v6M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6M3 6h18M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2" />);

export const PlusIcon = icon(() => <path d="M5 12h14M12 5v14" />);

export const TextIcon = icon(() => <path d="M12 4v16M4 7V5a1 1 0 0 1 1-1h14a1 1 0 0 1 1 1v2M9 20h6" />);

export const LinkIcon = icon(() => <path d="M9 17H7A5 5 0 0 1 7 7h2M15 7h2a5 5 0 1 1 0 10h-2M8 12h8" />);

export const CodeIcon = icon(() => <path d="m18 16 4-4-4-4M6 8l-4 4 4 4M14.5 4l-5 16" />);

export const PaletteIcon = icon(() => (
  <>
    <path d="M12 22a1 1 0 0 1 0-20 10 9 0 0 1 10 9 5 5 0 0 1-5 5h-2.25a1.75 1.75 0 0 0-1.4 2.8l.3.4a1.75 1.75 0 0 1-1.4 2.8z" />
    <circle cx="13.5" cy="6.5" r=".5" fill="currentColor" />
    <circle cx="17.5" cy="10.5" r=".5" fill="currentColor" />
    <circle cx="6.5" cy="12.5" r=".5" fill="currentColor" />
    <circle cx="8.5" cy="7.5" r=".5" fill="currentColor" />
  </>
));

export const ImageIcon = icon(() => (
  <>
    <rect width="18" height="18" x="3" y="3" rx="2" ry="2" />
    <circle cx="9" cy="9" r="2" />
    <path d="m21 15-3.086-3.086a2 2 0 0 0-2.828 0L6 21" />
  </>
));
