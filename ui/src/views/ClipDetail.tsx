import {
  Button,
  ExternalLinkIcon,
  ImageThumb,
  Kbd,
  PinIcon,
  PinOffIcon,
  TrashIcon,
  countWords,
  formatDateTime,
  kindMeta,
} from "../components";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { api, openUrl } from "../lib/api";
import { parseColor } from "../lib/color";
import { modLabel } from "../lib/keys";
import { drawPieces } from "../lib/piecedText";
import { PIECE_LENGTH } from "../lib/textPieces";
import type { Clip } from "../lib/types";

const grouped = new Intl.NumberFormat("en");

// The selected clip with its whole content: at once when the list carried all of it, otherwise
// once the back end has sent it (nothing until then). The row's own fields (pinned, use count)
// stay those of the latest list.
function useWholeClip(clip: Clip): Clip | undefined {
  const [whole, setWhole] = useState<Clip | undefined>(undefined);
  // The effect keeps only the id: a row of the list it captured would stay alive with its text
  // for as long as the same clip stays selected, through any number of newer lists.
  const { id, partial } = clip;
  useEffect(() => {
    setWhole(undefined);
    if (!partial) return;
    let wanted = true;
    api.getClip(id).then(
      (c) => wanted && setWhole(c),
      () => {},
    );
    return () => {
      wanted = false;
    };
  }, [id, partial]);
  if (!partial) return clip;
  return whole?.id === id ? { ...clip, content: whole.content, partial: false } : undefined;
}

export function ClipDetail({
  clip,
  pasteOnSelect,
  onUse,
  onPin,
  onDelete,
}: {
  clip: Clip;
  pasteOnSelect: boolean;
  onUse: (paste: boolean) => void;
  onPin: () => void;
  onDelete: () => void;
}) {
  const whole = useWholeClip(clip);
  // Counted once a text: the view renders the detail again at every list reply.
  const content = whole?.content;
  const size = useMemo(
    () =>
      content === undefined
        ? ""
        : `${grouped.format(content.length)} chars · ${grouped.format(countWords(content))} words`,
    [content],
  );
  const preview = useTopForEachClip(clip.id);
  return (
    <div class="h-full flex flex-col">
      <div ref={preview} class="flex-1 min-h-0 overflow-auto p-4">
        {whole ? <ClipPreview clip={whole} /> : <TextPreview clip={clip} />}
      </div>
      <dl class="grid grid-cols-[auto_minmax(0,1fr)] gap-x-4 gap-y-1.5 py-3 px-4 border-t border-line text-[11.5px]">
        <FactRow label="Type" value={kindMeta[clip.kind].label} />
        {clip.kind === "image" ? (
          <FactRow label="Dimensions" value={`${clip.width} × ${clip.height}`} />
        ) : (
          <FactRow label="Size" value={size} />
        )}
        <FactRow label="Copied" value={formatDateTime(clip.createdAt)} />
        <FactRow label="Used" value={clip.useCount === 1 ? "once" : `${clip.useCount} times`} />
      </dl>
      <div class="flex items-center gap-1 py-2.5 px-3 border-t border-line">
        <Button variant="primary" onClick={() => onUse(pasteOnSelect)}>
          {pasteOnSelect ? "Paste" : "Copy"}
          <Kbd>⏎</Kbd>
        </Button>
        <Button onClick={onPin}>
          {clip.pinned ? <PinOffIcon size={14} /> : <PinIcon size={14} />}
          {clip.pinned ? "Unpin" : "Pin"}
          <Kbd>{modLabel} P</Kbd>
        </Button>
        <div class="flex-1" />
        <Button variant="danger" title="Delete (Del)" onClick={onDelete}>
          <TrashIcon size={14} />
        </Button>
      </div>
    </div>
  );
}

export function FactRow({ label, value }: { label: string; value: string }) {
  return (
    <>
      <dt class="text-muted whitespace-nowrap">{label}</dt>
      <dd class="font-medium truncate">{value}</dd>
    </>
  );
}

export function ClipPreview({ clip }: { clip: Clip }) {
  switch (clip.kind) {
    case "image":
      return (
        <div class="h-full rounded-[10px] p-3 flex items-center justify-center checkerboard">
          <ImageThumb id={clip.id} className="max-w-full max-h-full object-contain rounded-md shadow-sm" />
        </div>
      );
    case "color":
      return <ColorPreview value={clip.content.trim()} />;
    case "link":
      return (
        <div>
          <TextPreview clip={clip} />
          <Button className="mt-3 -ml-1 text-brand-500" onClick={() => openUrl(linkAddress(clip.content)).catch(() => {})}>
            <ExternalLinkIcon size={14} />
            Open in browser
          </Button>
        </div>
      );
    default:
      return <TextPreview clip={clip} />;
  }
}

export function linkAddress(content: string): string {
  const trimmed = content.trim();
  return /^https?:\/\//i.test(trimmed) ? trimmed : "https://" + trimmed;
}

export function TextPreview({ clip }: { clip: Clip }) {
  const look =
    clip.kind === "code"
      ? "font-mono text-[12px] leading-[1.6]"
      : `font-sans text-[13px] leading-relaxed ${clip.kind === "link" ? "text-brand-500" : ""}`;
  const lineHeight = clip.kind === "code" ? 19.2 : 21;
  const pieced = clip.content.length > PIECE_LENGTH;
  const pre = usePieces(pieced ? clip.content : null, lineHeight);
  return (
    <pre key={pieced ? "pieces" : "whole"} ref={pre} class={`whitespace-pre-wrap break-words select-text ${look}`}>
      {pieced ? null : clip.content}
    </pre>
  );
}

// The effects below are made outside the components on purpose: an effect keeps the closure of
// the render that ran it for as long as its inputs stay the same, and a closure made inside a
// component holds everything that the component's other closures use, the clip's text of that
// render included, so a list that newer ones replaced would stay alive.

// The preview's box, scrolled to its top whenever another clip is shown.
function useTopForEachClip(id: number) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (box.current) box.current.scrollTop = 0;
  }, [id]);
  return box;
}

// The element that `text` is drawn into in pieces (none: the element's own children); drawn once a
// text, as the view renders the detail again at every pointer move and list reply.
function usePieces(text: string | null, lineHeight: number) {
  const pre = useRef<HTMLPreElement>(null);
  useLayoutEffect(() => {
    const el = pre.current;
    if (text === null || !el) return;
    return drawPieces(el, text, lineHeight);
  }, [text, lineHeight]);
  return pre;
}

export function ColorPreview({ value }: { value: string }) {
  const forms = parseColor(value);
  return (
    <div class="flex flex-col gap-3">
      <div class="w-full h-36 rounded-[14px] ring-1 ring-inset ring-black/10 dark:ring-white/10" style={{ background: value }} />
      <div class="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 font-mono text-[12px] select-text" data-color-forms>
        <span class="text-muted">Value</span>
        <span class="break-all">{value}</span>
        {forms && (
          <>
            <span class="text-muted">HEX</span>
            <span>{forms.hex}</span>
            <span class="text-muted">RGB</span>
            <span>{forms.rgb}</span>
          </>
        )}
      </div>
    </div>
  );
}
