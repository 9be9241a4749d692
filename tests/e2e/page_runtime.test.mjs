// The host's page runtime on a small stand-in DOM: invoke and its replies, listen and unlisten,
// the drag-region rules and the link-click rule. Run with `node --test`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(new URL('../../src/platform/linux/page_runtime.js', import.meta.url), 'utf8');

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

// Loads the runtime into a fresh page; `answer(message)` gives the host's reply text.
function loadPage(answer = () => 'null') {
  const sent = [];
  const ready = [];
  const listeners = { document: {}, window: {} };
  const add = (where) => (type, handler) => {
    (listeners[where][type] ??= []).push(handler);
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
      },
    },
    addEventListener: add('window'),
  };
  const context = vm.createContext({
    window,
    document: { addEventListener: add('document') },
    Element,
    URL,
    atob,
    console,
  });
  vm.runInContext(source, context);
  const host = window.__VELLORIN_HOST__;
  const fire = (where, type, event) => {
    for (const handler of listeners[where][type] ?? []) handler(event);
  };
  return { host, sent, fire, ready };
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

test('the host hears when the document stands, once', () => {
  const { fire, ready } = loadPage();
  assert.equal(ready.length, 0);
  fire('document', 'DOMContentLoaded', {});
  assert.deepEqual(ready, [null]);
});
