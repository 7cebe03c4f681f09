// The page of mq5830d: every switcher from the event stream, a routing changed with one
// click through the HTTP API. Text from the server or the device is always set as text
// (textContent), never as markup. The token lives in this tab's sessionStorage, never in a
// cookie, so another site cannot make this browser switch a device.
"use strict";

const TEXTS = {
  en: {
    title: "MQ5830 switchers", tokenButton: "Token", logTitle: "Recent events",
    tokenPrompt: "This server needs its token to change a routing.", ok: "OK", cancel: "Cancel",
    version: "Version", lastChange: "Last change", online: "online", offline: "offline",
    unknown: "not known yet", never: "none seen", streamOpen: "live", streamConnecting: "connecting…",
    streamLost: "connection to the server lost; trying again…", switching: (r) => `switching to ${r}…`,
    switched: (r) => `now ${r} → C`, refused: (why) => `refused: ${why}`,
    noToken: "a change needs the token", failed: "the server cannot be reached",
    routingGroup: (name) => `Routing of ${name}`, routeTo: (r) => `Route ${r} to C`, empty: "No switcher is configured.",
  },
  zh: {
    title: "MQ5830 切换器", tokenButton: "令牌", logTitle: "最近事件",
    tokenPrompt: "更改切换需要本服务器的令牌。", ok: "确定", cancel: "取消",
    version: "版本", lastChange: "最近切换", online: "在线", offline: "离线",
    unknown: "尚未读取", never: "无", streamOpen: "实时", streamConnecting: "连接中…",
    streamLost: "与服务器的连接已断开，正在重试…", switching: (r) => `正在切换到 ${r}…`,
    switched: (r) => `已切换为 ${r} → C`, refused: (why) => `被拒绝：${why}`,
    noToken: "更改需要令牌", failed: "无法连接服务器",
    routingGroup: (name) => `${name} 的切换`, routeTo: (r) => `切换 ${r} 到 C`, empty: "未配置切换器。",
  },
};
const LANG = (navigator.languages && navigator.languages[0] || navigator.language || "en").toLowerCase().startsWith("zh") ? "zh" : "en";
const T = TEXTS[LANG];
const TOKEN_KEY = "mq5830-token";
const LOG_MAX = 50;

const cards = new Map();  // id -> { li, state, pending }

function applyTexts(root) {
  for (const el of root.querySelectorAll("[data-text]")) {
    const t = T[el.dataset.text];
    if (typeof t === "string") el.textContent = t;
  }
}

function setStream(state) {
  const el = document.getElementById("stream");
  el.dataset.state = state;
  el.textContent = state === "open" ? T.streamOpen : state === "lost" ? T.streamLost : T.streamConnecting;
}

function card(id) {
  let c = cards.get(id);
  if (c) return c;
  const li = document.getElementById("switcher-template").content.firstElementChild.cloneNode(true);
  li.dataset.id = id;
  applyTexts(li);
  c = { li, state: null, pending: null };
  for (const button of li.querySelectorAll(".route"))
    button.addEventListener("click", () => requestRouting(c, button.dataset.routing));
  cards.set(id, c);
  return c;
}

function render(c) {
  const s = c.state;
  const li = c.li;
  li.dataset.online = String(s.online);
  li.querySelector(".name").textContent = s.name;
  li.querySelector(".id").textContent = s.id;
  li.querySelector(".target").textContent = s.target;
  li.querySelector(".badge").textContent = s.online ? T.online : T.offline;
  li.querySelector(".problem").textContent = s.online || !s.problem ? "" : s.problem;
  li.querySelector(".version").textContent = s.version ?? T.unknown;
  li.querySelector(".last-change").textContent = s.last_change ? new Date(s.last_change).toLocaleString(LANG === "zh" ? "zh-CN" : undefined) : T.never;
  const group = li.querySelector(".routing");
  group.setAttribute("aria-label", T.routingGroup(s.name));
  for (const button of li.querySelectorAll(".route")) {
    const r = button.dataset.routing;
    button.setAttribute("aria-pressed", String(s.routing === r && !c.pending));
    button.dataset.pending = String(c.pending === r);
    button.setAttribute("aria-label", T.routeTo(r));
    button.disabled = !s.online || c.pending !== null;
  }
  li.setAttribute("aria-busy", String(c.pending !== null));
}

