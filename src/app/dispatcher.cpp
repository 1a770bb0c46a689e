#include "app/dispatcher.hpp"

#include <cxxabi.h>

#include <charconv>
#include <cstdlib>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/panic.hpp"

namespace qivo::app {

namespace {

using nlohmann::json;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// --- the JSON reader's messages for the primitive argument types ------------
// (the same wording as the record readers: "invalid type: <found>, expected
// <what>", "invalid value: integer `<n>`, expected <type>")

// A floating-point value as the reader writes it: the shortest text that
// reads back to the same value, without an exponent, and with ".0" when it
// has no fraction.
std::string float_text(double d) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string out = ec == std::errc{} ? std::string(buf, end) : std::to_string(d);
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

void append_quoted(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xf];
                    out += '}';
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// How the reader names a value it did not expect.
std::string found(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        case json::value_t::string: {
            std::string out = "string ";
            append_quoted(out, v.get_ref<const std::string&>());
            return out;
        }
        case json::value_t::array: return "sequence";
        case json::value_t::binary: return "byte array";
        default: return "map";
    }
}

std::unexpected<std::string> invalid_type(const json& v, std::string_view expected) {
    return fail("invalid type: " + found(v) + ", expected " + std::string(expected));
}

std::unexpected<std::string> invalid_value(const json& v, std::string_view expected) {
    return fail("invalid value: " + found(v) + ", expected " + std::string(expected));
}

// An integer of type T (one of the reader's integer types named `type`).
template <class T>
Result<T> read_integer(const json& v, std::string_view type) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(v, type);
        return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (n < 0) return invalid_value(v, type);
            if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return invalid_value(v, type);
        } else {
            if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return invalid_value(v, type);
        }
        return static_cast<T>(n);
    }
    return invalid_type(v, type);
}

// Decodes one front-end argument of a primitive type.
Result<CallContext::Value> decode_primitive(const json& v, ArgType type) {
    using Value = CallContext::Value;
    switch (type) {
        case ArgType::Text:
            if (!v.is_string()) return invalid_type(v, "a string");
            return Value(std::in_place_type<std::string>, v.get<std::string>());
        case ArgType::Boolean:
            if (!v.is_boolean()) return invalid_type(v, "a boolean");
            return Value(std::in_place_type<bool>, v.get<bool>());
        case ArgType::Integer: {
            auto n = read_integer<std::int64_t>(v, "i64");
            if (!n) return fail(n.error());
            return Value(std::in_place_type<std::int64_t>, *n);
        }
        case ArgType::Unsigned: {
            auto n = read_integer<std::uint64_t>(v, "u64");
            if (!n) return fail(n.error());
            return Value(std::in_place_type<std::uint64_t>, *n);
        }
        case ArgType::U16: {
            auto n = read_integer<std::uint16_t>(v, "u16");
            if (!n) return fail(n.error());
            return Value(std::in_place_type<std::uint16_t>, *n);
        }
        case ArgType::U32: {
            auto n = read_integer<std::uint32_t>(v, "u32");
            if (!n) return fail(n.error());
            return Value(std::in_place_type<std::uint32_t>, *n);
        }
        case ArgType::Number:
            if (!v.is_number()) return invalid_type(v, "f64");
            return Value(std::in_place_type<double>, v.get<double>());
        case ArgType::TextList: {
            if (!v.is_array()) return invalid_type(v, "a sequence");
            std::vector<std::string> out;
            out.reserve(v.size());
            for (const auto& e : v) {
                if (!e.is_string()) return invalid_type(e, "a string");
                out.push_back(e.get<std::string>());
            }
            return Value(std::in_place_type<std::vector<std::string>>, std::move(out));
        }
        case ArgType::ByteList: {
            if (!v.is_array()) return invalid_type(v, "a sequence");
            std::vector<std::uint8_t> out;
            out.reserve(v.size());
            for (const auto& e : v) {
                auto b = read_integer<std::uint8_t>(e, "u8");
                if (!b) return fail(b.error());
                out.push_back(*b);
            }
            return Value(std::in_place_type<std::vector<std::uint8_t>>, std::move(out));
        }
        case ArgType::Any:
        case ArgType::Record:
            break;
    }
    return Value(std::in_place_type<const json*>, &v);
}

