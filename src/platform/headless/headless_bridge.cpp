// The headless shell's page bridge: events to the pages kept in its record,
// events a test's page emits to the program, and command calls delivered to
// the command handler and waited for.
#include <memory>

#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/headless/headless_shell_impl.hpp"
#include "platform/page_assets.hpp"

namespace qivo::platform {

using headless::keep_latest;
using headless::kOutsidePage;
using headless::window_missing;

Status HeadlessShell::record_event(std::string_view kind, std::string_view target, std::string_view event,
                                   const std::string& payload_json) {
    std::lock_guard lock(mu_);
    // Nothing to build when nothing is traced or kept (the program's own
    // headless run, on every game post).
    if (trace_ || record_limit_ != 0) {
        std::string call(kind);
        call += ' ';
        if (!target.empty()) (call += target) += ' ';
        record(call += event);
    }
    if (auto st = check("emit", event); !st) return st;
    if (record_limit_ != 0)
        keep_latest(events_, record_limit_,
                    EmittedEvent{std::string(event), payload_json, std::string(target)});
    return {};
}

Status HeadlessShell::emit(std::string_view event, std::string payload_json) {
    auto st = record_event("emit", {}, event, payload_json);
    if (st) deliver_to_listeners(event, payload_json);
    return st;
}

Status HeadlessShell::page_emit(std::string_view label, std::string_view event, std::string_view payload_json) {
    {
        std::lock_guard lock(mu_);
        record("page_emit " + std::string(label) + " " + std::string(event));
        const WindowState* w = find(label);
        if (!w) return fail(window_missing(label));
        if (!is_program_page(page_address(w->config.url))) return fail(std::string(kOutsidePage));
    }
    // As the desktop shell does: the page's value is parsed and written
    // again, so handlers see compact JSON text.
    auto value = parse_json(payload_json);
    if (!value) return fail("the event payload is not JSON");
    deliver_to_listeners(event, value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return {};
}

Status HeadlessShell::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
    return record_event("emit_to", label, event, payload_json);
}

void HeadlessShell::deliver_command(CommandCall call) {
    if (handle_shortcut_command(*this, call)) return;
    CommandHandler handler;
    {
        std::lock_guard lock(mu_);
        handler = command_handler_;
    }
    if (handler && handler(call)) return;
    call.responder.answer(CommandAnswer::failure(command_not_found_text(call.name)));
}

CommandAnswer HeadlessShell::invoke_call(CommandCall call, std::chrono::milliseconds wait) {
    struct Slot {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<CommandAnswer> answer;
    };
    {
        // As in the desktop shell, a window showing a page outside the
        // program calls nothing.
        std::lock_guard lock(mu_);
        if (const WindowState* w = find(call.window); w && !is_program_page(page_address(w->config.url))) {
            record("refused " + call.name + " from " + call.window);
            return CommandAnswer::failure(std::string(kOutsidePage));
        }
    }
    auto slot = std::make_shared<Slot>();
    call.responder = CommandResponder([slot](CommandAnswer answer) {
        {
            std::lock_guard lock(slot->mu);
            slot->answer = std::move(answer);
        }
        slot->cv.notify_all();
    });
    std::string name = call.name;
    deliver_command(std::move(call));
    std::unique_lock lock(slot->mu);
    if (!slot->cv.wait_for(lock, wait, [&] { return slot->answer.has_value(); }))
        return CommandAnswer::failure("no answer to command " + name + " within " + std::to_string(wait.count()) + " ms");
    return std::move(*slot->answer);
}

CommandAnswer HeadlessShell::invoke(std::string name, std::string args_json, std::string window,
                                    std::chrono::milliseconds wait) {
    CommandCall call;
    call.name = std::move(name);
    call.args_json = std::move(args_json);
    call.window = std::move(window);
    return invoke_call(std::move(call), wait);
}

CommandAnswer HeadlessShell::invoke_bytes(std::string name, std::vector<std::uint8_t> body, std::string window,
                                          std::chrono::milliseconds wait) {
    CommandCall call;
    call.name = std::move(name);
    call.raw_body = std::move(body);
    call.window = std::move(window);
    return invoke_call(std::move(call), wait);
}

}  // namespace qivo::platform
