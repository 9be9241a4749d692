import { useEffect, useState } from "preact/hooks";
import { holdClipImage, loadClipImage } from "../lib/images";
import type { Kind } from "../lib/types";
import { CodeIcon, ImageIcon, LinkIcon, PaletteIcon, TextIcon, type Icon } from "./icons";

export const kindMeta: Record<Kind, { label: string; icon: Icon; color: string }> = {
  text: { label: "Text", icon: TextIcon, color: "--kind-text" },
  link: { label: "Link", icon: LinkIcon, color: "--kind-link" },
  code: { label: "Code", icon: CodeIcon, color: "--kind-code" },
  color: { label: "Color", icon: PaletteIcon, color: "--kind-color" },
  image: { label: "Image", icon: ImageIcon, color: "--kind-image" },
};

export function KindBadge({ kind, swatch }: { kind: Kind; swatch?: string }) {
  if (kind === "color" && swatch) {
    return <div class="size-7 shrink-0 rounded-lg ring-1 ring-inset ring-black/10 dark:ring-white/15" style={{ background: swatch }} />;
  }
  const meta = kindMeta[kind];
  const colour = `var(${meta.color})`;
  return (
    <div
      class="size-7 shrink-0 rounded-lg grid place-items-center"
      style={{ color: colour, background: `color-mix(in srgb, ${colour} 14%, transparent)` }}
    >
      <meta.icon size={15} strokeWidth={1.75} />
    </div>
  );
}

// Keeps the picture it shows until the next one is ready, so moving between image clips
// does not flash an empty box; the picture asked for and the one on show are both held.
export function ImageThumb({ id, className = "", alt = "" }: { id: number; className?: string; alt?: string }) {
  const [shown, setShown] = useState<{ id: number; url: string } | null>(null);
  useEffect(() => {
    let current = true;
    const request = loadClipImage(id);
    const release = holdClipImage(id);
    request.then(
      (url) => current && setShown({ id, url }),
      () => current && setShown(null),
    );
    return () => {
      current = false;
      release();
    };
  }, [id]);
  const shownId = shown?.id;
  useEffect(() => (shownId === undefined ? undefined : holdClipImage(shownId)), [shownId]);
  return shown ? <img src={shown.url} alt={alt} draggable={false} class={className} /> : <div class={className} />;
}
