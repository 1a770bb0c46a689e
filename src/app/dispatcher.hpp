#pragma once
// The command dispatcher: every call of the front end comes here by name. It
// matches the name against the command table, decodes the arguments by the
// table's types, supplies the context (the application handle, a shared
// state, the calling window), runs the command's handler and answers the
// call: synchronous commands before `invoke_handler` returns, asynchronous
// ones from the runtime's blocking pool.
//
// Owners bind one handler per command:
//
//     d.bind("stats_get_history", [](CallContext& c) -> Reply {
//         auto db = c.state<stats::StatsDb>();
//         if (!db) return fail(db.error());
//         return Answer::of(stats::get_history(**db, c.arg<std::int64_t>("limit"),
//                                              c.arg<std::int64_t>("offset"),
//                                              c.opt<std::string>("mapFilter")));
//     });
//
// A record argument is read through the context, by the record's own reader,
// so that a reading failure gets the dispatcher's wording:
//
//     auto args = c.record<LedgerAdjustArgs>("args");
//     if (!args) return fail(args.error());
//
// Each owner's bind function is called from the program's command
// bindings (program/command_bindings.cpp). A command of the table whose
// owner has bound nothing answers a failure naming the command.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "app/command_table.hpp"
#include "core/json_absent_members.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "platform/shell.hpp"

namespace qivo::app {

// A command's answer value, as JSON text.
struct Answer {
    std::string json = "null";

    static Answer null() { return Answer{}; }
    static Answer text(std::string_view s);
    static Answer boolean(bool b) { return Answer{b ? "true" : "false"}; }
    static Answer of(const nlohmann::json& value);
    static Answer of(const nlohmann::ordered_json& value);
    // Any value with a JSON codec (records with their keys in declaration
    // order).
    template <class T>
    static Answer value(const T& v) {
        return Answer{write_json_text(v)};
    }
    // JSON text the caller has already written.
    static Answer raw(std::string json_text) { return Answer{std::move(json_text)}; }
};

using Reply = Result<Answer>;

// A result as a command's reply: its value's JSON, or its failure text.
template <class T>
Reply to_reply(const Result<T>& r) {
    if (!r) return fail(r.error());
    return Answer::value(*r);
}
inline Reply to_reply(const Status& st) {
    if (!st) return fail(st.error());
    return Answer::null();
}

// The answer of an asynchronous command given after its handler returned:
// from the completion of the command's own outside request on the runtime,
// so that no thread waits for the peer meanwhile. The first answer counts;
// a handle dropped unanswered by every holder answers the shell's "ended
// without an answer" failure. Copies share the one call; any thread.
class LaterAnswer {
public:
    LaterAnswer() = default;
    explicit LaterAnswer(platform::CommandResponder responder);

    void operator()(Reply reply) const;
    template <class T>
    void operator()(const Result<T>& result) const {
        (*this)(to_reply(result));
    }

private:
    struct State;
    std::shared_ptr<State> state_;
};

// "`<path>` leaves out `a`, `b`; `<path>.part` leaves out `c`: ..." (the
// reason of whole_record's refusal), each record that lacks members named
// by its path once, in the order found.
std::string incomplete_record_text(std::string_view path, const AbsentMembers& absent);

// What a handler gets: its decoded front-end arguments, looked up by key,
// and the context parameters. Asking for a key the command does not have, or
// with a type other than the table's, is a programming error: it throws, and
// the dispatcher answers the call with a failure.
class CallContext {
public:
    // One decoded front-end argument; monostate when an optional one is absent.
    using Value = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, std::uint16_t, std::uint32_t, double,
                               std::string, std::vector<std::string>, std::vector<std::uint8_t>, const nlohmann::json*>;

    CallContext(App& app, const CommandSpec& spec, std::string_view window);

    App& app() const { return app_; }
    const CommandSpec& spec() const { return spec_; }
    std::string_view command() const { return spec_.name; }
    // Label of the window that made the call.
    std::string_view window() const { return window_; }

    // A required argument: std::string, bool, std::int64_t (integer),
    // std::uint64_t (unsigned), std::uint16_t, std::uint32_t, double (number),
    // std::vector<std::string> (list of texts), std::vector<std::uint8_t>
    // (list of bytes).
    template <class T>
    const T& arg(std::string_view key) const {
        const Value& v = slot(key);
        if (const T* p = std::get_if<T>(&v)) return *p;
        throw_wrong_type(key);
    }
    // An optional argument: nothing when the key was missing or null.
    template <class T>
    std::optional<T> opt(std::string_view key) const {
        const Value& v = slot(key);
        if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
        if (const T* p = std::get_if<T>(&v)) return *p;
        throw_wrong_type(key);
    }
    // The value of an "any JSON value" or record argument, as sent.
    const nlohmann::json& json(std::string_view key) const;

