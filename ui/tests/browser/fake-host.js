// A fake back end behind window.__VELLORIN_HOST__: it answers the commands from a small
// in-page store, records every call, and lets the test send events or make commands fail.
(() => {
  const setup = window.__FAKE_SETUP__ || {};
  const defaults = {
    historyLimit: 500,
    launchAtLogin: false,
    theme: "system",
    pasteOnSelect: true,
    captureImages: true,
  };
  // A 120 x 80 gradient PNG for every image clip.
  const png = Uint8Array.from(
    atob(
      "iVBORw0KGgoAAAANSUhEUgAAAHgAAABQCAYAAADSm7GJAAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAAdTAAAOpgAAA6mAAAF3CculE8AAAABmJLR0QA/wD/AP+gvaeTAAABCElEQVR42u3awQnDMBAAQYXcL/1/02W+vlRhDMtMBQaxvkPo9ft+9pA1176f/gZuNOuA0xQcN3sccJmC42Z3nv4GbqTgOFt0nILjbNFxCo4zg+MUHKfgOAXHzWWLTnNVGecXHWfJilNwnILjbNFxCo4zg+MUHKfgOAXH2aLj3EXHmcFxZnCcguMccJx30XEKjrNkxSk4TsFxCo6bPa4qyxQcZwbHKThOwXEKjnMXHafgOAccZ8mKU3CcV5Vx3kXHmcFxZnCcguMUHKfgOFt0nILjzOA4BccpOM5ddJwtOs4vOs6SFafgOAXHKTjOu+g4BceZwXEKjnNVGafgOFt0nILjbNFxCo77A+XhlRTcignqAAAAJXRFWHRkYXRlOmNyZWF0ZQAyMDI2LTEyLTE1VDE5OjM2OjM5KzAwOjAwBzCoeAAAACV0RVh0ZGF0ZTptb2RpZnkAMjAyNi0xMi0xNVQxOTozNjozOSswMDowMHZtEMQAAAAASUVORK5CYII=",
    ),
    (c) => c.charCodeAt(0),
  );

  const fake = {
    calls: [],
    clips: setup.clips || [],
    snippets: setup.snippets || [],
    nextSnippetId: 1 + Math.max(0, ...(setup.snippets || []).map((s) => s.id)),
    settings: { ...defaults, ...(setup.settings || {}) },
    paused: !!setup.paused,
    fail: setup.fail || {}, // command -> error text
    brokenImages: setup.brokenImages || [], // ids whose picture cannot be read
    headLength: 4096, // the most content a listed clip carries, as the back end's bound
    hold: {}, // command -> array of pending resolvers, when the test holds replies
    holding: new Set(setup.hold || []),
    listeners: new Map(), // id -> {event, handler}
    nextId: 1,
    emit(event, payload) {
      for (const [id, l] of [...this.listeners]) if (l.event === event) l.handler({ event, id, payload });
    },
    release(command) {
      const waiting = this.hold[command] || [];
      this.hold[command] = [];
      waiting.forEach((go) => go());
    },
    answer(command, args) {
      const clips = this.clips;
      switch (command) {
        case "list_clips": {
          const q = args.query.trim().toLowerCase();
          return clips
            .filter((c) => !q || c.content.toLowerCase().includes(q))
            .filter((c) => args.filter === "all" || (args.filter === "pinned" ? c.pinned : c.kind === args.filter))
            .slice(0, args.limit)
            .map((c) =>
              c.content.length > this.headLength
                ? { ...c, content: c.content.slice(0, this.headLength), partial: true }
                : { ...c, partial: false },
            );
        }
        case "get_clip": {
          const c = clips.find((c) => c.id === args.id);
          if (!c) throw "Clip not found";
          return { ...c, partial: false };
        }
        case "get_clip_image": {
          const c = clips.find((c) => c.id === args.id);
          if (!c) throw "Clip not found";
          if (c.kind !== "image" || this.brokenImages.includes(c.id)) throw "Clip has no image";
          return png.slice();
        }
        case "get_settings":
          return { ...this.settings };
        case "save_settings":
          this.settings = {
            ...args.settings,
            historyLimit: Math.min(10000, Math.max(50, args.settings.historyLimit)),
          };
          return { ...this.settings };
        case "get_paused":
          return this.paused;
        // Like the back end, the changing commands announce the change before they answer.
        case "toggle_pin": {
          const c = clips.find((c) => c.id === args.id);
          if (!c) throw "Clip not found";
          c.pinned = !c.pinned;
          this.emit("clips://changed", null);
          return c.pinned;
        }
        case "delete_clip": {
          this.clips = clips.filter((c) => c.id !== args.id);
          this.emit("clips://changed", null);
          return null;
        }
        case "use_clip": {
          if (!clips.some((c) => c.id === args.id)) throw "Clip not found";
          this.emit("clips://changed", null);
          return null;
        }
        case "clear_history": {
          this.clips = clips.filter((c) => c.pinned);
          this.emit("clips://changed", null);
          return null;
        }
        // Snippets: matched on title, keyword and content, most used first, then newest.
        case "list_snippets": {
          const q = args.query.trim().toLowerCase();
          return this.snippets
            .filter((s) => !q || [s.title, s.keyword, s.content].some((t) => t.toLowerCase().includes(q)))
            .sort((a, b) => b.useCount - a.useCount || b.updatedAt - a.updatedAt)
            .map((s) => ({ ...s }));
        }
        case "save_snippet": {
          const { id, title, keyword, content } = args.input;
          if (!title.trim() || content === "") throw "A snippet needs a title and some content";
          const now = Date.now();
          if (id !== undefined && id !== null) {
            const s = this.snippets.find((s) => s.id === id);
            if (!s) throw "Query returned no rows";
            Object.assign(s, { title, keyword, content, updatedAt: now });
            return { ...s };
          }
          const s = { id: this.nextSnippetId++, title, keyword, content, createdAt: now, updatedAt: now, useCount: 0 };
          this.snippets.push(s);
          return { ...s };
        }
        case "delete_snippet":
          this.snippets = this.snippets.filter((s) => s.id !== args.id);
          return null;
        case "use_snippet": {
          const s = this.snippets.find((s) => s.id === args.id);
          if (!s) throw "Snippet not found";
          s.useCount++;
          return null;
        }
        case "host:event.listen":
        case "host:event.unlisten":
          return null;
        default:
          return null;
      }
    },
  };
  window.__fake = fake;

  window.__VELLORIN_HOST__ = {
    invoke(command, args = {}) {
      fake.calls.push({ command, args: structuredClone(args) });
      const reply = () =>
        new Promise((resolve, reject) => {
          if (fake.fail[command] !== undefined) return reject(fake.fail[command]);
          try {
            resolve(fake.answer(command, args));
          } catch (e) {
            reject(e);
          }
        });
      if (fake.holding.has(command)) {
        return new Promise((resolve, reject) => {
          (fake.hold[command] ||= []).push(() => reply().then(resolve, reject));
        });
      }
      return reply();
    },
    listen(event, handler) {
      const id = fake.nextId++;
      fake.calls.push({ command: "listen", args: { event, id } });
      fake.listeners.set(id, { event, handler });
      return Promise.resolve(id);
    },
    unlisten(event, id) {
      fake.calls.push({ command: "unlisten", args: { event, id } });
      fake.listeners.delete(id);
      return Promise.resolve();
    },
    ready() {
      fake.calls.push({ command: "ready", args: {} });
    },
  };
})();
