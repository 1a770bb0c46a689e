// The main page: the game link's state from gsi_status, kept current by the
// gsi: events. Other windows (overlay, board, deck) load the same page and
// stay transparent until their views exist.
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

  function show(status) {
    link.className = "badge answered";
    if (!status || typeof status !== "object") {
      link.textContent = "Unknown";
      return;
    }
    link.textContent = status.connected ? "Connected" : "Waiting for the game";
    if (status.port !== undefined) port.textContent = String(status.port);
    if (typeof status.lastSeenMs === "number")
      last.textContent = Math.round(status.lastSeenMs / 1000) + " s ago";
  }

  function unavailable(error) {
    link.className = "badge answered";
    link.textContent = "Not running";
    detail.textContent = String(error);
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
    window.qivo.listen("gsi:state", refresh);
  }
  refresh();
  if (window.qivo) startGifTriggers(window.qivo);

  // GIF manual triggers by global shortcut and by their interval timer: every
  // 20 seconds the configuration is read, the shortcuts re-registered when
  // their bindings changed, and the interval schedule run.
  function startGifTriggers(q) {
    const gif = window.QivoGif;
    const shortcuts = q.shortcuts;
    const schedule = new gif.IntervalSchedule();
    let held = [];
    let bindings = null;
    const ignore = () => {};
    if (shortcuts) {
      shortcuts.onPress((text) => {
        const entry = held.find((h) => h.shortcut === text);
        const call = entry && gif.pressCall(entry);
        if (call) q.invoke(call.cmd, call.args).catch(ignore);
      });
    }
    async function turn() {
      let config;
      try {
        config = await q.invoke("streaming_get_config");
      } catch (e) {
        return;
      }
      const plan = gif.shortcutPlan(config, [], []);
      const key = JSON.stringify(plan);
      if (shortcuts && key !== bindings) {
        bindings = key;
        held = await gif.registerShortcuts(shortcuts, plan, (line) => console.warn(line));
      }
      schedule.turn(config, Date.now(), (id) =>
        q.invoke("streaming_giphy_fire_manual", { args: { id: id } }).catch(ignore));
    }
    turn();
    setInterval(turn, 20000);
  }
})();
