// The page bridge of the desktop shell: the script every page of the
// program gets, the calls, events and link requests the pages post, the
// answers and events that go back to them, and the program's own pages
// served to the web views through its URI scheme.
#include <nlohmann/json.hpp>

#include "platform/global_shortcut.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"
#include "platform/settings_store.hpp"

namespace qivo::platform::gtk {

namespace {

std::string js_string(std::string_view s) {
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The script every page of the program gets before its own: the command
// bridge, the event listeners and the link opener.
std::string bridge_script(std::string_view label) {
    std::string s = R"JS((function () {
  "use strict";
  if (window.qivo || location.protocol !== "qivo:" || location.host !== "app") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qivo;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  // This load of the page: answers made for another one are not its own.
  const page = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join("");
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const bytesOf = (v) => v instanceof ArrayBuffer ? new Uint8Array(v) : (ArrayBuffer.isView(v) ? new Uint8Array(v.buffer, v.byteOffset, v.byteLength) : null);
  const qivo = {
    label: __LABEL__,
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        try {
          const raw = bytesOf(args);
          if (raw) post({ page, id, cmd: String(name), raw: Array.from(raw) });
          else post({ page, id, cmd: String(name), args: args === undefined ? {} : args });
        } catch (e) {
          pending.delete(id);
          reject(String(e));
        }
      });
    },
    // An event to the program's own handlers (never to other pages).
    emit(event, payload) {
      post({ emit: String(event), payload: payload === undefined ? null : payload });
    },
    listen(event, callback) {
      const key = String(event);
      // The program sends the page only the events it listens to.
      if (!listeners.has(key)) {
        listeners.set(key, new Set());
        post({ listen: key });
      }
      listeners.get(key).add(callback);
      return () => { const set = listeners.get(key); if (set) set.delete(callback); };
    },
    // Desktop-wide shortcuts: a press calls back with the shortcut's text.
    shortcuts: Object.freeze({
      register(shortcut) { return qivo.invoke("global_shortcut_register", { shortcut: String(shortcut) }); },
      unregisterAll() { return qivo.invoke("global_shortcut_unregister_all"); },
      onPress(callback) {
        return qivo.listen("global-shortcut", (p) => { if (p && typeof p.shortcut === "string") callback(p.shortcut); });
      },
    }),
  };
  Object.defineProperty(window, "qivo", { value: Object.freeze(qivo) });
  Object.defineProperty(window, "__qivo", { value: Object.freeze({
    resolve(to, id, ok, value) {
      if (to !== page) return false;
      const p = pending.get(id);
      if (!p) return false;
      pending.delete(id);
      (ok ? p.resolve : p.reject)(value);
      return true;
    },
    emit(event, payload) {
      const set = listeners.get(event);
      if (!set) return false;
      for (const callback of Array.from(set)) {
        try { callback(payload); } catch (e) { console.error(e); }
      }
      return true;
    },
  }) });
  // Links that ask for a new window open in the system's browser.
  document.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const a = e.composedPath().find((n) => n && n.tagName === "A");
    if (!a || !a.href) return;
    if (a.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try { url = new URL(a.href); } catch (_) { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    e.preventDefault();
    post({ open: url.href });
  });
})();)JS";
    const std::string marker = "__LABEL__";
    s.replace(s.find(marker), marker.size(), js_string(label));
    return s;
}

std::string event_script(std::string_view event, const std::string& payload_json) {
    return "window.__qivo ? window.__qivo.emit(" + js_string(event) + ", " + payload_json + ") : false";
}

Status GtkShell::emit(std::string_view event, std::string payload_json) {
    auto st = emit_in(std::nullopt, event, payload_json);
    if (st) deliver_to_listeners(event, payload_json);
    return st;
}

Status GtkShell::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
    return emit_in(std::string(label), event, payload_json);
}

// Runs the event in the program's own pages that listen to it: every one,
// or the one of the window `label`.
Status GtkShell::emit_in(std::optional<std::string> label, std::string_view event, const std::string& payload_json) {
    if (!nlohmann::json::accept(payload_json)) return fail("the event payload is not JSON");
    std::string script = event_script(event, payload_json);
    post_raw([this, label = std::move(label), event = std::string(event), script = std::move(script)] {
        for (auto& [l, w] : windows_)
            if ((!label || l == *label) && w->listening.contains(event) && is_own_page(*w)) evaluate(*w, script, {});
    });
    return {};
}

bool GtkShell::is_own_page(const Win& w) {
    const char* uri = webkit_web_view_get_uri(w.view);
    return uri && is_program_page(uri);
}

