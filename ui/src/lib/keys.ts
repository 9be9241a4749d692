import { useEffect, useRef } from "preact/hooks";

export const isMac = typeof navigator !== "undefined" && navigator.userAgent.includes("Mac");
export const modLabel = isMac ? "⌘" : "Ctrl";

export function isModKey(e: KeyboardEvent): boolean {
  return isMac ? e.metaKey : e.ctrlKey;
}

// The key value of a press. WebKitGTK reports Shift+Tab (the X key symbol ISO_Left_Tab) as
// "Unidentified"; its code still names the Tab key.
export function keyOf(e: KeyboardEvent): string {
  return e.key === "Unidentified" && e.code === "Tab" ? "Tab" : e.key;
}

export function isEditableTarget(el: EventTarget | null): boolean {
  if (el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement && el.type !== "checkbox";
}

// A key handler for as long as the component is mounted. Views listen on the document and the
// shell on the window, so a press a view handles (returns true) never reaches the shell.
export function bindKeydown(handler: (e: KeyboardEvent) => boolean | void, global = false): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const target: EventTarget = global ? window : document;
    const listener = (e: Event) => {
      if (e.defaultPrevented) return;
      if (latest.current(e as KeyboardEvent) === true) e.preventDefault();
    };
    target.addEventListener("keydown", listener);
    return () => target.removeEventListener("keydown", listener);
  }, [global]);
}
