#pragma once
// The page script of a window test: what every probe can use (clicks and
// typing once the page shows the element, notes the test reads back from
// the settings file), around the probe's own steps.
#include <string>
#include <string_view>

namespace qivo::testing {

inline constexpr const char* kProbeHead = R"JS(
(function () {
  if (!window.qivo) return;
  const label = window.qivo.label;
)JS";
inline constexpr const char* kMainOnly = R"JS(
  if (label !== "main") return;
)JS";
inline constexpr const char* kProbeBody = R"JS(
  const q = window.qivo;
  // The user answers every confirmation with its confirming button, unless
  // a probe sets autoConfirm = false to answer the dialog itself.
  window.confirm = () => true;
  let autoConfirm = true;
  setInterval(() => {
    const yes = autoConfirm && document.querySelector("#confirm-dialog button.confirm");
    if (yes) yes.click();
  }, 50);
  const $ = (selector) => document.querySelector(selector);
  const $$ = (selector) => Array.from(document.querySelectorAll(selector));
  const until = (test, within = 60000) => new Promise((resolve, reject) => {
    const end = Date.now() + within;
    // The test may answer later (a promise) and may fail while the page is not there yet.
    const look = () => Promise.resolve().then(test).catch(() => undefined).then((v) => {
      if (v) resolve(v);
      else if (Date.now() > end) reject(new Error("timed out waiting for " + test));
      else setTimeout(look, 50);
    });
    look();
  });
  const textOf = (selector) => ($(selector) ? $(selector).textContent : "");
  const click = async (selector) => { const el = await until(() => { const e = $(selector); return e && !e.disabled && e; }); el.click(); };
  const type = async (selector, value) => {
    const el = await until(() => { const e = $(selector); return e && !e.disabled && e; });
    el.value = value;
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  };
  const openArea = (id) => click('nav button[data-area="' + id + '"]');
  let notes = Promise.resolve();
  const note = (key, value) => (notes = notes.then(() => q.invoke("store_set", { key: "probe_" + key, value: value }))
    .then(() => q.invoke("store_save")));
  (async () => {
)JS";
inline constexpr const char* kProbeEnd = R"JS(
  })().catch((e) => note("error", String(e) + " " + String(e && e.stack)));
})();
)JS";

// The whole script: the prelude, the probe's steps (statements of an async
// function, which may await), and its end, which notes a failure as "error".
// The steps run in the main window only.
inline std::string probe_script(std::string_view steps) {
    return std::string(kProbeHead) + kMainOnly + kProbeBody + std::string(steps) + kProbeEnd;
}

// The same for a probe whose steps run in every window of the program; they
// tell the windows apart by `label`.
inline std::string every_window_probe_script(std::string_view steps) {
    return std::string(kProbeHead) + kProbeBody + std::string(steps) + kProbeEnd;
}

}  // namespace qivo::testing
