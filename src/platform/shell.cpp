/*
 * Implements the parts of the shell that need no window system: handing emitted events to the
 * program's own handlers, and turning the outcome of a command into JSON text for its caller. A
 * command's arguments are parsed by read_call_args, and its result travels as a CommandAnswer
 * through a CommandResponder, which passes at most one answer to its sink. The event methods share
 * one EventListeners object that lives until stop_listeners() or the destructor; once it is gone
 * they do nothing.
 */
#include "platform/shell.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/fs.hpp"
#include "core/json_parse.hpp"
#include "platform/event_listeners.hpp"

namespace qivo::platform {

Shell::Shell() : listeners_of_events_(std::make_unique<EventListeners>()) {}

// Defaulted here because the header only forward-declares EventListeners, and unique_ptr needs the
// complete type to delete it.
Shell::~Shell() = default;

std::uint64_t Shell::listen(std::string event, EventHandler handler) {
    // A shell being taken apart delivers nothing more.
    return listeners_of_events_ ? listeners_of_events_->listen(std::move(event), std::move(handler)) : 0;
}

void Shell::unlisten(std::uint64_t id) {
    if (listeners_of_events_) listeners_of_events_->unlisten(id);
}

// With the default pages_listen(), which returns true, the handlers are not consulted at all.
bool Shell::event_heard(std::string_view event) const {
    return pages_listen() || (listeners_of_events_ && listeners_of_events_->has_handlers(event));
}

void Shell::deliver_to_listeners(std::string_view event, const std::string& payload_json) {
    if (listeners_of_events_) listeners_of_events_->publish(event, payload_json);
}

void Shell::stop_listeners() { listeners_of_events_.reset(); }

std::string_view facility_name(Facility f) {
    switch (f) {
        case Facility::SingleInstance: return "single-instance";
        case Facility::Updater: return "updater";
        case Facility::ProcessControl: return "process";
        case Facility::Opener: return "opener";
        case Facility::Store: return "store";
        case Facility::GlobalShortcuts: return "global-shortcut";
        case Facility::StartAtLogin: return "autostart";
    }
    return "?";
}

CommandAnswer CommandAnswer::success(std::string json_text) { return CommandAnswer{true, std::move(json_text)}; }

CommandAnswer CommandAnswer::failure(std::string_view text) {
    // The replace handler turns invalid UTF-8 into U+FFFD where the default one would throw;
    // quotes are escaped, so no "x" becomes "no \"x\"".
    return CommandAnswer{false, nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::string CommandAnswer::text() const {
    // Parsing without exceptions gives a discarded value for malformed text, which is not a
    // string, so the raw text is returned.
    auto value = nlohmann::json::parse(json, nullptr, false);
    if (value.is_string()) return value.get<std::string>();
    return json;
}

CommandResponder::CommandResponder(Sink sink) : sink_(std::move(sink)) {}

// A moved-from std::function may still hold a target; emptying it explicitly keeps the source's
// destructor from answering too.
CommandResponder::CommandResponder(CommandResponder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

CommandResponder& CommandResponder::operator=(CommandResponder&& other) noexcept {
    if (this != &other) {
        // The call held so far must be answered before its sink is overwritten, or its caller
        // would wait forever.
        if (sink_) answer(CommandAnswer::failure("the command was dropped without an answer"));
        sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
}

CommandResponder::~CommandResponder() {
    if (sink_) answer(CommandAnswer::failure("the command ended without an answer"));
}

void CommandResponder::answer(CommandAnswer answer) {
    // Emptied before the call, so a sink that reaches this handle again finds nothing to answer.
    Sink sink = std::exchange(sink_, nullptr);
    if (!sink) return;
    // The destructor and the noexcept move assignment come through here, where an escaping
    // exception would terminate the program.
    try {
        sink(std::move(answer));
    } catch (...) {
        // The caller is gone; there is nobody left to tell.
    }
}

Result<nlohmann::json> read_call_args(const CommandCall& call) {
    auto args = parse_json(call.args_json);
    if (!args) return fail("the arguments of command `" + call.name + "` could not be read: " + args.error());
    return args;
}

std::string command_not_found_text(std::string_view name) {
    std::string text = "Command ";
    text += name;
    text += " not found";
    return text;
}

Result<std::filesystem::path> data_dir_for(std::string_view identifier) {
    auto base = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    if (!base) return fail("unknown path");
    return *base / std::string(identifier);
}

Status Shell::register_global_shortcut(std::string_view shortcut) {
    return fail("global shortcuts are not available here: " + std::string(shortcut));
}

}  // namespace qivo::platform
