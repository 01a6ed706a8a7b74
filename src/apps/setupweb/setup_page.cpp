// The setup page: the dialog drawn from its template at two pixels per dialog
// unit, every user action sent to the server as an event, and the controls
// redrawn as the dialog procedure leaves them. Plain HTML, CSS and script, so
// that nothing needs building and nothing else is served.
#include "apps/setupweb/gate.h"

namespace lumeric::setupweb {

// Holds the whole client side of the setup dialog as one constant HTML text. Its script first
// fetches /api/state and builds the windows from the JSON. After that, user actions join a queue,
// and pump() posts them to /api/event one at a time, so the next event leaves only after the
// previous reply has gone through apply(). A refused event makes the script fetch the full state
// again, which brings the page back in line with the dialog. Once a reply carries "ended", the
// windows are removed, the queue is emptied and send() drops whatever follows.
const std::string& SetupPageHtml() {
  static const std::string page = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Lumeric setup</title>
<style>
  :root { --face: #c0c0c0; --shadow: #808080; --dark: #000; --light: #fff; --title: #000080; }
  body[data-busy="1"], body[data-busy="1"] * { cursor: progress !important; }
  body { margin: 0; padding: 24px; background: #008080; font: 11px "Tahoma", "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
  .win { position: absolute; background: var(--face); border: 2px outset var(--light); box-shadow: 1px 1px 0 var(--dark); }
  .win.inactive .titlebar { background: var(--shadow); }
  .titlebar { display: flex; align-items: center; height: 20px; background: var(--title); color: #fff; font-weight: bold; padding: 0 2px; user-select: none; }
  .titlebar .caption { flex: 1; text-align: center; white-space: pre; overflow: hidden; }
  .titlebar button { width: 18px; height: 16px; padding: 0; font: bold 11px sans-serif; background: var(--face); border: 2px outset var(--light); }
  .menubar { display: flex; height: 20px; align-items: center; border-bottom: 1px solid var(--shadow); user-select: none; }
  .menubar .popup { position: relative; padding: 2px 8px; cursor: default; }
  .menubar .popup.open { background: var(--title); color: #fff; }
  .menubar .items { display: none; position: absolute; left: 0; top: 18px; background: var(--face); color: #000; border: 2px outset var(--light); z-index: 10; min-width: 180px; }
  .menubar .popup.open .items { display: block; }
  .menubar .item { padding: 3px 16px; white-space: nowrap; }
  .menubar .item:hover, .menubar .item:focus { background: var(--title); color: #fff; outline: none; }
  .client { position: relative; overflow: hidden; }
  .ctl { position: absolute; box-sizing: border-box; white-space: pre; }
  .ctl.hidden { display: none; }
  .ctl.disabled { color: var(--shadow); }
  .push { background: var(--face); border: 2px outset var(--light); font: inherit; padding: 0; }
  .push.default { outline: 1px solid var(--dark); outline-offset: -1px; }
  .push:active:not(:disabled) { border-style: inset; }
  .push:focus-visible, .check:focus-visible, .listbox:focus-visible { outline: 1px dotted var(--dark); }
  .push:disabled { color: var(--shadow); }
  .check { display: flex; align-items: center; gap: 4px; cursor: default; user-select: none; outline: none; }
  .check .box { width: 11px; height: 11px; flex: none; background: #fff; border: 2px inset var(--light); box-sizing: border-box; position: relative; }
  .check.radio .box { border-radius: 50%; }
  .check[aria-checked="true"] .box::after { content: ""; position: absolute; left: 2px; top: 0; width: 3px; height: 6px; border: solid #000; border-width: 0 2px 2px 0; transform: rotate(45deg); }
  .check.radio[aria-checked="true"] .box::after { left: 1.5px; top: 1.5px; width: 4px; height: 4px; border: none; border-radius: 50%; background: #000; transform: none; }
  .check:focus .label { outline: 1px dotted #000; }
  .group { border: 1px solid var(--shadow); box-shadow: 1px 1px 0 var(--light) inset, 1px 1px 0 var(--light); }
  .group .legend { position: absolute; left: 6px; top: -8px; padding: 0 2px; background: var(--face); }
  .static.center { text-align: center; }
  .edit { font: inherit; border: 2px inset var(--light); padding: 0 2px; background: #fff; }
  .edit:disabled { background: var(--face); color: var(--shadow); }
  .combo { font: inherit; background: #fff; border: 2px inset var(--light); }
  .listbox { background: #fff; border: 2px inset var(--light); overflow-y: auto; outline: none; user-select: none; }
  .listbox.disabled { background: var(--face); }
  .listbox .line { position: relative; height: 14px; white-space: pre; cursor: default; }
  .listbox .line span { position: absolute; top: 0; }
  .listbox .line[aria-selected="true"] { background: var(--title); color: #fff; }
  .listbox:focus .line.caret { outline: 1px dotted #000; outline-offset: -1px; }
  .vscroll { background: #e0e0e0; user-select: none; touch-action: none; }
  .vscroll .arrow { position: absolute; left: 0; right: 0; background: var(--face); border: 2px outset var(--light); box-sizing: border-box; font-size: 8px; text-align: center; line-height: 14px; }
  .vscroll .thumb { position: absolute; left: 0; right: 0; background: var(--face); border: 2px outset var(--light); box-sizing: border-box; }
  .vscroll.disabled .thumb { display: none; }
  .owner { border: none; padding: 0; }
  u { text-decoration: underline; }
  #modal { display: none; position: fixed; inset: 0; background: rgba(0,0,0,.15); z-index: 100; }
  #modal.open { display: block; }
  #modal .win { left: 120px; top: 140px; width: 420px; }
  #modal .body { padding: 12px; display: flex; flex-direction: column; gap: 10px; }
  #modal .body div { white-space: pre-line; }
  #modal .body input { font: inherit; border: 2px inset var(--light); padding: 2px; }
  #modal .buttons { display: flex; justify-content: flex-end; gap: 8px; }
  #modal .buttons button { min-width: 72px; height: 24px; }
  #ended { display: none; position: fixed; left: 24px; bottom: 24px; padding: 10px 14px; background: #ffffe1; border: 1px solid #000; }
  #ended.open { display: block; }
</style>
</head>
<body data-busy="0">
<div id="desk"></div>
<div id="modal" role="dialog" aria-modal="true"></div>
<div id="ended" role="status"></div>
<script>
"use strict";
const token = new URLSearchParams(location.search).get("token") || "";
const DLU = 2;             // pixels per dialog unit
const desk = document.getElementById("desk");
const windows = [];        // shown dialogs, bottom first: {serial, root, client, controls: Map(id -> {c, el})}
const queue = [];
let inFlight = false;
let ended = false;
let settingFocus = false;

function api(method, path, body) {
  return fetch(path, { method, headers: { "X-Lumeric-Token": token, "Content-Type": "application/json" },
                       body: body === undefined ? undefined : JSON.stringify(body) })
    .then(r => r.ok ? r.json() : r.text().then(t => { throw new Error(r.status + " " + t); }));
}

// "&Width" -> W underlined; "&&" stands for one "&".
function accessText(el, text) {
  el.textContent = "";
  let plain = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === "&" && i + 1 < text.length) {
      i++;
      if (text[i] === "&") { plain += "&"; continue; }
      if (plain) { el.appendChild(document.createTextNode(plain)); plain = ""; }
      const u = document.createElement("u");
      u.textContent = text[i];
      el.appendChild(u);
    } else {
      plain += ch;
    }
  }
  if (plain) el.appendChild(document.createTextNode(plain));
}
function plainText(text) { return text.replace(/&(.)/g, "$1"); }
function accessKey(text) { const m = /&([^&])/.exec(text.replace(/&&/g, "")); return m ? m[1].toLowerCase() : ""; }

function send(ev) {
  if (ended) return;
  // A newer text for the same field replaces one still waiting.
  const last = queue[queue.length - 1];
  if (ev.type === "text" && last && last.type === "text" && last.id === ev.id) queue.pop();
  if (ev.type === "scroll" && ev.code === "thumbtrack" && last && last.type === "scroll" && last.code === "thumbtrack" && last.id === ev.id) queue.pop();
  queue.push(ev);
  pump();
}
// While the dialog works on an event the pointer shows it, as the wait cursor does.
function showBusy() { document.body.dataset.busy = inFlight || queue.length ? "1" : "0"; }
function pump() {
  showBusy();
  if (inFlight || queue.length === 0) return;
  const ev = queue.shift();
  inFlight = true;
  api("POST", "/api/event", ev)
    .then(apply, err => { console.warn("event refused:", err.message); return api("GET", "/api/state").then(apply); })
    .catch(err => {
      console.warn(err.message);
      if (!ended) {
        const box = document.getElementById("ended");
        box.textContent = "The setup server cannot be reached: " + err.message;
        box.classList.add("open");
      }
    })
    .finally(() => { inFlight = false; pump(); });
}
function pendingText(id) { return queue.some(e => e.type === "text" && e.id === id); }

function topWindow() { return windows[windows.length - 1]; }

function apply(j) {
  if (j.dialog) showDialog(j.dialog);
  const w = topWindow();
  if (w && j.changed) for (const c of j.changed) updateControl(w, c);
  if (w && j.caption !== undefined) w.caption.textContent = j.caption;
  if (w && j.focus !== undefined) applyFocus(w, j.focus);
  showAsk(j.ask);
  if (j.ended) endAll(j.result);
}

function showDialog(d) {
  // A dialog already shown comes back on top when those above it have ended.
  const at = windows.findIndex(w => w.serial === d.serial);
  if (at >= 0) while (windows.length > at) { topWindow().root.remove(); windows.pop(); }
  for (const w of windows) w.root.classList.add("inactive");
  windows.push(buildWindow(d));
}

function buildWindow(d) {
  const root = document.createElement("div");
  root.className = "win";
  root.dataset.template = d.template;
  root.setAttribute("role", "dialog");
  const depth = windows.length;
  const below = windows[depth - 1];
  if (below) {
    const bw = below.root.offsetWidth, bh = below.root.offsetHeight;
    root.style.left = (below.root.offsetLeft + Math.max(0, (bw - d.w * DLU) / 2)) + "px";
    root.style.top = (below.root.offsetTop + Math.max(24, (bh - d.h * DLU) * 2 / 5)) + "px";
  } else {
    root.style.left = "24px"; root.style.top = "24px";
  }
  const title = document.createElement("div");
  title.className = "titlebar";
  const caption = document.createElement("span");
  caption.className = "caption";
  caption.textContent = d.caption;
  const close = document.createElement("button");
  close.textContent = "\u00d7";
  close.title = "Close";
  close.setAttribute("aria-label", "Close");
  close.tabIndex = -1;
  close.addEventListener("click", () => send({ type: "close" }));
  title.append(document.createElement("span"), caption, close);
  title.firstChild.style.width = "18px";
  root.appendChild(title);
  root.setAttribute("aria-label", d.caption);

  if (d.menu && d.menu.length) root.appendChild(buildMenu(d.menu));
  const client = document.createElement("div");
  client.className = "client";
  client.style.width = d.w * DLU + "px";
  client.style.height = d.h * DLU + "px";
  root.appendChild(client);
  desk.appendChild(root);
  const w = { serial: d.serial, root, client, caption, controls: new Map(), order: [] };
  for (const c of d.controls) updateControl(w, c);
  applyFocus(w, d.focus);
  return w;
}

function buildMenu(menu) {
  const bar = document.createElement("div");
  bar.className = "menubar";
  bar.setAttribute("role", "menubar");
  for (const p of menu) {
    const pop = document.createElement("div");
    pop.className = "popup";
    pop.setAttribute("role", "menuitem");
    pop.setAttribute("aria-haspopup", "true");
    pop.setAttribute("aria-label", plainText(p.text));
    pop.dataset.key = accessKey(p.text);
    const label = document.createElement("span");
    accessText(label, p.text);
    const items = document.createElement("div");
    items.className = "items";
    items.setAttribute("role", "menu");
    for (const it of p.items) {
      const item = document.createElement("div");
      item.className = "item";
      item.tabIndex = -1;
      item.setAttribute("role", "menuitem");
      item.setAttribute("aria-label", plainText(it.text));
      item.dataset.key = accessKey(it.text);
      accessText(item, it.text);
      item.addEventListener("click", e => { e.stopPropagation(); closeMenus(); send({ type: "menu", id: it.id }); });
      items.appendChild(item);
    }
    pop.append(label, items);
    pop.addEventListener("click", () => { const was = pop.classList.contains("open"); closeMenus(); if (!was) pop.classList.add("open"); });
    bar.appendChild(pop);
  }
  return bar;
}
function closeMenus() { document.querySelectorAll(".popup.open").forEach(p => p.classList.remove("open")); }
document.addEventListener("click", e => { if (!e.target.closest || !e.target.closest(".menubar")) closeMenus(); });

function place(el, c, h) {
  el.style.left = c.x * DLU + "px";
  el.style.top = c.y * DLU + "px";
  el.style.width = c.w * DLU + "px";
  el.style.height = (h !== undefined ? h : c.h * DLU) + "px";
}

function focusable(w, el, id) {
  el.addEventListener("focus", () => { if (!settingFocus && !ended) send({ type: "focus", id }); });
}

function createControl(w, c) {
  let el;
  switch (c.kind) {
    case "push":
      el = document.createElement("button");
      el.className = "ctl push";
      el.type = "button";
      focusable(w, el, c.id);
      el.addEventListener("click", () => send({ type: "click", id: c.id }));
      break;
    case "check": case "radio": {
      el = document.createElement("div");
      el.className = "ctl check" + (c.kind === "radio" ? " radio" : "");
      el.setAttribute("role", c.kind === "radio" ? "radio" : "checkbox");
      el.tabIndex = 0;
      const box = document.createElement("span"); box.className = "box";
      const label = document.createElement("span"); label.className = "label";
      el.append(box, label);
      focusable(w, el, c.id);
      el.addEventListener("click", () => { if (!el.classList.contains("disabled")) send({ type: "click", id: c.id }); });
      el.addEventListener("keydown", e => { if (e.key === " ") { e.preventDefault(); el.click(); } });
      break;
    }
    case "group": {
      el = document.createElement("div");
      el.className = "ctl group";
      el.setAttribute("role", "group");
      const legend = document.createElement("span"); legend.className = "legend";
      el.appendChild(legend);
      break;
    }
    case "static":
      el = document.createElement("div");
      el.className = "ctl static";
      break;
    case "edit":
      el = document.createElement("input");
      el.className = "ctl edit";
      el.type = "text";
      el.spellcheck = false;
      el.autocomplete = "off";
      focusable(w, el, c.id);
      el.addEventListener("input", () => send({ type: "text", id: c.id, text: el.value }));
      break;
    case "combo":
      el = document.createElement("select");
      el.className = "ctl combo";
      focusable(w, el, c.id);
      el.addEventListener("change", () => send({ type: "combo", id: c.id, index: el.selectedIndex }));
      break;
    case "listbox":
      el = document.createElement("div");
      el.className = "ctl listbox";
      el.setAttribute("role", "listbox");
      el.tabIndex = 0;
      focusable(w, el, c.id);
      el.addEventListener("click", e => {
        const line = e.target.closest(".line");
        if (line && !el.classList.contains("disabled")) send({ type: "select", id: c.id, index: Number(line.dataset.index) });
      });
      break;
    case "vscroll":
      el = buildScroll(c);
      break;
    default:
      el = document.createElement("div");
      el.className = "ctl owner";
  }
  el.dataset.id = c.id;
  w.client.appendChild(el);
  return el;
}

function updateControl(w, c) {
  let entry = w.controls.get(c.id);
  if (!entry) {
    entry = { c, el: createControl(w, c) };
    w.controls.set(c.id, entry);
    w.order.push(c.id);
  }
  const el = entry.el;
  entry.c = c;
  el.classList.toggle("hidden", !c.visible);
  el.classList.toggle("disabled", !c.enabled);
  if ("disabled" in el) el.disabled = !c.enabled;
  const name = plainText(c.text || "");
  switch (c.kind) {
    case "push":
      place(el, c); accessText(el, c.text); el.classList.toggle("default", !!c.default);
      break;
    case "check": case "radio":
      place(el, c); accessText(el.lastChild, c.text);
      el.setAttribute("aria-checked", c.check ? "true" : "false");
      el.setAttribute("aria-label", name);
      el.setAttribute("aria-disabled", c.enabled ? "false" : "true");
      el.tabIndex = c.enabled ? 0 : -1;
      break;
    case "group":
      place(el, c, c.h * DLU - 8); el.style.top = c.y * DLU + 8 + "px";
      accessText(el.firstChild, c.text); el.setAttribute("aria-label", name);
      break;
    case "static":
      place(el, c); accessText(el, c.text); el.classList.toggle("center", !!c.centered);
      break;
    case "edit":
      place(el, c);
      if (c.limit > 0) el.maxLength = c.limit; else el.removeAttribute("maxlength");
      if (!pendingText(c.id) && el.value !== c.text) el.value = c.text;
      el.setAttribute("aria-label", labelFor(w, c));
      break;
    case "combo": {
      place(el, c, 24);
      const texts = Array.from(el.options).map(o => o.text);
      if (texts.join("\n") !== c.lines.join("\n") || texts.length !== c.lines.length) {
        el.textContent = "";
        for (const t of c.lines) { const o = document.createElement("option"); o.text = t; el.appendChild(o); }
      }
      el.selectedIndex = c.curSel;
      el.setAttribute("aria-label", labelFor(w, c));
      break;
    }
    case "listbox": {
      place(el, c);
      el.setAttribute("aria-multiselectable", c.multiSelect ? "true" : "false");
      el.setAttribute("aria-disabled", c.enabled ? "false" : "true");
      el.tabIndex = c.enabled ? 0 : -1;
      el.textContent = "";
      c.lines.forEach((text, i) => {
        const line = document.createElement("div");
        line.className = "line";
        line.dataset.index = i;
        line.setAttribute("role", "option");
        line.setAttribute("aria-selected", c.selected.includes(i) ? "true" : "false");
        if (i === c.caret) { line.classList.add("caret"); line.id = "list" + c.id + "-caret"; }
        line.setAttribute("aria-label", text.replace(/\t/g, " "));
        // Each tab moves to the next tab stop past the text so far.
        const parts = text.split("\t");
        const stops = c.tabStops.length ? c.tabStops : [];
        parts.forEach((p, k) => {
          const span = document.createElement("span");
          span.textContent = p;
          const stop = k === 0 ? 0 : (k - 1 < stops.length ? stops[k - 1] : (stops.length ? stops[stops.length - 1] : 0) + 8 * (k - stops.length));
          span.style.left = 2 + stop * DLU + "px";
          line.appendChild(span);
        });
        el.appendChild(line);
      });
      if (c.caret >= 0) el.setAttribute("aria-activedescendant", "list" + c.id + "-caret");
      break;
    }
    case "vscroll":
      place(el, c); updateScroll(el, c);
      break;
    default:
      place(el, c);
      el.style.background = c.fill || "transparent";
  }
}

// The static in front of a field names it, as its access key does on the platform.
function labelFor(w, c) {
  const i = w.order.indexOf(c.id);
  for (let k = i - 1; k >= 0; k--) {
    const prev = w.controls.get(w.order[k]).c;
    if (prev.kind === "static" && prev.text) return plainText(prev.text);
    if (prev.kind !== "static") break;
  }
  return "control " + c.id;
}

function buildScroll(c) {
  const el = document.createElement("div");
  el.className = "ctl vscroll";
  el.setAttribute("role", "scrollbar");
  el.setAttribute("aria-orientation", "vertical");
  const up = document.createElement("div"); up.className = "arrow up"; up.textContent = "\u25b2";
  const down = document.createElement("div"); down.className = "arrow down"; down.textContent = "\u25bc";
  const thumb = document.createElement("div"); thumb.className = "thumb";
  el.append(up, thumb, down);
  const id = c.id;
  const live = () => !el.classList.contains("disabled") && !ended;
  up.addEventListener("pointerdown", e => { e.stopPropagation(); if (live()) { send({ type: "scroll", id, code: "lineup" }); send({ type: "scroll", id, code: "endscroll" }); } });
  down.addEventListener("pointerdown", e => { e.stopPropagation(); if (live()) { send({ type: "scroll", id, code: "linedown" }); send({ type: "scroll", id, code: "endscroll" }); } });
  el.addEventListener("pointerdown", e => {
    if (!live() || e.target !== el) return;
    const r = thumb.getBoundingClientRect();
    send({ type: "scroll", id, code: e.clientY < r.top ? "pageup" : "pagedown" });
    send({ type: "scroll", id, code: "endscroll" });
  });
  thumb.addEventListener("pointerdown", e => {
    e.stopPropagation();
    if (!live()) return;
    thumb.setPointerCapture(e.pointerId);
    const c0 = el.scrollInfo;
    const startY = e.clientY, startTop = thumb.offsetTop;
    let pos = c0.pos;
    const move = ev => {
      const s = el.scrollInfo, arrow = el.offsetWidth, room = el.clientHeight - 2 * arrow - thumb.offsetHeight;
      const t = Math.min(Math.max(startTop + ev.clientY - startY - arrow, 0), Math.max(room, 0));
      pos = room > 0 ? Math.round(s.min + (s.max - s.min) * t / room) : s.min;
      thumb.style.top = arrow + t + "px";
      send({ type: "scroll", id, code: "thumbtrack", pos });
    };
    const up2 = () => {
      thumb.removeEventListener("pointermove", move);
      thumb.removeEventListener("pointerup", up2);
      send({ type: "scroll", id, code: "thumbposition", pos });
      send({ type: "scroll", id, code: "endscroll" });
    };
    thumb.addEventListener("pointermove", move);
    thumb.addEventListener("pointerup", up2);
  });
  return el;
}
function updateScroll(el, c) {
  el.scrollInfo = c;
  const arrow = c.w * DLU, height = c.h * DLU;
  const up = el.children[0], thumb = el.children[1], down = el.children[2];
  up.style.top = "0"; up.style.height = arrow + "px";
  down.style.bottom = "0"; down.style.height = arrow + "px";
  const room = Math.max(height - 3 * arrow, 0);
  const span = c.max - c.min;
  const t = span > 0 ? Math.round(room * (c.pos - c.min) / span) : 0;
  thumb.style.height = arrow + "px";
  thumb.style.top = arrow + Math.min(Math.max(t, 0), room) + "px";
  el.setAttribute("aria-valuemin", c.min);
  el.setAttribute("aria-valuemax", c.max);
  el.setAttribute("aria-valuenow", c.pos);
  el.setAttribute("aria-label", "control " + c.id);
}

function applyFocus(w, id) {
  const entry = w.controls.get(id);
  if (!entry || document.activeElement === entry.el) return;
  if (entry.el.tabIndex < 0 && !["INPUT", "SELECT", "BUTTON"].includes(entry.el.tagName)) return;
  settingFocus = true;
  try { entry.el.focus({ preventScroll: true }); } finally { settingFocus = false; }
}

let askShown = null;
function showAsk(ask) {
  const modal = document.getElementById("modal");
  if (!ask) { if (askShown) { modal.classList.remove("open"); modal.textContent = ""; askShown = null; } return; }
  const key = JSON.stringify(ask);
  if (askShown === key) return;
  askShown = key;
  modal.textContent = "";
  const win = document.createElement("div");
  win.className = "win";
  const title = document.createElement("div");
  title.className = "titlebar";
  const cap = document.createElement("span");
  cap.className = "caption";
  cap.textContent = ask.title;
  title.appendChild(cap);
  const body = document.createElement("div");
  body.className = "body";
  const buttons = document.createElement("div");
  buttons.className = "buttons";
  const button = (text, onClick) => { const b = document.createElement("button"); b.type = "button"; b.className = "push"; b.textContent = text; b.addEventListener("click", onClick); buttons.appendChild(b); return b; };
  let escape = null;
  const answer = a => { modal.classList.remove("open"); modal.textContent = ""; askShown = null; send(Object.assign({ type: "answer" }, a)); };
  modal.onkeydown = e => {
    e.stopPropagation();
    if (e.key === "Escape") { e.preventDefault(); if (escape) escape.click(); }
    else if (e.key === "Tab") {
      // The focus stays inside the box.
      e.preventDefault();
      const stops = [...modal.querySelectorAll("input, button")];
      const i = stops.indexOf(document.activeElement);
      stops[(i + (e.shiftKey ? stops.length - 1 : 1)) % stops.length].focus();
    }
  };
  if (ask.kind === "open" || ask.kind === "save") {
    const label = document.createElement("label");
    label.textContent = ask.kind === "save" ? "Save to file:" : "Load from file:";
    const input = document.createElement("input");
    input.type = "text";
    input.name = "path";
    input.value = ask.text;
    input.setAttribute("aria-label", "File name");
    label.htmlFor = input.id = "ask-path";
    body.append(label, input);
    const ok = button("OK", () => answer({ path: input.value }));
    escape = button("Cancel", () => answer({ path: null }));
    input.addEventListener("keydown", e => {
      if (e.key !== "Enter" && e.key !== "Escape") return;
      // The prompt's own keys: nothing of them reaches the dialog beneath.
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Enter") ok.click(); else answer({ path: null });
    });
    setTimeout(() => input.focus(), 0);
  } else {
    const text = document.createElement("div");
    text.textContent = ask.text;
    body.appendChild(text);
    const kind = ask.type & 15;
    if (kind === 4) {
      const yes = button("Yes", () => answer({ button: 6 })); button("No", () => answer({ button: 7 }));
      setTimeout(() => yes.focus(), 0);
    } else {
      const ok = button("OK", () => answer({ button: 1 }));
      // Esc is the box's Cancel, or its OK where that is its only button.
      escape = kind === 1 ? button("Cancel", () => answer({ button: 2 })) : ok;
      setTimeout(() => ok.focus(), 0);
    }
  }
  body.appendChild(buttons);
  win.append(title, body);
  win.setAttribute("aria-label", ask.title);
  modal.appendChild(win);
  modal.classList.add("open");
}

function endAll(result) {
  ended = true;
  queue.length = 0;
  for (const w of windows) w.root.remove();
  windows.length = 0;
  const box = document.getElementById("ended");
  box.textContent = result === 1 ? "The settings are stored. You can close this page."
                                 : "The setup dialog was closed without storing anything. You can close this page.";
  box.dataset.result = result;
  box.classList.add("open");
}

// Enter and Escape go to the dialog as keys (its default button, Cancel);
// Alt and a letter uses the control or menu with that access key.
document.addEventListener("keydown", e => {
  const w = topWindow();
  if (!w || ended || e.defaultPrevented || document.getElementById("modal").classList.contains("open")) return;
  const t = e.target;
  const onButton = t.classList && (t.classList.contains("check") || t.classList.contains("push"));
  const onList = t.classList && t.classList.contains("listbox");
  const keys = { ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right", Home: "home", End: "end" };
  if (e.key === "Tab" && !e.altKey && !e.ctrlKey) {
    // The dialog's own order, as the dialog manager keeps it.
    e.preventDefault();
    send({ type: "key", key: e.shiftKey ? "backtab" : "tab" });
  } else if (keys[e.key] && !e.altKey && (onList || (onButton && !["home", "end"].includes(keys[e.key])))) {
    e.preventDefault();
    send({ type: "key", key: keys[e.key] });
  } else if (e.key === " " && onList) {
    e.preventDefault();
    send({ type: "key", key: "space" });
  } else if (e.key === "Enter" && !e.altKey && e.target.tagName !== "BUTTON") {
    e.preventDefault();
    send({ type: "key", key: "enter" });
  } else if (e.key === "Escape") {
    e.preventDefault();
    send({ type: "key", key: "escape" });
  } else if (e.altKey && e.key.length === 1) {
    const k = e.key.toLowerCase();
    const pop = [...w.root.querySelectorAll(".menubar .popup")].find(p => p.dataset.key === k);
    if (pop) { e.preventDefault(); closeMenus(); pop.classList.add("open"); return; }
    const ids = w.order;
    for (let i = 0; i < ids.length; i++) {
      const x = w.controls.get(ids[i]);
      if (!x.c.visible || !x.c.enabled || accessKey(x.c.text || "") !== k) continue;
      e.preventDefault();
      if (x.c.kind === "static" || x.c.kind === "group") {
        const next = ids.slice(i + 1).map(id => w.controls.get(id)).find(n => n.c.visible && n.c.enabled && !["static", "group"].includes(n.c.kind));
        if (next) next.el.focus();
      } else if (x.c.kind === "push" || x.c.kind === "check" || x.c.kind === "radio") {
        x.el.focus(); x.el.click();
      } else x.el.focus();
      return;
    }
  }
});

api("GET", "/api/state").then(apply).catch(err => {
  document.getElementById("ended").textContent = "The setup server cannot be reached: " + err.message;
  document.getElementById("ended").classList.add("open");
});
</script>
</body>
</html>
)PAGE";
  // The reference stays valid until the program's static objects are destroyed, and the gate
  // copies the text into its response body. Request threads may get here at the same time: the
  // language runs a local static's initialization once and makes the others wait, and the string
  // is const afterwards, so no lock is needed. One text serves every session because nothing in it
  // varies. The script takes the token from the "token" value of its own address and sends it back
  // as X-Lumeric-Token; a session's value put into this string would stay at whatever the first
  // call saw.
  return page;
}

}  // namespace lumeric::setupweb
