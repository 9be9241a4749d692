// The host's page runtime on a small stand-in DOM: invoke and its replies, listen and unlisten,
// the drag-region rules, the link-click rule and the word that the page stands complete. Run with
// `node --test`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(new URL('../../src/backends/linux/page_runtime.js', import.meta.url), 'utf8');

class Element {
  constructor(tagName, attributes = {}, parent = null) {
    this.tagName = tagName.toUpperCase();
    this.attributes = attributes;
    this.parentElement = parent;
    this.isContentEditable = attributes.contenteditable === 'true';
  }
  hasAttribute(name) {
    return Object.hasOwn(this.attributes, name);
  }
  getAttribute(name) {
    return this.hasAttribute(name) ? this.attributes[name] : null;
  }
  closest(selector) {
    for (let el = this; el; el = el.parentElement) if (el.tagName === selector.toUpperCase()) return el;
    return null;
  }
  get href() {
    return this.attributes.href ?? '';
  }
  get target() {
    return this.attributes.target ?? '';
  }
}

// A clock of the test's own: timers fire only when `advance` moves it past them.
function fakeClock() {
  let now = 0;
  let timers = [];
  return {
    performance: { now: () => now },
    setTimeout: (fn, ms = 0) => timers.push({ at: now + ms, fn }),
    // A message posted on one port reaches the other; soon is enough here.
    MessageChannel: class {
      constructor() {
        this.port1 = { onmessage: null, close() {} };
        this.port2 = { postMessage: () => queueMicrotask(() => this.port1.onmessage?.({})) };
      }
    },
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        await settle();
        const due = timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        timers = timers.filter((t) => t !== due);
        now = due.at;
        due.fn();
      }
      now = end;
      await settle();
    },
  };
}

// Loads the runtime into a fresh page; `answer(message)` gives the host's reply text, or a promise
// of it. `page.fonts` and `page.images` stand for the document's fonts and images.
function loadPage(answer = () => 'null', page = {}) {
  const sent = [];
  const ready = [];
  const drawn = [];
  const frames = []; // animation-frame callbacks waiting for the next frame
  const clock = page.clock ?? fakeClock();
  const listeners = { document: {}, window: {} };
  const add = (where) => (type, handler, options) => {
    const list = (listeners[where][type] ??= []);
    const entry = options?.once
      ? (event) => {
          list.splice(list.indexOf(entry), 1);
          handler(event);
        }
      : handler;
    list.push(entry);
  };
  const window = {
    webkit: {
      messageHandlers: {
        vellorin: {
          postMessage(message) {
            sent.push(message);
            return Promise.resolve(answer(message));
          },
        },
        vellorinReady: { postMessage: (message) => ready.push(message) },
        vellorinDrawn: { postMessage: (message) => drawn.push(message) },
      },
    },
    addEventListener: add('window'),
  };
  const document = {
    addEventListener: add('document'),
    documentElement: { getBoundingClientRect: () => ({}) },
    fonts: { ready: page.fonts ?? Promise.resolve() },
    images: page.images ?? [],
    visibilityState: 'hidden',
  };
  const context = vm.createContext({
    window,
    document,
    Element,
    URL,
    atob,
    console,
    performance: clock.performance,
    setTimeout: clock.setTimeout,
    MessageChannel: clock.MessageChannel,
    requestAnimationFrame: (callback) => frames.push(callback),
  });
  vm.runInContext(source, context);
  const host = window.__VELLORIN_HOST__;
  const fire = (where, type, event) => {
    for (const handler of [...(listeners[where][type] ?? [])]) handler(event);
  };
  // Runs the callbacks of one frame.
  const frame = () => frames.splice(0).forEach((callback) => callback());
  return { host, sent, fire, ready, clock, document, drawn, frame };
}

