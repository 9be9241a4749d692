// Records as the back end writes them. Times are Unix milliseconds.

export type Kind = "text" | "link" | "code" | "color" | "image";

export type ClipFilter = "all" | "pinned" | Kind;

export interface Clip {
  id: number;
  kind: Kind;
  content: string;
  preview: string;
  imagePath: string | null;
  width: number | null;
  height: number | null;
  pinned: boolean;
  createdAt: number;
  lastUsedAt: number;
  useCount: number;
  // True when `content` is only the head of the clip's text, as a list carries it; getClip gives
  // the whole clip.
  partial: boolean;
}

export interface Snippet {
  id: number;
  title: string;
  keyword: string | null;
  content: string;
  createdAt: number;
  updatedAt: number;
  useCount: number;
}

export interface SnippetInput {
  id?: number;
  title: string;
  keyword: string | null;
  content: string;
  [field: string]: unknown;
}

export interface Settings {
  historyLimit: number;
  launchAtLogin: boolean;
  theme: string;
  pasteOnSelect: boolean;
  captureImages: boolean;
}
