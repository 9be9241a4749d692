// A small history with one clip of each kind, newest first, as the back end would list it.
export function sampleClips(now = Date.now()) {
  const clip = (id, kind, content, extra = {}) => ({
    id,
    kind,
    content,
    preview: content.split("\n").find((l) => l.trim())?.trim().slice(0, 120) ?? "",
    imagePath: null,
    width: null,
    height: null,
    pinned: false,
    createdAt: now - id * 600_000,
    lastUsedAt: now - id * 600_000,
    useCount: 0,
    ...extra,
  });
  return [
    clip(1, "text", "Meeting moved to Thursday, 3 pm — room 4B.", { pinned: true, useCount: 1 }),
    clip(2, "link", "https://example.com/docs/getting-started?ref=clipboard"),
    clip(3, "code", 'function greet(name) {\n  return `Hello, ${name}!`;\n}\n\nconsole.log(greet("world"));', { useCount: 3 }),
    clip(4, "color", "#7c5cff"),
    clip(5, "image", "", { preview: "Image 120 × 80", imagePath: "/x.png", width: 120, height: 80 }),
    clip(6, "text", "The quick brown fox jumps over the lazy dog.\nSecond line of a longer note that wraps around."),
    clip(7, "color", "rgb(16, 185, 129)"),
  ];
}

// Four snippets in the order the back end lists them (most used first, then newest).
export function sampleSnippets(now = Date.now()) {
  const snippet = (id, title, keyword, content, useCount) => ({
    id,
    title,
    keyword,
    content,
    createdAt: now - id * 3_600_000,
    updatedAt: now - id * 3_600_000,
    useCount,
  });
  return [
    snippet(1, "Email signature", ";sig", "Best regards,\nAlex Morgan\nVellorin Labs", 5),
    snippet(2, "Meeting follow-up", ";fu", "Thanks for the call today. As promised, here are the notes.", 2),
    snippet(3, "Console log", "", "console.log(JSON.stringify(value, null, 2));", 1),
    snippet(4, "Address", ";addr", "\n12 Harbour Street\nPort Ellis", 0),
  ];
}
