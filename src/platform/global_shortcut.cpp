#include "platform/global_shortcut.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/json_view.hpp"

namespace qivo::platform {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::optional<std::uint8_t> modifier_named(std::string_view name) {
    constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> kMods = {{
        {"Control", shortcut_mod::kControl},
        {"Alt", shortcut_mod::kAlt},
        {"Shift", shortcut_mod::kShift},
        {"Super", shortcut_mod::kSuper},
    }};
    for (const auto& [n, bit] : kMods)
        if (same_name(name, n)) return bit;
    return std::nullopt;
}

std::optional<std::uint32_t> keysym_named(std::string_view name) {
    if (name.size() == 1) {
        const char c = lower(name[0]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<std::uint32_t>(c);
        return std::nullopt;
    }
    if (name.size() <= 3 && lower(name[0]) == 'f') {
        unsigned n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        if (name[1] == '0' || n < 1 || n > 24) return std::nullopt;
        return 0xffbe + (n - 1);  // XK_F1 onwards
    }
    constexpr std::array<std::pair<std::string_view, std::uint32_t>, 14> kKeys = {{
        {"Up", 0xff52},     {"Down", 0xff54},   {"Left", 0xff51},   {"Right", 0xff53}, {"Space", 0x20},
        {"Enter", 0xff0d},  {"Tab", 0xff09},    {"Backspace", 0xff08}, {"Delete", 0xffff}, {"Home", 0xff50},
        {"End", 0xff57},    {"PageUp", 0xff55}, {"PageDown", 0xff56},  {"Insert", 0xff63},
    }};
    for (const auto& [n, sym] : kKeys)
        if (same_name(name, n)) return sym;
    return std::nullopt;
}

}  // namespace

std::optional<ParsedShortcut> parse_shortcut(std::string_view text) {
    ParsedShortcut out;
    bool have_key = false;
    while (true) {
        const std::size_t plus = text.find('+');
        const std::string_view part = text.substr(0, plus);
        if (part.empty() || have_key) return std::nullopt;
        if (auto mod = modifier_named(part)) {
            if (out.modifiers & *mod) return std::nullopt;
            out.modifiers |= *mod;
        } else if (auto sym = keysym_named(part)) {
            out.keysym = *sym;
            have_key = true;
        } else {
            return std::nullopt;
        }
        if (plus == std::string_view::npos) break;
        text.remove_prefix(plus + 1);
    }
    if (!have_key) return std::nullopt;
    return out;
}

std::string shortcut_press_payload(std::string_view shortcut) {
    return nlohmann::json{{"shortcut", std::string(shortcut)}}.dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace);
}

namespace {

// The arguments of a shortcut command as the dispatcher reads every other
// command's: text that does not read, and a missing or mistyped key, are
// said as such.
Result<nlohmann::json> shortcut_args(const CommandCall& call) {
    if (call.raw_body) return fail("the arguments of command `" + call.name + "` were bytes, not a record");
    return read_call_args(call);
}

std::string invalid_shortcut_text(const CommandCall& call, std::string_view reason) {
    return "invalid args `shortcut` for command `" + call.name + "`: " + std::string(reason);
}

}  // namespace

bool handle_shortcut_command(Shell& shell, CommandCall& call) {
    if (call.name != kShortcutUnregisterAllCommand && call.name != kShortcutRegisterCommand) return false;
    auto args = shortcut_args(call);
    if (!args) {
        call.responder.answer(CommandAnswer::failure(args.error()));
        return true;
    }
    if (call.name == kShortcutUnregisterAllCommand) {
        shell.unregister_all_global_shortcuts();
        call.responder.answer(CommandAnswer::success("null"));
        return true;
    }
    auto it = args->is_object() ? args->find("shortcut") : args->end();
    if (it == args->end() || it->is_null()) {
        call.responder.answer(CommandAnswer::failure(
            invalid_shortcut_text(call, "command " + call.name + " missing required key shortcut")));
        return true;
    }
    auto text = read_string(JsonView(*it));
    if (!text) {
        call.responder.answer(CommandAnswer::failure(invalid_shortcut_text(call, text.error())));
        return true;
    }
    auto done = shell.register_global_shortcut(*text);
    call.responder.answer(done ? CommandAnswer::success("null") : CommandAnswer::failure(done.error()));
    return true;
}

}  // namespace qivo::platform
