// The main page: the game link's state from gsi_status, kept current by the
// gsi: events. Other windows (overlay, board, deck) load the same page and
// stay transparent until their views exist.
"use strict";

(function () {
  const label = (window.qivo && window.qivo.label) || "main";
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
})();