// The last name of a type: "StatsDb" for qivo::stats::StatsDb.
std::string short_type_name(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    if (auto colon = name.rfind("::"); colon != std::string::npos && name.find('<') == std::string::npos)
        name.erase(0, colon + 2);
    return name;
}

using Handlers = std::vector<Handler>;

// Decodes the call's arguments, runs the handler and answers the call.
void run_call(App& app, const Handlers& handlers, const CommandSpec& spec, platform::CommandCall& call) {
    auto& responder = call.responder;
    CallContext ctx(app, spec, call.window);

    json args;
    if (!spec.args.empty() && !call.raw_body) args = json::parse(call.args_json, nullptr, false);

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
        if (value == nullptr || (a.optional && value->is_null())) {
            if (a.optional) continue;  // absent
            responder.answer(platform::CommandAnswer::failure(ctx.invalid_args_text(
                a.key, "command " + std::string(spec.name) + " missing required key " + std::string(a.key))));
            return;
        }
        auto decoded = decode_primitive(*value, a.type);
        if (!decoded) {
            responder.answer(platform::CommandAnswer::failure(ctx.invalid_args_text(a.key, decoded.error())));
            return;
        }
        ctx.set(i, std::move(*decoded));
    }

    const Handler& handler = handlers[command_index(spec)];
    if (!handler) {
        responder.answer(platform::CommandAnswer::failure(command_unavailable_text(spec.name)));
        return;
    }
    Reply reply = fail(std::string());
    try {
        reply = handler(ctx);
    } catch (const std::exception& e) {
        report_panic("command " + std::string(spec.name), e.what());
        reply = fail("command " + std::string(spec.name) + " failed: " + e.what());
    } catch (...) {
        report_panic("command " + std::string(spec.name), "unknown exception");
        reply = fail("command " + std::string(spec.name) + " failed");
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

Answer Answer::of(const nlohmann::ordered_json& value) {
    return Answer{value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

// --- CallContext --------------------------------------------------------------

CallContext::CallContext(App& app, const CommandSpec& spec, std::string_view window)
    : app_(app), spec_(spec), window_(window) {}

const CallContext::Value& CallContext::slot(std::string_view key) const {
    for (std::size_t i = 0; i < spec_.args.size(); ++i)
        if (spec_.args[i].key == key) return values_[i];
    throw std::logic_error("command " + std::string(spec_.name) + " has no argument `" + std::string(key) + "`");
}

void CallContext::throw_wrong_type(std::string_view key) const {
    throw std::logic_error("argument `" + std::string(key) + "` of command " + std::string(spec_.name) +
                           " was asked for with the wrong type");
}

const nlohmann::json& CallContext::json(std::string_view key) const {
    const Value& v = slot(key);
    if (const auto* p = std::get_if<const nlohmann::json*>(&v)) return **p;
    throw_wrong_type(key);
}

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

// --- Dispatcher ---------------------------------------------------------------

std::string command_unavailable_text(std::string_view name) {
    return "command " + std::string(name) + " is not available in this build yet";
}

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
    std::shared_ptr<const Handlers> handlers = handlers_;
    app_.runtime().spawn([&app, handlers, spec, owned] { run_call(app, *handlers, *spec, *owned); });
    return true;
}

void install_dispatcher(App& app, const std::shared_ptr<Dispatcher>& dispatcher) {
    dispatcher->seal();
    std::weak_ptr<Dispatcher> weak = dispatcher;
    app.shell().set_command_handler([weak](platform::CommandCall& call) {
        auto d = weak.lock();
        return d && d->invoke_handler(call);
    });
}

std::shared_ptr<Dispatcher> install_dispatcher(App& app) {
    auto dispatcher = std::make_shared<Dispatcher>(app);
    bind_all_commands(*dispatcher);
    install_dispatcher(app, dispatcher);
    return dispatcher;
}

}  // namespace qivo::app