void GtkShell::evaluate(Win& w, const std::string& script, std::function<void(bool)> done) {
    auto* callback = done ? new std::function<void(bool)>(std::move(done)) : nullptr;
    webkit_web_view_evaluate_javascript(
        w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            const bool ok = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            if (auto* f = static_cast<std::function<void(bool)>*>(data)) {
                (*f)(ok);
                delete f;
            }
        },
        callback);
}

// The answer goes to the page that made the call, and to no other: not to
// the next load of the window, nor to a page outside the program.
void GtkShell::deliver_answer(const Caller& caller, std::int64_t id, const std::string& name,
                              const CommandAnswer& answer) {
    Win* w = find(caller.label);
    if (!w) return;
    const std::string head = "answered " + name + " in " + caller.label + (answer.ok ? " ok" : " failure");
    if (w->load != caller.load || !is_own_page(*w)) {
        trace(head + ": not delivered, the page that asked has gone");
        return;
    }
    std::string script = "window.__qivo ? window.__qivo.resolve(" + js_string(caller.page) + ", " +
                         std::to_string(id) + ", " + (answer.ok ? "true" : "false") + ", " + answer.json + ") : false";
    evaluate(*w, script, [this, head](bool delivered) { trace(head + (delivered ? ": delivered" : ": not delivered")); });
}

void GtkShell::on_page_call(Win& w, const std::string& text) {
    if (!is_own_page(w)) {
        trace("refused a call from a page outside the program in " + w.label);
        return;
    }
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    if (auto open = message.find("open"); open != message.end()) {
        if (!open->is_string()) return;
        std::string url = open->get<std::string>();
        if (url.starts_with("http:") || url.starts_with("https:") || url.starts_with("mailto:") ||
            url.starts_with("tel:"))
            (void)open_url(url);
        return;
    }
    if (auto listen = message.find("listen"); listen != message.end()) {
        // A page listens to a few dozen events; a name is short.
        if (!listen->is_string() || listen->get_ref<const std::string&>().size() > kMaxEventName ||
            w.listening.size() >= kMaxListenedEvents)
            return;
        w.listening.insert(listen->get<std::string>());
        return;
    }
    if (auto emitted = message.find("emit"); emitted != message.end()) {
        if (!emitted->is_string()) return;
        auto payload = message.find("payload");
        // Written again from the parsed value: handlers get compact JSON.
        deliver_to_listeners(emitted->get_ref<const std::string&>(),
                             payload == message.end() ? std::string("null")
                                                      : payload->dump(-1, ' ', false,
                                                                      nlohmann::json::error_handler_t::replace));
        return;
    }
    auto id = message.find("id");
    auto cmd = message.find("cmd");
    auto page = message.find("page");
    if (id == message.end() || !id->is_number_integer() || cmd == message.end() || !cmd->is_string() ||
        page == message.end() || !page->is_string() || page->get_ref<const std::string&>().size() > 64)
        return;
    auto call = std::make_shared<CommandCall>();
    call->name = cmd->get<std::string>();
    call->window = w.label;
    if (auto raw = message.find("raw"); raw != message.end() && raw->is_array()) {
        std::vector<std::uint8_t> bytes;
        for (const auto& b : *raw) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return;
            bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
        }
        call->raw_body = std::move(bytes);
    } else if (auto args = message.find("args"); args != message.end()) {
        call->args_json = args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    const std::int64_t call_id = id->get<std::int64_t>();
    call->responder = CommandResponder(
        [this, caller = Caller{w.label, w.load, page->get<std::string>()}, call_id,
         name = call->name](CommandAnswer answer) {
            post_raw([this, caller, call_id, name, answer = std::move(answer)] {
                deliver_answer(caller, call_id, name, answer);
            });
        });
    trace("invoke " + call->name + " from " + w.label);
    calls_->post([this, call] {
        // The store and shortcut commands are the shell's own, answered
        // before the program's command table sees the call.
        if (handle_store_command(*this, *call)) return;
        if (handle_shortcut_command(*this, *call)) return;
        CommandHandler handler;
        {
            std::lock_guard lock(mu_);
            handler = command_handler_;
        }
        if (handler && handler(*call)) return;
        call->responder.answer(CommandAnswer::failure(command_not_found_text(call->name)));
    });
}

void GtkShell::on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<Win*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    w->shell->on_page_call(*w, message);
}

void GtkShell::on_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string origin = std::string(kAssetOrigin) + "/";
    Result<ServedAsset> asset = fail("asset not found");
    if (uri && std::string_view(uri).starts_with(origin) && shell->assets_)
        asset = shell->assets_(std::string_view(uri).substr(origin.size() - 1));
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = asset->bytes.size();
    GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    std::string mime = asset->content_type.substr(0, asset->content_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    std::string policy;
    {
        std::lock_guard lock(shell->mu_);
        policy = shell->policy_;
    }
    if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace qivo::platform::gtk
