/*
 * Builds the JavaScript on both sides of the bridge between the page and the native handler. A
 * page call becomes a DOM event carrying JSON text, the relay posts that text to the handler, and
 * the answer comes back as a second event matched to its promise by id. Native events take a third
 * DOM event to the listeners registered by name. Only strings travel between the script worlds,
 * since these share the document but not their JavaScript objects.
 */
#include "bridge_scripts.hpp"

namespace molvarin::gtk {

// Each request gets a fresh id whose entry in `pending` is removed before its promise settles, so
// a second reply with that id is ignored. `listen` wraps the handler in a new function: one
// registered twice runs twice, and each returned remover drops a single entry. Dispatch walks a
// copy of the set, so handlers may add or remove listeners while it runs.
std::string page_world_script(const json &endpoints) {
  // The endpoints arrive as a JSON literal, never as code built from strings.
  return R"JS(
((endpoints) => {
  if (window.top !== window || 'molvarin' in window) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const send = (message) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('molvarin:request', { detail: JSON.stringify({ ...message, id }) }));
  });
  document.addEventListener('molvarin:reply', (e) => {
    if (typeof e.detail !== 'string') return;
    let reply;
    try { reply = JSON.parse(e.detail); } catch { return; }
    const p = pending.get(reply.id);
    if (!p) return;
    pending.delete(reply.id);
    if (reply.ok) p.resolve(reply.value); else p.reject(reply.error);
  });
  document.addEventListener('molvarin:event', (e) => {
    if (typeof e.detail !== 'string') return;
    let message;
    try { message = JSON.parse(e.detail); } catch { return; }
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try { handler({ event: message.event, payload: message.payload }); } catch (err) { console.error(err); }
    }
  });
  const api = {
    invoke(cmd, args) {
      return send({ op: 'invoke', cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (e) => handler(e);
      listeners.get(name).add(entry);
      return Promise.resolve(() => { listeners.get(name)?.delete(entry); });
    },
    openExternal(url) { return send({ op: 'open', url: String(url) }); },
    endpoints: Object.freeze({ ...endpoints }),
  };
  Object.defineProperty(window, 'molvarin', { value: Object.freeze(api), enumerable: true });
  document.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0) return;
    const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!link || link.target !== '_blank' || !/^(https?|mailto|tel):/i.test(link.href)) return;
    e.preventDefault();
    api.openExternal(link.href).catch((err) => console.error(err));
  }, true);
})()JS" + endpoints.dump() +
         ");\n";
}

// Reads the id before posting so that a rejected post can still be answered: if request 7 fails,
// the reply has id 7, ok false and the error text, which rejects the page's promise. Text that
// does not parse gets no reply. The paint mark is posted at most once; if setting up the observer
// throws, two animation frames after load stand in for it.
std::string relay_script() {
  return R"JS(
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.molvarin;
  if (!handler || window.top !== window) return;
  const reply = (text) => document.dispatchEvent(new CustomEvent('molvarin:reply', { detail: text }));
  document.addEventListener('molvarin:request', (e) => {
    if (typeof e.detail !== 'string') return;
    let id;
    try { id = JSON.parse(e.detail).id; } catch { return; }
    handler.postMessage(e.detail).then(
      (text) => reply(String(text)),
      (err) => reply(JSON.stringify({ id, ok: false, error: String((err && err.message) || err) })));
  });
  let marked = false;
  const mark = () => {
    if (marked) return;
    marked = true;
    handler.postMessage(JSON.stringify({ op: 'painted' })).catch(() => {});
  };
  try {
    new PerformanceObserver((list) => {
      if (list.getEntries().some((entry) => entry.name === 'first-contentful-paint')) mark();
    }).observe({ type: 'paint', buffered: true });
  } catch {
    addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(mark)));
  }
})();
)JS";
}

const char *event_dispatch_body() {
  return "document.dispatchEvent(new CustomEvent('molvarin:event', { detail: text }));";
}

} // namespace molvarin::gtk