function message(c, text, kind) {
  const el = c.li.querySelector(".message");
  el.textContent = text;
  el.dataset.kind = kind || "";
}

function showAll(list) {
  const ul = document.getElementById("switchers");
  const seen = new Set();
  for (const s of list) {
    const c = card(s.id);
    c.state = s;
    seen.add(s.id);
    render(c);
    ul.appendChild(c.li);  // keeps the server's order
  }
  for (const [id, c] of cards)
    if (!seen.has(id)) { c.li.remove(); cards.delete(id); }
  if (list.length === 0) {
    const li = document.createElement("li");
    li.textContent = T.empty;
    ul.appendChild(li);
  }
}

function addLog(entry) {
  const ol = document.getElementById("log");
  const li = document.createElement("li");
  const time = document.createElement("time");
  time.dateTime = entry.time;
  time.textContent = new Date(entry.time).toLocaleTimeString(LANG === "zh" ? "zh-CN" : undefined);
  li.append(time, document.createTextNode(`${entry.id}: ${entry.text}`));
  ol.prepend(li);
  while (ol.children.length > LOG_MAX) ol.lastElementChild.remove();
}

function askToken() {
  const dialog = document.getElementById("token-dialog");
  const input = document.getElementById("token-input");
  input.value = "";
  return new Promise((resolve) => {
    dialog.addEventListener("close", () => {
      const token = dialog.returnValue === "ok" ? input.value.trim() : "";
      if (token) sessionStorage.setItem(TOKEN_KEY, token);
      resolve(token);
    }, { once: true });
    dialog.showModal();
  });
}

async function put(id, routing) {
  const headers = { "Content-Type": "application/json" };
  const token = sessionStorage.getItem(TOKEN_KEY);
  if (token) headers.Authorization = `Bearer ${token}`;
  return fetch(`api/switchers/${encodeURIComponent(id)}/routing`, {
    method: "PUT", headers, body: JSON.stringify({ routing }), credentials: "omit", cache: "no-store",
  });
}

async function requestRouting(c, routing) {
  if (c.pending !== null || !c.state || !c.state.online) return;
  if (c.state.routing === routing) return;
  const focused = document.activeElement;
  c.pending = routing;
  message(c, T.switching(routing), "busy");
  render(c);
  let answer = null;
  try {
    let res = await put(c.state.id, routing);
    if (res.status === 401) {
      // Asked once per tab: a wrong token is asked again on the next refusal.
      sessionStorage.removeItem(TOKEN_KEY);
      if (await askToken()) res = await put(c.state.id, routing);
    }
    const body = await res.json().catch(() => ({}));
    if (res.ok) {
      c.state = body;
      message(c, T.switched(body.routing), "");
    } else {
      answer = res.status === 401 ? T.noToken : (body.reason || body.error || String(res.status));
    }
  } catch (e) {
    answer = T.failed;
  }
  c.pending = null;
  if (answer !== null) message(c, T.refused(answer), "error");
  render(c);
  if (focused && c.li.contains(focused) && !focused.disabled) focused.focus();
}

function connect() {
  setStream("connecting");
  const source = new EventSource("api/events");
  source.addEventListener("open", () => setStream("open"));
  source.addEventListener("error", () => setStream(source.readyState === EventSource.CLOSED ? "lost" : "connecting"));
  source.addEventListener("snapshot", (e) => {
    const data = JSON.parse(e.data);
    showAll(data.switchers);
    if (data.log) {
      document.getElementById("log").replaceChildren();
      for (const entry of data.log) addLog(entry);
    }
  });
  source.addEventListener("switcher", (e) => {
    const s = JSON.parse(e.data);
    const c = cards.get(s.id);
    if (!c) return;
    c.state = s;
    render(c);
  });
  source.addEventListener("log", (e) => addLog(JSON.parse(e.data)));
}

document.addEventListener("DOMContentLoaded", () => {
  document.documentElement.lang = LANG === "zh" ? "zh-CN" : "en";
  document.title = T.title;
  applyTexts(document);
  document.getElementById("token-button").addEventListener("click", () => askToken());
  connect();
});
