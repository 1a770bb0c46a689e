// The main page: the game link's state from gsi_status, kept current by the
// gsi: events; the GIF triggers' shortcuts and timer; the deck companion's
// switch, devices and layout. Other windows (overlay, board, deck) load the
// same page and stay transparent until their views exist.
"use strict";

(function () {
  const label = (window.qivo && window.qivo.label) || "main";
  if (label === "overlay") {
    // The overlay window draws the GIF plays.
    const layer = window.QivoGiphyLayer.create(null);
    if (window.qivo) window.qivo.listen("overlay:giphy", (payload) => layer.play(payload));
    return;
  }
  if (label !== "main") return;
  document.body.classList.add("main");
  document.getElementById("home").hidden = false;

  const link = document.getElementById("link");
  const port = document.getElementById("port");
  const last = document.getElementById("last");
  const detail = document.getElementById("detail");

  const deck = startDeck(window.qivo);

  function show(status) {
    link.className = "badge answered";
    if (!status || typeof status !== "object") {
      link.textContent = "Unknown";
    } else {
      link.textContent = status.connected ? "Connected" : "Waiting for the game";
      if (status.port !== undefined) port.textContent = String(status.port);
      if (typeof status.lastSeenMs === "number")
        last.textContent = Math.round(status.lastSeenMs / 1000) + " s ago";
    }
    if (deck) deck.live({ game: link.textContent });
  }

  function unavailable(error) {
    link.className = "badge answered";
    link.textContent = "Not running";
    detail.textContent = String(error);
    if (deck) deck.live({ game: link.textContent });
  }

  function refresh() {
    if (!window.qivo) return unavailable("no bridge to the program");
    window.qivo.invoke("gsi_status").then(show, unavailable);
  }

  if (window.qivo) {
    window.qivo.listen("gsi:connection", (payload) => {
      if (payload && payload.port !== undefined) port.textContent = String(payload.port);
      refresh();
    });
    window.qivo.listen("gsi:state", (state) => {
      if (deck) deck.live(deckLiveOfState(state));
      refresh();
    });
  }
  refresh();
  if (window.qivo) startGifTriggers(window.qivo, deck);

  // GIF manual triggers by global shortcut and by their interval timer: every
  // 20 seconds the configuration is read, the shortcuts re-registered when
  // their bindings changed, and the interval schedule run. The deck buttons'
  // hotkeys come last and are taken again whenever the layout changes.
  function startGifTriggers(q, deck) {
    const gif = window.QivoGif;
    const shortcuts = q.shortcuts;
    const schedule = new gif.IntervalSchedule();
    let held = [];
    let bindings = null;
    let lastConfig = null;
    let holding = Promise.resolve();
    const ignore = () => {};
    if (shortcuts) {
      shortcuts.onPress((text) => {
        const entry = held.find((h) => h.shortcut === text);
        if (entry && entry.kind === "deck") return deck.runButton(entry.id);
        const call = entry && gif.pressCall(entry);
        if (call) q.invoke(call.cmd, call.args).catch(ignore);
      });
    }
    // One registration round at a time, in the order of the changes.
    function hold(config) {
      holding = holding.then(async () => {
        const plan = gif.shortcutPlan(config, [], deck ? deck.hotkeyButtons() : []);
        const key = JSON.stringify(plan);
        if (!shortcuts || key === bindings) return;
        bindings = key;
        held = await gif.registerShortcuts(shortcuts, plan, (line) => console.warn(line));
      }).catch((e) => console.warn(e));
      return holding;
    }
    async function turn() {
      let config;
      try {
        config = await q.invoke("streaming_get_config");
      } catch (e) {
        return;
      }
      lastConfig = config;
      await hold(config);
      schedule.turn(config, Date.now(), (id) =>
        q.invoke("streaming_giphy_fire_manual", { args: { id: id } }).catch(ignore));
    }
    if (deck) deck.onButtonsChange(() => { if (lastConfig) hold(lastConfig); });
    turn();
    setInterval(turn, 20000);
  }

  // --- deck companion ----------------------------------------------------------
  // The deck's layout and its approved devices belong to this page: the layout
  // is stored under "deck" and sent to the program as "deck:config" at load,
  // on every change and whenever the program asks; the approvals are stored
  // under "deckCompanionDevices" and handed over with
  // deck_companion_set_approved. A press from an approved device, or a
  // button's hotkey, runs the button's action; a device's press is then
  // acknowledged with whether the action's call succeeded.
  function isObject(v) {
    return v !== null && typeof v === "object" && !Array.isArray(v);
  }
  function deckPages(layout) {
    return isObject(layout) && Array.isArray(layout.pages) ? layout.pages.filter(isObject) : [];
  }
  // Columns and rows: 1 to 12.
  function deckSize(v, fallback) {
    const n = Math.floor(Number(v));
    return Number.isFinite(n) && n >= 1 ? Math.min(n, 12) : fallback;
  }

  // The live values a game post shows on the deck's faces; undefined for
  // those the post does not hold.
  function deckLiveOfState(state) {
    const num = (v) => (typeof v === "number" ? v : undefined);
    const map = isObject(state) && isObject(state.map) ? state.map : {};
    const player = isObject(state) && isObject(state.player) ? state.player : {};
    const ct = isObject(map.team_ct) ? num(map.team_ct.score) : undefined;
    const t = isObject(map.team_t) ? num(map.team_t.score) : undefined;
    return {
      map: typeof map.name === "string" ? map.name : undefined,
      round: num(map.round) === undefined ? undefined : map.round + 1,
      score: ct === undefined || t === undefined ? undefined : ct + ":" + t,
      health: isObject(player.state) ? num(player.state.health) : undefined,
      kills: isObject(player.match_stats) ? num(player.match_stats.kills) : undefined,
    };
  }

  function startDeck(q) {
    if (!q) return null;
    const $ = (id) => document.getElementById(id);
    const ignore = () => {};
    const el = {
      on: $("deck-on"), url: $("deck-url"), clients: $("deck-clients"), newToken: $("deck-new-token"),
      devices: $("deck-devices"), detail: $("deck-detail"),
      layoutOn: $("deck-layout-on"), columns: $("deck-columns"), rows: $("deck-rows"), page: $("deck-page"),
      pageName: $("deck-page-name"), addPage: $("deck-page-add"), removePage: $("deck-page-remove"),
      slots: $("deck-slots"), form: $("deck-slot"), label: $("deck-slot-label"), liveKey: $("deck-slot-live"),
      hotkey: $("deck-slot-hotkey"), hotkeyClear: $("deck-slot-hotkey-clear"), command: $("deck-slot-command"),
      args: $("deck-slot-args"), removeSlot: $("deck-slot-remove"), layoutDetail: $("deck-layout-detail"),
    };
    let layout = null;       // as stored; null until the user makes one
    // Each stored record is changed only once it was read: null while it is
    // read, true once it was, else why it could not be.
    const known = { layout: null, devices: null };
    let fresh = null;        // the layout the editor shows until then
    let devices = [];        // approved: {id, name, approvedAt}
    let online = [];         // the program's list: {id, name, approved}
    let live = {};
    let liveText = "{}";
    let onButtons = ignore;
    let pageAt = 0;
    let slotAt = null;
    let hotkey = "";
    let recording = false;

    // Store writes and approval hand-overs go out one after another, each
    // with the values current when its turn comes.
    let queue = Promise.resolve();
    function serial(step) {
      const done = queue.then(step);
      queue = done.catch(ignore);
      return done;
    }
    const storeWrite = (key, value) =>
      serial(() => q.invoke("store_set", { key: key, value: value() }).then(() => q.invoke("store_save")));
    const sendApprovals = () =>
      serial(() => q.invoke("deck_companion_set_approved", { ids: devices.map((d) => d.id) }))
        .catch((e) => (el.detail.textContent = String(e)));
    const randomHex = (bytes) =>
      Array.from(crypto.getRandomValues(new Uint8Array(bytes)), (b) => b.toString(16).padStart(2, "0")).join("");
    const newPage = (name) => ({ id: "p_" + randomHex(4), name: name, slots: [] });
    const line = (cls, text) => {
      const span = document.createElement("span");
      span.className = cls;
      span.textContent = text;
      return span;
    };

    // --- the companion switch, address and token -------------------------------
    function showCompanion() {
      return q.invoke("deck_companion_get_config").then((c) => {
        el.on.checked = !!c.enabled;
        el.url.textContent = String(c.url);
        el.clients.textContent = String(c.clients);
      }, (e) => (el.detail.textContent = String(e)));
    }
    el.on.addEventListener("change", () => {
      q.invoke("deck_companion_set_enabled", { enabled: el.on.checked })
        .catch((e) => (el.detail.textContent = String(e))).finally(showCompanion);
    });
    el.newToken.addEventListener("click", () => {
      q.invoke("deck_companion_regenerate_token").catch((e) => (el.detail.textContent = String(e)))
        .finally(showCompanion);
    });

    // --- devices ---------------------------------------------------------------
    function showDevices() {
      const rows = online.map((d) => ({ id: d.id, name: d.name, online: true }));
      for (const d of devices) if (!rows.some((r) => r.id === d.id)) rows.push({ id: d.id, name: d.name, online: false });
      el.devices.replaceChildren(...rows.map((r) => {
        const approved = devices.some((d) => d.id === r.id);
        const item = document.createElement("li");
        const button = document.createElement("button");
        button.type = "button";
        button.dataset.device = r.id;
        button.textContent = approved ? "Remove" : "Approve";
        button.addEventListener("click", () => (approved ? removeDevice(r.id) : approveDevice(r.id, r.name)));
        item.append(line("name", r.name || "Device"), line("id", r.id),
          line("state", (r.online ? "online" : "offline") + (approved ? ", approved" : ", waiting for approval")),
          button);
        return item;
      }));
      if (!rows.length) el.devices.replaceChildren(line("state", "No device has connected yet."));
    }
    // Changes a stored record once it is known; when it could not be read,
    // it is left as it is and the reason shown in `where`.
    function changeable(record, where) {
      if (known[record] === true) return true;
      if (known[record] !== null) where.textContent = "Not changed: the stored record could not be read: " + known[record];
      return false;
    }
    function devicesChanged() {
      showDevices();
      storeWrite("deckCompanionDevices", () => ({ devices: devices })).catch((e) => (el.detail.textContent = String(e)));
      sendApprovals();
    }
    function approveDevice(id, name) {
      if (!changeable("devices", el.detail) || devices.some((d) => d.id === id)) return;
      devices = devices.concat([{ id: id, name: typeof name === "string" ? name : "", approvedAt: Date.now() }]);
      devicesChanged();
    }
    function removeDevice(id) {
      if (!changeable("devices", el.detail)) return;
      devices = devices.filter((d) => d.id !== id);
      devicesChanged();
    }
    q.listen("deck:companion_devices", (list) => {
      online = Array.isArray(list) ? list.filter((d) => isObject(d) && typeof d.id === "string") : [];
      showDevices();
      showCompanion();
    });

    // --- the layout: sent, run and edited ------------------------------------
    const emitConfig = () => q.emit("deck:config", layout);
    function actionOf(pageId, slotIndex) {
      if (!isObject(layout) || layout.enabled !== true) return null;
      const page = deckPages(layout).find((p) => p.id === pageId);
      const slot = page && Array.isArray(page.slots) ? page.slots[slotIndex] : null;
      const action = isObject(slot) ? slot.action : null;
      return isObject(action) && typeof action.command === "string" && action.command !== "" ? action : null;
    }
    // Whether the button's action ran and its call succeeded.
    async function runSlot(pageId, slotIndex) {
      await ready;
      const action = actionOf(pageId, slotIndex);
      if (!action) return false;
      try {
        await q.invoke(action.command, isObject(action.args) ? action.args : {});
        return true;
      } catch (e) {
        console.warn("deck button " + action.command + ": " + String(e));
        return false;
      }
    }
    q.listen("deck:companion_press", (p) => {
      if (!isObject(p) || typeof p.deviceId !== "string" || typeof p.pageId !== "string") return;
      runSlot(p.pageId, p.slotIndex).then((ok) => q.invoke("deck_companion_ack",
        { deviceId: p.deviceId, pageId: p.pageId, slotIndex: p.slotIndex, ok: ok })).catch(ignore);
    });
    q.listen("deck:config_request", () => ready.then(() => {
      emitConfig();
      q.emit("deck:live_data", live);
    }));
    // The buttons whose hotkeys are held while the deck is on.
    function hotkeyButtons() {
      const out = [];
      for (const page of deckPages(layout)) {
        if (!Array.isArray(page.slots)) continue;
        page.slots.forEach((slot, i) => {
          if (isObject(slot) && typeof slot.hotkey === "string" && slot.hotkey !== "" && actionOf(page.id, i))
            out.push({ hotkey: slot.hotkey, id: { pageId: page.id, slotIndex: i } });
        });
      }
      return out;
    }

    function draft() {
      if (isObject(layout)) return layout;
      if (!fresh) fresh = { enabled: true, columns: 4, rows: 3, pages: [newPage("Main")] };
      return fresh;
    }
    function showEditor() {
      const l = draft();
      const pages = deckPages(l);
      const columns = deckSize(l.columns, 4);
      const rows = deckSize(l.rows, 3);
      pageAt = Math.max(0, Math.min(pageAt, pages.length - 1));
      el.layoutOn.checked = l.enabled === true;
      el.columns.value = String(columns);
      el.rows.value = String(rows);
      el.page.replaceChildren(...pages.map((p, i) => {
        const option = document.createElement("option");
        option.value = String(i);
        option.textContent = typeof p.name === "string" && p.name !== "" ? p.name : "Page " + (i + 1);
        return option;
      }));
      el.page.value = String(pageAt);
      const page = pages[pageAt];
      el.pageName.value = page && typeof page.name === "string" ? page.name : "";
      el.removePage.disabled = pages.length < 2;
      el.slots.style.gridTemplateColumns = "repeat(" + columns + ", minmax(0, 1fr))";
      const slots = page && Array.isArray(page.slots) ? page.slots : [];
      const cells = [];
      for (let i = 0; i < columns * rows; ++i) {
        const slot = slots[i];
        const cell = document.createElement("button");
        cell.type = "button";
        if (isObject(slot)) cell.textContent = typeof slot.label === "string" && slot.label !== "" ? slot.label : "(no label)";
        else {
          cell.textContent = "+";
          cell.className = "empty";
        }
        if (i === slotAt) cell.classList.add("chosen");
        cell.addEventListener("click", () => openSlot(i));
        cells.push(cell);
      }
      el.slots.replaceChildren(...cells);
    }
    // One change of the layout, saved and sent at once.
    function edit(change) {
      if (!changeable("layout", el.layoutDetail)) return showEditor();
      const l = draft();
      l.pages = deckPages(l);
      if (!l.pages.length) l.pages.push(newPage("Main"));
      pageAt = Math.max(0, Math.min(pageAt, l.pages.length - 1));
      change(l);
      l.enabled = l.enabled === true;
      l.columns = deckSize(l.columns, 4);
      l.rows = deckSize(l.rows, 3);
      for (const p of l.pages) {
        if (typeof p.id !== "string" || p.id === "") p.id = newPage("").id;
        if (!Array.isArray(p.slots)) p.slots = [];
        while (p.slots.length < l.columns * l.rows) p.slots.push(null);
      }
      layout = l;
      showEditor();
      emitConfig();
      onButtons();
      storeWrite("deck", () => layout).then(() => (el.layoutDetail.textContent = "Saved."),
        (e) => (el.layoutDetail.textContent = "Not saved: " + String(e)));
    }
    function closeSlot() {
      slotAt = null;
      el.form.hidden = true;
    }
    function showHotkey() {
      el.hotkey.textContent = recording ? "press the keys…" : hotkey || "none";
    }
    function openSlot(i) {
      slotAt = i;
      const page = deckPages(draft())[pageAt];
      const slot = page && Array.isArray(page.slots) && isObject(page.slots[i]) ? page.slots[i] : {};
      const action = isObject(slot.action) ? slot.action : {};
      el.label.value = typeof slot.label === "string" ? slot.label : "";
      const key = typeof slot.liveKey === "string" ? slot.liveKey : "";
      if (key && !Array.from(el.liveKey.options).some((o) => o.value === key)) el.liveKey.add(new Option(key, key));
      el.liveKey.value = key;
      hotkey = typeof slot.hotkey === "string" ? slot.hotkey : "";
      recording = false;
      showHotkey();
      el.command.value = typeof action.command === "string" ? action.command : "";
      el.args.value = isObject(action.args) && Object.keys(action.args).length ? JSON.stringify(action.args) : "";
      el.layoutDetail.textContent = "";
      el.form.hidden = false;
      showEditor();
    }
    function setSlot(slot) {
      const i = slotAt;
      if (i === null) return;
      edit((l) => {
        const page = l.pages[pageAt];
        while (page.slots.length <= i) page.slots.push(null);
        page.slots[i] = slot;
      });
    }

    const liveKeys = [["game", "Game link"], ["map", "Map"], ["round", "Round"], ["score", "Score (CT:T)"],
      ["health", "Health"], ["kills", "Kills"]];
    el.liveKey.replaceChildren(new Option("none", ""), ...liveKeys.map(([key, name]) => new Option(name, key)));
    el.layoutOn.addEventListener("change", () => edit((l) => (l.enabled = el.layoutOn.checked)));
    el.columns.addEventListener("change", () => edit((l) => (l.columns = deckSize(el.columns.value, l.columns))));
    el.rows.addEventListener("change", () => edit((l) => (l.rows = deckSize(el.rows.value, l.rows))));
    el.page.addEventListener("change", () => {
      pageAt = Number(el.page.value) || 0;
      closeSlot();
      showEditor();
    });
    el.pageName.addEventListener("change", () => edit((l) => (l.pages[pageAt].name = el.pageName.value.trim())));
    el.addPage.addEventListener("click", () => {
      closeSlot();
      edit((l) => {
        l.pages.push(newPage("Page " + (l.pages.length + 1)));
        pageAt = l.pages.length - 1;
      });
    });
    el.removePage.addEventListener("click", () => {
      const page = deckPages(draft())[pageAt];
      if (!page || !window.confirm("Remove the page “" + (page.name || "") + "” and its buttons?")) return;
      closeSlot();
      edit((l) => {
        if (l.pages.length > 1) l.pages.splice(pageAt, 1);
      });
    });
    el.hotkey.addEventListener("click", () => {
      recording = true;
      showHotkey();
    });
    el.hotkey.addEventListener("keydown", (ev) => {
      if (!recording) return;
      ev.preventDefault();
      const step = window.QivoGif.recordHotkey(ev);
      if (step.action === "ignore") return;
      if (step.action === "set") hotkey = step.text;
      recording = false;
      showHotkey();
    });
    el.hotkey.addEventListener("blur", () => {
      recording = false;
      showHotkey();
    });
    el.hotkeyClear.addEventListener("click", () => {
      hotkey = "";
      recording = false;
      showHotkey();
    });
    el.form.addEventListener("submit", (ev) => {
      ev.preventDefault();
      let args = {};
      const text = el.args.value.trim();
      if (text) {
        try {
          args = JSON.parse(text);
        } catch (e) {
          args = null;
        }
        if (!isObject(args)) {
          el.layoutDetail.textContent = "The arguments must be a JSON object, such as {\"args\": {\"id\": \"gman_1\"}}.";
          return;
        }
      }
      const slot = { label: el.label.value.trim() };
      if (el.liveKey.value) slot.liveKey = el.liveKey.value;
      if (hotkey) slot.hotkey = hotkey;
      const command = el.command.value.trim();
      if (command) slot.action = { command: command, args: args };
      setSlot(slot);
    });
    el.removeSlot.addEventListener("click", () => {
      setSlot(null);
      closeSlot();
      showEditor();
    });

    // --- at load ---------------------------------------------------------------
    const read = (key) => q.invoke("store_get", { key: key });
    const ready = Promise.all([
      read("deck").then((value) => {
        layout = isObject(value) ? value : null;
        known.layout = true;
      }, (e) => (known.layout = el.layoutDetail.textContent = String(e))),
      read("deckCompanionDevices").then((value) => {
        const list = isObject(value) && Array.isArray(value.devices) ? value.devices : [];
        devices = list.filter((d) => isObject(d) && typeof d.id === "string").map((d) => ({
          id: d.id, name: typeof d.name === "string" ? d.name : "",
          approvedAt: typeof d.approvedAt === "number" ? d.approvedAt : 0,
        }));
        known.devices = true;
        sendApprovals();
      }, (e) => (known.devices = el.detail.textContent = String(e))),
    ]).then(() => {
      showEditor();
      showDevices();
      emitConfig();
      onButtons();
    });
    showCompanion();
    showEditor();
    showDevices();

    return {
      // Merges live values (undefined removes one) and sends them when they changed.
      live(fields) {
        const next = Object.assign({}, live);
        for (const [key, value] of Object.entries(fields)) {
          if (value === undefined) delete next[key];
          else next[key] = value;
        }
        const text = JSON.stringify(next);
        if (text === liveText) return;
        live = next;
        liveText = text;
        q.emit("deck:live_data", live);
      },
      hotkeyButtons: hotkeyButtons,
      runButton(id) {
        runSlot(id.pageId, id.slotIndex);
      },
      onButtonsChange(callback) {
        onButtons = callback;
      },
    };
  }
})();
