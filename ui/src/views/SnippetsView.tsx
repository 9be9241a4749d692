import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { Button, EmptyState, Kbd, PlusIcon, SearchIcon, SparklesIcon, TrashIcon } from "../components";
import { api } from "../lib/api";
import { bindKeydown, isEditableTarget, isModKey, modLabel } from "../lib/keys";
import { indexAfterReply, moveDown, moveUp } from "../lib/selection";
import type { Settings, Snippet, SnippetInput } from "../lib/types";

const noop = () => {};

// The unsaved edit. One made from a saved snippet carries all of its fields, id included;
// one without an id is a new snippet.
type WorkingCopy = SnippetInput;

type Field = "title" | "keyword" | "content";

const emptyForm: WorkingCopy = { title: "", keyword: "", content: "" };

// The same white space that trim() and \s know.
const stripWhitespace = (text: string) => text.replace(/\s+/g, "");

function isDirty(working: WorkingCopy | null, selected: Snippet | undefined): boolean {
  if (!working) return false;
  if (!selected || working.id === undefined) return true;
  return (
    working.title !== selected.title ||
    (working.keyword ?? "") !== (selected.keyword ?? "") ||
    working.content !== selected.content
  );
}

export function SnippetsView({ settings }: { settings: Settings }) {
  const [query, setQuery] = useState("");
  const [list, setList] = useState<Snippet[]>([]);
  const [index, setIndex] = useState(0);
  const [working, setWorking] = useState<WorkingCopy | null>(null);
  const [error, setError] = useState<string | null>(null);
  const search = useRef<HTMLInputElement>(null);
  const title = useRef<HTMLInputElement>(null);
  const rowsBox = useRef<HTMLDivElement>(null);
  // A delete reloads with the query as it stands when the delete answers.
  const currentQuery = useRef(query);
  currentQuery.current = query;

  const selected: Snippet | undefined = list[index];
  const form: WorkingCopy | null = working ?? (selected ? { ...selected, keyword: selected.keyword ?? "" } : null);
  const dirty = isDirty(working, selected);
  const isNew = working !== null && working.id === undefined;
  const paste = settings.pasteOnSelect;

  const applyList = (rows: Snippet[]) => {
    setList(rows);
    setIndex((i) => indexAfterReply(i, rows.length));
  };
  const load = (q: string) => api.listSnippets(q).then(applyList, noop);

  useEffect(() => search.current?.focus(), []);
  useEffect(() => {
    load(query);
  }, [query]);

  useEffect(() => {
    rowsBox.current?.querySelector(`[data-index="${index}"]`)?.scrollIntoView({ block: "nearest" });
  }, [index]);

  const select = (i: number) => {
    setIndex(i);
    setWorking(null);
    setError(null);
  };

  const edit = (field: Field, value: string) => {
    setError(null);
    setWorking({ ...(form ?? emptyForm), [field]: value });
  };

  const newSnippet = () => {
    setWorking({ ...emptyForm });
    setError(null);
    requestAnimationFrame(() => title.current?.focus());
  };

  const save = () => {
    if (!form) return;
    const startedWith = query;
    api
      .saveSnippet(form)
      .then((stored) =>
        api.listSnippets(startedWith).then((rows) => {
          setList(rows);
          const at = rows.findIndex((r) => r.id === stored.id);
          setIndex(at >= 0 ? at : 0);
          setWorking(null);
        }),
      )
      .catch((e) => setError(String(e)));
  };

  const cancel = () => setWorking(null);

  const remove = () => {
    if (!selected) return;
    api.deleteSnippet(selected.id).then(() => {
      setWorking(null);
      load(currentQuery.current);
    }, noop);
  };

  const use = (snippet: Snippet, withPaste: boolean) => api.useSnippet(snippet.id, withPaste).catch(noop);

  bindKeydown((e) => {
    const letter = e.key.toLowerCase();
    if (isModKey(e) && letter === "s") {
      if (dirty) save();
      return true;
    }
    if (isModKey(e) && letter === "n") {
      newSnippet();
      return true;
    }
    if (e.key === "Escape" && working) {
      cancel();
      return true;
    }
    if (isEditableTarget(e.target) && e.target !== search.current) return false;
    switch (e.key) {
      case "ArrowDown":
        select(moveDown(index, list.length));
        return true;
      case "ArrowUp":
        select(moveUp(index));
        return true;
      case "Enter":
        if (selected && !working) use(selected, paste && !e.shiftKey);
        return true;
    }
    return false;
  });

  // White space never reaches the keyword; the field is put right at once, caret kept in place,
  // since the stored text may not change and then nothing would re-render it.
  const onKeywordInput = (e: JSX.TargetedEvent<HTMLInputElement>) => {
    const el = e.currentTarget;
    const raw = el.value;
    const clean = stripWhitespace(raw);
    if (clean !== raw) {
      const caret = stripWhitespace(raw.slice(0, el.selectionStart ?? raw.length)).length;
      el.value = clean;
      el.setSelectionRange(caret, caret);
    }
    edit("keyword", clean);
  };

  return (
    <div class="h-full flex">
      <div class="w-[38%] min-w-[260px] flex flex-col border-r border-line">
        <div class="flex gap-2 px-3 pt-3 pb-1">
          <label class="flex-1 min-w-0 h-9 flex items-center gap-2 px-3 rounded-[10px] border border-line focus-within:border-brand-500 bg-surface">
            <SearchIcon size={15} strokeWidth={1.75} class="shrink-0 text-muted" />
            <input
              ref={search}
              value={query}
              onInput={(e) => {
                setQuery(e.currentTarget.value);
                select(0);
              }}
              spellcheck={false}
              placeholder="Search snippets…"
              class="flex-1 min-w-0 h-full bg-transparent outline-none placeholder:text-muted"
            />
          </label>
          <Button variant="primary" className="h-9 px-2.5" title={`New snippet (${modLabel}+N)`} onClick={newSnippet}>
            <PlusIcon size={16} />
          </Button>
        </div>
        {/* The list starts 4 px higher and pads its top by as much, so that a row's focus ring fits
            inside the scrolling box. */}
        <div ref={rowsBox} class="flex-1 min-h-0 overflow-y-auto pt-1 pb-2">
          {isNew && (
            <div class="mx-2 h-12 px-3 flex items-center rounded-[10px] bg-brand-500/12 text-brand-500 font-medium">
              New snippet
            </div>
          )}
          {list.map((snippet, i) => (
            <SnippetRow
              key={snippet.id}
              snippet={snippet}
              position={i}
              selected={i === index && !isNew}
              onSelect={() => select(i)}
              onUse={() => use(snippet, paste)}
            />
          ))}
        </div>
      </div>
      <section class="flex-1 min-w-0 flex flex-col bg-surface">
        {form ? (
          <>
            <div class="flex gap-2 p-3 border-b border-line">
              <input
                ref={title}
                value={form.title}
                onInput={(e) => edit("title", e.currentTarget.value)}
                placeholder="Title"
                class="flex-1 min-w-0 h-9 px-3 rounded-[10px] border border-line focus:border-brand-500 bg-bg font-semibold outline-none"
              />
              <input
                value={form.keyword ?? ""}
                onInput={onKeywordInput}
                spellcheck={false}
                placeholder=";keyword"
                class="w-32 h-9 px-3 rounded-[10px] border border-line focus:border-brand-500 bg-bg font-mono text-[12px] outline-none"
              />
            </div>
            <textarea
              value={form.content}
              onInput={(e) => edit("content", e.currentTarget.value)}
              spellcheck={false}
              placeholder="Snippet content…"
              class="flex-1 min-h-0 resize-none bg-transparent p-4 font-mono text-[12.5px] leading-relaxed outline-none placeholder:text-muted"
            />
            <div class="flex items-center gap-1 px-3 py-2.5 border-t border-line">
              {dirty ? (
                <>
                  <Button variant="primary" onClick={save}>
                    Save <Kbd>{modLabel} S</Kbd>
                  </Button>
                  <Button onClick={cancel}>Cancel</Button>
                </>
              ) : (
                <Button variant="primary" onClick={() => selected && use(selected, paste)}>
                  {paste ? "Paste" : "Copy"} <Kbd>⏎</Kbd>
                </Button>
              )}
              {error !== null && <span class="ml-1 min-w-0 truncate text-[12px] text-danger">{error}</span>}
              <div class="flex-1" />
              {selected && !isNew && (
                <Button variant="danger" title="Delete snippet" onClick={remove}>
                  <TrashIcon size={14} />
                </Button>
              )}
            </div>
          </>
        ) : (
          <EmptyState
            icon={<SparklesIcon size={20} />}
            title={query ? "No matching snippets" : "No snippets yet"}
            hint={
              query ? (
                "Try another search."
              ) : (
                <>
                  Save text you type often — signatures, replies, code. Press <Kbd>{modLabel}</Kbd> <Kbd>N</Kbd> to
                  create one.
                </>
              )
            }
          />
        )}
      </section>
    </div>
  );
}

function SnippetRow({
  snippet,
  position,
  selected,
  onSelect,
  onUse,
}: {
  snippet: Snippet;
  position: number;
  selected: boolean;
  onSelect: () => void;
  onUse: () => void;
}) {
  return (
    <button
      type="button"
      data-index={position}
      onClick={onSelect}
      onDblClick={onUse}
      class={`relative mx-2 scroll-my-1 w-[calc(100%-16px)] h-12 px-3 flex flex-col justify-center rounded-[10px] text-left transition-colors duration-100 ${
        selected ? "bg-brand-500/12" : "hover:bg-surface-2"
      }`}
    >
      {selected && <span class="absolute left-0 top-3 bottom-3 w-0.5 rounded-full bg-brand-500" />}
      <span class="w-full flex items-center gap-2">
        <span class="min-w-0 truncate font-medium">{snippet.title}</span>
        {snippet.keyword && <span class="kbd font-mono shrink-0">{snippet.keyword}</span>}
      </span>
      <span class="w-full min-h-[1.5em] truncate text-[11.5px] text-muted">{snippet.content.split("\n")[0]}</span>
    </button>
  );
}