// A promise with its settling functions outside.
function deferred() {
  let resolve, reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function press(target, { button = 0, detail = 1, timeStamp = 1000, x = 10, y = 10 } = {}) {
  const event = {
    target, button, detail, timeStamp, clientX: x, clientY: y,
    prevented: false, stopped: false,
    preventDefault() { this.prevented = true; },
    stopImmediatePropagation() { this.stopped = true; },
  };
  return event;
}

const settle = () => new Promise((resolve) => setImmediate(resolve));
// Values made inside the page's realm compare as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));
const commands = (sent) => sent.map((m) => m.command);

test('invoke sends the command with its arguments and decodes the three reply forms', async () => {
  const replies = { a: '{"n":1}', b: 'bAQID', c: 'eClip not found', d: '"e"', f: 'false' };
  const { host, sent } = loadPage((m) => replies[m.command]);
  assert.deepEqual(plain(await host.invoke('a', { id: 3 })), { n: 1 });
  assert.deepEqual([...(await host.invoke('b'))], [1, 2, 3]);
  await assert.rejects(host.invoke('c'), (error) => error === 'Clip not found');
  assert.equal(await host.invoke('d'), 'e');
  assert.equal(await host.invoke('f'), false);
  assert.deepEqual(plain(sent[0]), { command: 'a', args: { id: 3 } });
  assert.deepEqual(plain(sent[1].args), {});
});

test('listen registers with the host and delivers whole events; unlisten stops the handler first', async () => {
  const { host, sent } = loadPage((m) => (m.command === 'host:event.listen' ? '41' : 'null'));
  const seen = [];
  const id = await host.listen('clips://changed', (e) => seen.push(e));
  assert.equal(id, 41);
  const handler = sent[0].args.handler;
  assert.deepEqual(plain(sent[0]), { command: 'host:event.listen', args: { event: 'clips://changed', handler } });

  host.__deliver('clips://changed', { n: 1 }, [[41, handler]]);
  assert.deepEqual(plain(seen), [{ event: 'clips://changed', id: 41, payload: { n: 1 } }]);

  const done = host.unlisten('clips://changed', 41);
  host.__deliver('clips://changed', null, [[41, handler]]);
  await done;
  assert.equal(seen.length, 1);
  assert.deepEqual(plain(sent[1]), { command: 'host:event.unlisten', args: { event: 'clips://changed', id: 41 } });
});

test('drag regions: self-only, deep, blocked, and clickable elements stop the search', async () => {
  const header = new Element('header', { 'data-vellorin-drag-region': 'true' });
  const title = new Element('span', {}, header);
  const button = new Element('button', {}, header);
  const deep = new Element('div', { 'data-vellorin-drag-region': 'deep' });
  const deepChild = new Element('span', {}, deep);
  const blocked = new Element('div', { 'data-vellorin-drag-region': 'false' }, deep);
  const tabbable = new Element('div', { tabindex: '0' }, deep);
  const untabbable = new Element('div', { tabindex: '-1' }, deep);
  const tab = new Element('div', { role: 'tab' }, deep);
  const markedButton = new Element('button', { 'data-vellorin-drag-region': '' }, header);
  const cases = [
    [header, true],
    [title, false],
    [button, false],
    [deep, true],
    [deepChild, true],
    [blocked, false],
    [tabbable, false],
    [untabbable, true],
    [tab, false],
    [markedButton, true],
  ];
  for (const [target, drags] of cases) {
    const { sent, fire } = loadPage();
    const event = press(target);
    fire('document', 'mousedown', event);
    await settle();
    assert.deepEqual(commands(sent), drags ? ['host:window.start_dragging'] : [], target.tagName);
    assert.equal(event.prevented, drags);
    assert.equal(event.stopped, drags);
  }
});

test('a second press maximises, a third and other buttons do nothing', async () => {
  const header = new Element('header', { 'data-vellorin-drag-region': 'true' });
  const { sent, fire } = loadPage();
  fire('document', 'mousedown', press(header, { timeStamp: 1000 }));
  fire('document', 'mousedown', press(header, { timeStamp: 1200 }));
  fire('document', 'mousedown', press(header, { timeStamp: 1300 }));
  fire('document', 'mousedown', press(header, { button: 2, timeStamp: 5000 }));
  fire('document', 'mousedown', press(header, { button: 1, timeStamp: 6000 }));
  // A press elsewhere, or much later, starts a new sequence.
  fire('document', 'mousedown', press(header, { timeStamp: 8000 }));
  fire('document', 'mousedown', press(header, { timeStamp: 8100, x: 90 }));
  // The page's own count counts too.
  fire('document', 'mousedown', press(header, { timeStamp: 20000, detail: 2 }));
  await settle();
  assert.deepEqual(commands(sent), [
    'host:window.start_dragging',
    'host:window.toggle_maximize',
    'host:window.start_dragging',
    'host:window.start_dragging',
    'host:window.toggle_maximize',
  ]);
});

test('links that open a new window, or clicked with Ctrl or Shift, go to the URL opener', async () => {
  const click = (target, keys = {}) => ({
    target, button: 0, defaultPrevented: false, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false,
    prevented: false, preventDefault() { this.prevented = true; }, ...keys,
  });
  const blank = new Element('a', { href: 'https://example.org/', target: '_blank' });
  const inside = new Element('span', {}, blank);
  const ordinary = new Element('a', { href: 'https://example.org/x' });
  const mail = new Element('a', { href: 'mailto:a@b.c', target: '_blank' });
  const file = new Element('a', { href: 'file:///etc/passwd', target: '_blank' });
  const cases = [
    [click(inside), 'https://example.org/'],
    [click(ordinary), null],
    [click(ordinary, { ctrlKey: true }), 'https://example.org/x'],
    [click(ordinary, { shiftKey: true }), 'https://example.org/x'],
    [click(blank, { metaKey: true }), null],
    [click(blank, { altKey: true }), null],
    [click(blank, { button: 1 }), null],
    [click(blank, { defaultPrevented: true }), null],
    [click(mail), 'mailto:a@b.c'],
    [click(file), null],
  ];
  for (const [event, url] of cases) {
    const { sent, fire } = loadPage();
    fire('window', 'click', event);
    await settle();
    assert.deepEqual(plain(sent), url ? [{ command: 'host:opener.open_url', args: { url } }] : [], JSON.stringify(event));
    assert.equal(event.prevented, url !== null);
  }
});

test('the host hears that the page stands complete: its word, calls answered, then quiet, fonts and images', async () => {
  const answer = deferred();
  const fonts = deferred();
  const image = deferred();
  const { host, fire, ready, clock } = loadPage(() => answer.promise, {
    fonts: fonts.promise,
    images: [{ decode: () => image.promise }],
  });
  const steps = [];
  const look = (step) => steps.push([step, ready.length]);

  fire('document', 'DOMContentLoaded', {});
  await clock.advance(1000);
  look('parsed, no word from the page');
  const listed = host.invoke('list_clips');
  host.ready();
  await clock.advance(1000);
  look('a call unanswered');
  answer.resolve('[]');
  await listed;
  await clock.advance(9);
  look('answered, not yet quiet');
  await clock.advance(1);
  look('quiet, fonts loading');
  fonts.resolve();
  await clock.advance(0);
  look('fonts loaded, image decoding');
  image.resolve();
  await clock.advance(0);
  look('complete');
  assert.deepEqual(steps, [
    ['parsed, no word from the page', 0],
    ['a call unanswered', 0],
    ['answered, not yet quiet', 0],
    ['quiet, fonts loading', 0],
    ['fonts loaded, image decoding', 0],
    ['complete', 1],
  ]);
  assert.deepEqual(ready, [null]);
});

test('a call in the quiet time starts it again; failed calls and images count as done; once', async () => {
  const { host, fire, ready, clock } = loadPage((m) => (m.command === 'bad' ? 'eNo such command' : 'null'), {
    images: [{ decode: () => Promise.reject(new Error('broken image')) }],
  });
  // The word may come before the document is parsed; it waits for that.
  host.ready();
  await clock.advance(1000);
  assert.equal(ready.length, 0);
  await host.invoke('get_settings');
  fire('document', 'DOMContentLoaded', {});
  await clock.advance(5);
  await host.invoke('list_clips');
  await clock.advance(5);
  await assert.rejects(host.invoke('bad'));
  await clock.advance(9);
  assert.equal(ready.length, 0);
  await clock.advance(1);
  assert.deepEqual(ready, [null]);

  fire('document', 'DOMContentLoaded', {});
  host.ready();
  await clock.advance(1000);
  assert.deepEqual(ready, [null]);
});

test('each time the page becomes visible the host hears once its first frame has been drawn', async () => {
  const { fire, document, drawn, frame } = loadPage();
  const steps = [];
  const look = (step) => steps.push([step, drawn.length]);
  fire('document', 'visibilitychange', {});
  frame();
  await settle();
  look('still hidden');
  document.visibilityState = 'visible';
  fire('document', 'visibilitychange', {});
  await settle();
  look('visible, no frame yet');
  frame();
  await settle();
  look('first frame drawn');
  document.visibilityState = 'hidden';
  fire('document', 'visibilitychange', {});
  document.visibilityState = 'visible';
  fire('document', 'visibilitychange', {});
  frame();
  await settle();
  look('shown again');
  assert.deepEqual(steps, [
    ['still hidden', 0],
    ['visible, no frame yet', 0],
    ['first frame drawn', 1],
    ['shown again', 2],
  ]);
});
