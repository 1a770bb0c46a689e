/*
 * Turns a front-end call by name into one handler run and its answer. invoke_handler looks up the
 * command's spec, then calls run_call on the calling thread or queues it on the blocking pool.
 * run_call decodes the arguments into the CallContext, runs the bound handler and hands its Reply
 * to the call's responder, unless the handler took the responder over through answer_later.
 * Handlers have to be bound before install_dispatcher seals the table, which calls then read
 * without a lock.
 */
#include "app/dispatcher.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/panic.hpp"

namespace qivo::app {

namespace {

// Bytes that are not valid UTF-8 are replaced in the output; with the library's default error
// handler, dump would throw on them.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Names the variant alternative outright, so a value lands in exactly the type the table gives it
// and the later get_if<T> finds it, with no conversion between the number types or bool.
template <class T>
Result<CallContext::Value> as_value(Result<T> r) {
    if (!r) return fail(std::move(r.error()));
    return CallContext::Value(std::in_place_type<T>, std::move(*r));
}

// Decodes one front-end argument of a primitive type with the JSON readers,
// whose failure texts the front end is promised.
Result<CallContext::Value> decode_primitive(const json& v, ArgType type) {
    const JsonView view(v);
    switch (type) {
        case ArgType::Text: return as_value(read_string(view));
        case ArgType::Boolean: return as_value(read_bool(view));
        case ArgType::Integer: return as_value(read_i64(view));
        case ArgType::Unsigned: return as_value(read_u64(view));
        case ArgType::U16: return as_value(read_u16(view));
        case ArgType::U32: return as_value(read_u32(view));
        case ArgType::Number: return as_value(read_f64(view));
        case ArgType::TextList: return as_value(read_json<std::vector<std::string>>(view));
        case ArgType::ByteList: return as_value(read_json<std::vector<std::uint8_t>>(view));
        // These two keep a pointer into the parsed arguments instead of a copy. It is good only
        // while run_call's `args` lives, so work that goes on after the handler returns needs its
        // own copy.
        case ArgType::Any:
        case ArgType::Record: break;
    }
    // Read later: by the handler, or by the record's reader through the call.
    return CallContext::Value(std::in_place_type<const json*>, &v);
}

// The last name of a type: "StatsDb" for qivo::stats::StatsDb.
std::string short_type_name(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    // The cut is skipped for templates, where the last "::" may sit inside the argument list:
    // "a::Box<b::Item>" would otherwise shrink to "Item>".
    if (auto colon = name.rfind("::"); colon != std::string::npos && name.find('<') == std::string::npos)
        name.erase(0, colon + 2);
    return name;
}

using Handlers = std::vector<Handler>;

// Decodes the call's arguments, runs the handler and answers the call.
void run_call(App& app, const Handlers& handlers, const CommandSpec& spec, platform::CommandCall& call) {
    auto& responder = call.responder;
    CallContext ctx(app, spec, call.window);
    ctx.set_responder(&responder);

    // Arguments that are not a JSON object hold no keys; text that is not
    // JSON is said to be so, where its reading stopped, also to a command
    // that takes none (it was not sent what the view meant to send).
    json args;
    // With a raw body `args` stays null: a command without arguments still runs, while one with
    // arguments is refused at its first one in the loop below.
    if (!call.raw_body) {
        auto parsed = platform::read_call_args(call);
        if (!parsed) {
            responder.answer(platform::CommandAnswer::failure(parsed.error()));
            return;
        }
        args = std::move(*parsed);
    }

    for (std::size_t i = 0; i < spec.args.size(); ++i) {
        const ArgSpec& a = spec.args[i];
        if (call.raw_body) {
            responder.answer(platform::CommandAnswer::failure(ctx.invalid_args_text(
                a.key, "command " + std::string(spec.name) + " expected a value for key " + std::string(a.key) +
                           " but the IPC call used a bytes payload")));
            return;
        }
        const json* value = nullptr;
        if (args.is_object()) {
            auto it = args.find(a.key);
            if (it != args.end()) value = &*it;
        }
        // A null sent for a required argument is not treated as missing. It goes on to the
        // decoder, which reports the wrong type, or passes through when the argument takes any
        // JSON value.
        if (value == nullptr || (a.optional && value->is_null())) {
            // The slot keeps its initial monostate, which opt() and optional_record() read as "not
            // given".
            if (a.optional) continue;  // absent
            responder.answer(platform::CommandAnswer::failure(ctx.invalid_args_text(
                a.key, "command " + std::string(spec.name) + " missing required key " + std::string(a.key))));
            return;
        }
        JsonFailurePath where;
        auto decoded = decode_primitive(*value, a.type);
        if (!decoded) {
            responder.answer(
                platform::CommandAnswer::failure(ctx.invalid_args_text(a.key, where.named(a.key, decoded.error()))));
            return;
        }
        ctx.set(i, std::move(*decoded));
    }

    // Looked up after decoding, so a command with bad arguments gets the argument failure even
    // when no handler is bound.
    const Handler& handler = handlers[command_index(spec)];
    if (!handler) {
        responder.answer(platform::CommandAnswer::failure(command_unavailable_text(spec.name)));
        return;
    }
    Reply reply = fail(std::string());
    // Nothing a handler throws leaves this function by way of the handler call: it is reported as
    // a panic and becomes the reply. This includes the logic_error that CallContext throws for an
    // unknown key or a wrong type.
    try {
        reply = handler(ctx);
    } catch (const std::exception& e) {
        report_panic("command " + std::string(spec.name), e.what());
        reply = fail("command " + std::string(spec.name) + " failed: " + e.what());
    } catch (...) {
        report_panic("command " + std::string(spec.name), "unknown exception");
        reply = fail("command " + std::string(spec.name) + " failed");
    }
    // From here `responder` has been moved from and must not be used. A success the handler
    // returned is dropped, as is a failure with empty text; a failure with text goes through the
    // handle.
    if (ctx.answers_later()) {
        // A failure it threw is the answer; else the handle gives it.
        if (!reply && !reply.error().empty()) ctx.answer_later()(std::move(reply));
        return;
    }
    if (reply)
        responder.answer(platform::CommandAnswer::success(std::move(reply->json)));
    else
        responder.answer(platform::CommandAnswer::failure(reply.error()));
}

}  // namespace

// --- Answer -------------------------------------------------------------------

Answer Answer::text(std::string_view s) { return Answer{dump(nlohmann::json(std::string(s)))}; }

Answer Answer::of(const nlohmann::json& value) { return Answer{dump(value)}; }

// Separate from the overload above because ordered_json keeps keys in insertion order, while json
// sorts them; converting one to the other would lose the order.
Answer Answer::of(const nlohmann::ordered_json& value) {
    return Answer{value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

// --- LaterAnswer --------------------------------------------------------------

struct LaterAnswer::State {
    // Copies of a handle may answer from different threads; the lock lets one at a time into the
    // responder.
    std::mutex mu;
    platform::CommandResponder responder;
};

LaterAnswer::LaterAnswer(platform::CommandResponder responder) : state_(std::make_shared<State>()) {
    state_->responder = std::move(responder);
}

void LaterAnswer::operator()(Reply reply) const {
    // A default-constructed handle has no call behind it, so answering through it does nothing.
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    if (reply)
        state_->responder.answer(platform::CommandAnswer::success(std::move(reply->json)));
    else
        state_->responder.answer(platform::CommandAnswer::failure(reply.error()));
}

// --- CallContext --------------------------------------------------------------

LaterAnswer CallContext::answer_later() {
    // The first call moves the responder out of the dispatcher's call; later ones return copies
    // that share the same state. Without a responder set beforehand it throws.
    if (!later_) {
        if (!responder_) throw std::logic_error("command " + std::string(spec_.name) + " cannot answer later");
        later_ = LaterAnswer(std::move(*responder_));
    }
    return *later_;
}

// Both `spec` and `window` are kept as references to the caller's data, not copied. The context
// must not outlive the call, and a handler that keeps the window label for later work has to copy
// it.
CallContext::CallContext(App& app, const CommandSpec& spec, std::string_view window)
    : app_(app), spec_(spec), window_(window) {}

// Position in spec_.args equals position in values_, because run_call stores argument i with
// set(i, ...). An absent optional argument is still found, as monostate; only a key the command
// does not declare throws.
const CallContext::Value& CallContext::slot(std::string_view key) const {
    for (std::size_t i = 0; i < spec_.args.size(); ++i)
        if (spec_.args[i].key == key) return values_[i];
    throw std::logic_error("command " + std::string(spec_.name) + " has no argument `" + std::string(key) + "`");
}

// Also reached when arg<T>() or json() is used on an optional argument that was not sent, since
// monostate matches neither.
void CallContext::throw_wrong_type(std::string_view key) const {
    throw std::logic_error("argument `" + std::string(key) + "` of command " + std::string(spec_.name) +
                           " was asked for with the wrong type");
}

const nlohmann::json& CallContext::json(std::string_view key) const {
    const Value& v = slot(key);
    if (const auto* p = std::get_if<const nlohmann::json*>(&v)) return **p;
    throw_wrong_type(key);
}

// For a call of open_url without its argument the text reads: invalid args `url` for command
// `open_url`: command open_url missing required key url.
std::string CallContext::invalid_args_text(std::string_view key, std::string_view reason) const {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += spec_.name;
    text += "`: ";
    text += reason;
    return text;
}

std::string CallContext::state_missing_text(const std::type_info& type) const {
    return "state `" + short_type_name(type) + "` is not registered (needed by command " + std::string(spec_.name) +
           ")";
}

std::string incomplete_record_text(std::string_view path, const AbsentMembers& absent) {
    std::string text;
    const std::string* part = nullptr;
    for (const AbsentMember& member : absent.members) {
        // A new group starts whenever the part differs from the previous member's, so members of
        // one record must be adjacent in the list. With path "args", members a and b of part ""
        // and c of part ".part" give: `args` leaves out `a`, `b`; `args.part` leaves out `c`.
        if (!part || member.part != *part) {
            if (part) text += "; ";
            text += "`" + std::string(path) + member.part + "` leaves out ";
            part = &member.part;
        } else {
            text += ", ";
        }
        text += "`" + std::string(member.key) + "`";
    }
    if (absent.more) text += " and " + std::to_string(absent.more) + " more";
    text += ": a save takes the whole record, as the settings view sends it, so nothing was changed";
    return text;
}

// --- Dispatcher ---------------------------------------------------------------

std::string commands_busy_text(std::string_view name) {
    return "command " + std::string(name) + " was not run: too many commands are waiting, try again in a moment";
}

std::string command_unavailable_text(std::string_view name) {
    return "command " + std::string(name) + " is not available in this build yet";
}

// The table has its full size from the start, with empty handlers, so any command_index fits and
// an empty entry means "not bound".
Dispatcher::Dispatcher(App& app) : app_(app), handlers_(std::make_shared<Handlers>(kCommandCount)) {}

bool Dispatcher::bind(std::string_view name, Handler handler) {
    if (sealed_) return false;
    const CommandSpec* spec = find_command(name);
    if (!spec) return false;
    (*handlers_)[command_index(*spec)] = std::move(handler);
    return true;
}

bool Dispatcher::is_bound(std::string_view name) const {
    const CommandSpec* spec = find_command(name);
    return spec && static_cast<bool>((*handlers_)[command_index(*spec)]);
}

bool Dispatcher::invoke_handler(platform::CommandCall& call) {
    const CommandSpec* spec = find_command(call.name);
    if (!spec) return false;
    if (!spec->async) {
        run_call(app_, *handlers_, *spec, call);
        return true;
    }
    // The task owns the call from here; its answer is the only way the
    // outcome reaches the front end.
    auto owned = std::make_shared<platform::CommandCall>(std::move(call));
    App& app = app_;
    // The task holds the table itself and not `this`, so it can finish after the dispatcher is
    // gone. The application is captured by reference and has to outlive the task.
    std::shared_ptr<const Handlers> handlers = handlers_;
    // Commands block (requests, files, processes): they run on the blocking
    // pool, so a slow one never holds up the others or the runtime's tasks.
    if (!app_.runtime().spawn_blocking([&app, handlers, spec, owned] { run_call(app, *handlers, *spec, *owned); }))
        owned->responder.answer(platform::CommandAnswer::failure(commands_busy_text(spec->name)));
    return true;
}

void install_dispatcher(App& app, const std::shared_ptr<Dispatcher>& dispatcher) {
    // Sealing comes first, so no bind can change the table once calls may be reading it on other
    // threads.
    dispatcher->seal();
    std::weak_ptr<Dispatcher> weak = dispatcher;
    app.shell().set_command_handler([weak](platform::CommandCall& call) {
        // The lock keeps the dispatcher alive during the call. Once it is gone, calls return
        // false, just as for an unknown name.
        auto d = weak.lock();
        return d && d->invoke_handler(call);
    });
}

}  // namespace qivo::app
