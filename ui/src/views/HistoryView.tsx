import { useEffect, useRef, useState } from "preact/hooks";
import {
  ClipboardListIcon,
  EmptyState,
  ImageThumb,
  Kbd,
  KindBadge,
  PinIcon,
  SearchIcon,
  formatRelativeTime,
} from "../components";
import { api } from "../lib/api";
import { deferRelease, events } from "../lib/events";
import { tellReady } from "../lib/host";
import { bindKeydown, isModKey, keyOf, modLabel } from "../lib/keys";
import { pointerMoves } from "../lib/pointerMoves";
import { repeatedMoves } from "../lib/repeatedMoves";
import { ROW_HEIGHT, type RowsInView, rowWindow, rowsInView, scrollTopShowing } from "../lib/rowWindow";
import { cycleFilter, filterOptions, indexAfterReply, moveDown, moveUp } from "../lib/selection";
import type { Clip, ClipFilter, Settings } from "../lib/types";
import { ClipDetail } from "./ClipDetail";

const noop = () => {};

export function HistoryView({ settings }: { settings: Settings }) {
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<ClipFilter>("all");
  const [rows, setRows] = useState<Clip[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [index, setIndex] = useState(0);
  const search = useRef<HTMLInputElement>(null);
  // While an arrow is held the keyboard focus waits beside the search box, inside its frame: each
  // key that reaches a focused text field costs the engine's editing some 10 ms of processor, which
  // a repeating key turns into a queue. The box has the focus back when the key is let go.
  const parking = useRef<HTMLSpanElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // Only a movement of the pointer selects the row under it, not rows passing under it.
  const [pointer] = useState(pointerMoves);
  // The rows in the list's view; a scroll within a row changes nothing and renders nothing.
  const [inView, setInView] = useState<RowsInView>({ from: 0, to: 0 });
  const follow = () => {
    const el = list.current;
    if (!el) return;
    const next = rowsInView(el.scrollTop, el.clientHeight);
    setInView((rows) => (rows.from === next.from && rows.to === next.to ? rows : next));
  };
  // While the window is hidden the changes are only noted: the list is asked for once, when the
  // window is shown again, instead of at every copy made in another program.
  const reloadDue = useRef(false);
  const current = useRef({ query, filter });
  current.current = { query, filter };

  const selected: Clip | undefined = rows[index];
  // A held arrow moves the selection a few times a second, by as many rows as it repeated meanwhile.
  const rowCount = useRef(0);
  rowCount.current = rows.length;
  const [moves] = useState(() =>
    repeatedMoves((steps) =>
      setIndex((i) => steps.reduce((at, step) => (step > 0 ? moveDown(at, rowCount.current) : moveUp(at)), i)),
    ),
  );
  useEffect(() => () => moves.cancel(), []);
  useEffect(() => {
    const back = (e: KeyboardEvent) => {
      const key = keyOf(e);
      if (key !== "ArrowDown" && key !== "ArrowUp") return;
      moves.flush();
      if (document.activeElement === parking.current) search.current?.focus();
    };
    document.addEventListener("keyup", back);
    return () => document.removeEventListener("keyup", back);
  }, []);
  // Only the rows in and near the view are made; blocks of the rows' height stand for the
  // others, so the scroll bar and the rows' places stay those of the whole list.
  const { first, last } = rowWindow(rows.length, inView);
  const paste = settings.pasteOnSelect;

  // The window is first shown once the first list has come, answered or failed.
  const told = useRef(false);
  const settled = () => {
    if (told.current) return;
    told.current = true;
    tellReady();
  };
  const load = (q: string, f: ClipFilter) =>
    api
      .listClips(q, f)
      .then((clips) => {
        setRows(clips);
        setLoaded(true);
        setIndex((i) => indexAfterReply(i, clips.length));
      }, noop)
      .then(settled);

  const changeQuery = (q: string) => {
    setQuery(q);
    setIndex(0);
  };
  // A click on the chip already active changes nothing, the selection included.
  const changeFilter = (f: ClipFilter) => {
    if (f === filter) return;
    setFilter(f);
    setIndex(0);
  };

  useEffect(() => search.current?.focus(), []);
  useEffect(() => pointer.follow(document), []);

  // Typing restarts the wait, so a burst of keys sends one request.
  useEffect(() => {
    const timer = setTimeout(() => load(query, filter), 60);
    return () => clearTimeout(timer);
  }, [query, filter]);

  useEffect(
    () =>
      deferRelease(
        events.onClipsChanged(() => {
          if (document.visibilityState === "hidden") reloadDue.current = true;
          else load(query, filter);
        }),
      ),
    [query, filter],
  );

  useEffect(
    () =>
      deferRelease(
        events.onWindowShown(() => {
          // A search or filter that the reset changes brings its own load 60 ms later.
          const { query: shownQuery, filter: shownFilter } = current.current;
          if (reloadDue.current && shownQuery === "" && shownFilter === "all") load("", "all");
          reloadDue.current = false;
          setQuery("");
          setFilter("all");
          setIndex(0);
          pointer.forget();
          search.current?.focus();
        }),
      ),
    [],
  );

  useEffect(() => {
    const el = list.current;
    if (!el) return;
    const top = scrollTopShowing(index, el.scrollTop, el.clientHeight);
    if (top !== el.scrollTop) el.scrollTop = top;
    follow();
  }, [index]);

  useEffect(() => {
    const el = list.current;
    if (!el) return;
    follow();
    const resized = new ResizeObserver(follow);
    resized.observe(el);
    return () => resized.disconnect();
  }, []);

  const use = (clip: Clip, withPaste: boolean) => api.useClip(clip.id, withPaste).catch(noop);

  bindKeydown((e) => {
    const input = search.current;
    const inSearch = input !== null && document.activeElement === input;
    switch (keyOf(e)) {
      case "ArrowDown":
        if (e.repeat && inSearch) parking.current?.focus();
        moves.move(1, e.repeat);
        return true;
      case "ArrowUp":
        if (e.repeat && inSearch) parking.current?.focus();
        moves.move(-1, e.repeat);
        return true;
      case "Tab":
        changeFilter(cycleFilter(filter, e.shiftKey ? -1 : 1));
        return true;
      case "Enter":
        if (selected) use(selected, paste && !e.shiftKey);
        return true;
      case "Escape":
        if (query === "") return false;
        changeQuery("");
        return true;
      case "Delete": {
        const caretAtEnd =
          input !== null && input.selectionStart === input.value.length && input.selectionEnd === input.value.length;
        if (!selected || (inSearch && !caretAtEnd)) return false;
        api.deleteClip(selected.id).catch(noop);
        return true;
      }
    }
    if (isModKey(e) && e.key.toLowerCase() === "p") {
      if (!selected) return false;
      api.togglePin(selected.id).catch(noop);
      return true;
    }
    // Typing anywhere in the view goes to the search box; focusing it during keydown lets the
    // character land there.
    if ([...e.key].length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && !inSearch) input?.focus();
    return false;
  });

  const narrowed = query !== "" || filter !== "all";

  return (
    <div class="h-full flex">
      <div class="w-[46%] min-w-[300px] flex flex-col border-r border-line">
        <div class="flex flex-col gap-2.5 px-3 pt-3 pb-2">
          <label class="h-9 flex items-center gap-2 px-3 rounded-[10px] border border-line focus-within:border-brand-500 bg-surface">
            <span ref={parking} tabIndex={-1} class="shrink-0 flex outline-none">
              <SearchIcon size={15} strokeWidth={1.75} class="text-muted" />
            </span>
            <input
              ref={search}
              value={query}
              onInput={(e) => changeQuery(e.currentTarget.value)}
              spellcheck={false}
              placeholder="Search your clipboard…"
              class="flex-1 min-w-0 h-full bg-transparent text-[13px] outline-none placeholder:text-muted"
            />
          </label>
          <div class="flex gap-1 overflow-x-auto no-scrollbar">
            {filterOptions.map((o) => (
              <button
                type="button"
                key={o.value}
                onClick={() => changeFilter(o.value)}
                class={`h-6 shrink-0 px-2.5 rounded-full text-[11.5px] font-medium transition-colors ${
                  o.value === filter ? "bg-brand-500 text-white" : "bg-surface-2 text-muted hover:text-fg"
                }`}
              >
                {o.label}
              </button>
            ))}
          </div>
        </div>
        <div ref={list} onScroll={follow} class="flex-1 min-h-0 overflow-y-auto pb-2">
          {loaded && rows.length === 0 ? (
            <EmptyState
              icon={<ClipboardListIcon size={20} />}
              title={narrowed ? "No matching clips" : "Your history is empty"}
              hint={narrowed ? "Try another search or filter." : "Copy anything — it will show up here."}
            />
          ) : (
            <>
              <RowSpace rows={first} />
              {rows.slice(first, last).map((clip, offset) => {
                const i = first + offset;
                return (
                  <ClipRow
                    key={clip.id}
                    clip={clip}
                    position={i}
                    selected={i === index}
                    onPoint={(e) => pointer.moved(e) && i !== index && setIndex(i)}
                    onUse={() => use(clip, paste)}
                  />
                );
              })}
              <RowSpace rows={rows.length - last} />
            </>
          )}
        </div>
        <footer class="h-8 shrink-0 flex items-center gap-3 px-3 border-t border-line text-[11px] text-muted">
          <span class="flex items-center gap-1">
            <Kbd>↑</Kbd>
            <Kbd>↓</Kbd>
            Navigate
          </span>
          <span class="flex items-center gap-1">
            <Kbd>⇧⏎</Kbd>
            Copy only
          </span>
          <span class="flex items-center gap-1">
            <Kbd>Tab</Kbd>
            Filter
          </span>
          <span class="ml-auto tabular-nums">{rows.length} items</span>
        </footer>
      </div>
      <section class="flex-1 min-w-0 bg-surface">
        {selected ? (
          <ClipDetail
            clip={selected}
            pasteOnSelect={paste}
            onUse={(p) => use(selected, p)}
            onPin={() => api.togglePin(selected.id).catch(noop)}
            onDelete={() => api.deleteClip(selected.id).catch(noop)}
          />
        ) : (
          <EmptyState
            icon={<ClipboardListIcon size={20} />}
            title="Nothing selected"
            hint={
              <>
                Press <Kbd>{modLabel}</Kbd> <Kbd>⇧</Kbd> <Kbd>V</Kbd> anywhere to open Vellorin.
              </>
            }
          />
        )}
      </section>
    </div>
  );
}

function ClipRow({
  clip,
  position,
  selected,
  onPoint,
  onUse,
}: {
  clip: Clip;
  position: number;
  selected: boolean;
  onPoint: (e: MouseEvent) => void;
  onUse: () => void;
}) {
  return (
    <div
      data-index={position}
      onMouseMove={onPoint}
      onDblClick={onUse}
      class={`relative mx-2 h-11 px-2 flex items-center gap-2.5 rounded-[10px] transition-colors duration-100 ${
        selected ? "bg-brand-500/12" : ""
      }`}
    >
      {selected && <span class="absolute left-0 top-3 bottom-3 w-0.5 rounded-full bg-brand-500" />}
      {clip.kind === "image" ? (
        <ImageThumb id={clip.id} className="size-7 shrink-0 rounded-lg object-cover bg-surface-2" />
      ) : (
        <KindBadge kind={clip.kind} swatch={clip.kind === "color" ? clip.content.trim() : undefined} />
      )}
      <span class={`flex-1 min-w-0 truncate ${clip.kind === "code" ? "font-mono text-[12px]" : ""}`}>{clip.preview}</span>
      {clip.pinned && <PinIcon size={12} strokeWidth={2} class="shrink-0 text-brand-500" />}
      <span class="shrink-0 text-[11px] text-muted tabular-nums">{formatRelativeTime(clip.lastUsedAt)}</span>
    </div>
  );
}

// The place of `rows` rows that are not made.
function RowSpace({ rows }: { rows: number }) {
  return rows > 0 ? <div style={{ height: `${rows * ROW_HEIGHT}px` }} /> : null;
}