    // A record argument (any type with a JSON codec) read by its reader. A
    // reading failure comes back as the dispatcher's argument failure text.
    // The argument must be there: an absent optional one throws.
    // A failure inside the record names the member it met
    // ("`args.amount`: invalid type: null, expected i64").
    template <class T>
    Result<T> record(std::string_view key) const {
        JsonFailurePath where;
        Result<T> r = read_json<T>(JsonView(json(key)));
        if (!r) return fail(invalid_args_text(key, where.named(key, r.error())));
        return r;
    }
    // An optional record argument: none when its key was missing or null.
    template <class T>
    Result<std::optional<T>> optional_record(std::string_view key) const {
        if (std::holds_alternative<std::monostate>(slot(key))) return std::optional<T>();
        Result<T> r = record<T>(key);
        if (!r) return fail(std::move(r.error()));
        return std::optional<T>(std::move(*r));
    }

    // A record argument as a save command takes it: whole. Read by its
    // reader, then refused, naming them, when it leaves out members that the
    // record's writer always writes (and the window so always sends back),
    // its own or those of any record inside it, so that a view that lost its
    // draft, or part of it, can never put defaults in place of the user's
    // settings. Nothing has changed when it fails.
    template <JsonRecord R>
    Result<R> whole_record(std::string_view key) const {
        Result<R> r = record<R>(key);
        if (!r) return r;
        if (auto whole = require_whole<R>(key, JsonView(json(key)), key); !whole) return fail(std::move(whole.error()));
        return r;
    }
    // The same check for the record R found at `path` inside the argument
    // `key` (the document inside a save's argument record).
    template <JsonRecord R>
    Status require_whole(std::string_view key, JsonView value, std::string_view path) const {
        const AbsentMembers absent = absent_record_members<R>(value);
        if (absent.empty()) return {};
        return fail(invalid_args_text(key, incomplete_record_text(path, absent)));
    }

    // A registered shared state by type; a failure text naming the state and
    // the command when none is registered.
    template <class T>
    Result<std::shared_ptr<T>> state() const;

    // "invalid args `<key>` for command `<command>`: <reason>"
    std::string invalid_args_text(std::string_view key, std::string_view reason) const;

    // Takes the call's answer over, for a command of the asynchronous kind
    // whose work waits on a peer: when the handler returns, the dispatcher
    // answers only a failure it returned or threw (through the handle, where
    // the first answer counts); the handle answers once the work is done.
    LaterAnswer answer_later();
    // Whether the handler took the answer over.
    bool answers_later() const { return static_cast<bool>(later_); }

    // Used by the dispatcher while decoding.
    void set(std::size_t index, Value value) { values_[index] = std::move(value); }
    void set_responder(platform::CommandResponder* responder) { responder_ = responder; }

private:
    const Value& slot(std::string_view key) const;
    [[noreturn]] void throw_wrong_type(std::string_view key) const;
    std::string state_missing_text(const std::type_info& type) const;

    App& app_;
    const CommandSpec& spec_;
    std::string_view window_;
    std::array<Value, kMaxCommandArgs> values_{};
    platform::CommandResponder* responder_ = nullptr;
    std::optional<LaterAnswer> later_;
};

using Handler = std::function<Reply(CallContext&)>;

class Dispatcher {
public:
    explicit Dispatcher(App& app);

    // Binds the handler of a command of the table, replacing an earlier one.
    // False for a name that is not in the table, and once the dispatcher is
    // sealed (handlers do not change while calls run).
    bool bind(std::string_view name, Handler handler);
    bool is_bound(std::string_view name) const;
    // Fixes the handlers; done when the dispatcher is installed.
    void seal() { sealed_ = true; }

    // The shell's command handler. False (the call untouched) when the name
    // is not a command; true when the call has been answered (synchronous)
    // or will be answered from the runtime's blocking pool (asynchronous,
    // refused with commands_busy_text when the pool is full). Holds no
    // lock and keeps nothing between calls.
    bool invoke_handler(platform::CommandCall& call);

private:
    using Handlers = std::vector<Handler>;

    App& app_;
    std::shared_ptr<Handlers> handlers_;
    bool sealed_ = false;
};

// The failure of a command of the table that has no handler yet.
std::string command_unavailable_text(std::string_view name);
// The failure of an asynchronous command refused because the commands'
// pool and its queue are full.
std::string commands_busy_text(std::string_view name);

// Seals `dispatcher` and makes it the shell's command handler. The shell
// keeps only a weak reference: the caller keeps the dispatcher alive for as
// long as calls should reach it.
void install_dispatcher(App& app, const std::shared_ptr<Dispatcher>& dispatcher);

template <class T>
Result<std::shared_ptr<T>> CallContext::state() const {
    if (auto s = app_.states().get<T>()) return s;
    return fail(state_missing_text(typeid(T)));
}

}  // namespace qivo::app
