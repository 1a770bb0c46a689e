#include "streaming/config/list_normalizers.hpp"

#include <algorithm>
#include <array>

#include "core/unicode.hpp"
#include "streaming/config/command_word.hpp"
#include "streaming/config/template_render.hpp"

namespace qivo::streaming::config {

std::string make_unique_name(std::string_view name, const std::vector<std::string>& taken) {
    const auto is_taken = [&](std::string_view candidate) {
        return std::ranges::find(taken, candidate) != taken.end();
    };
    if (!is_taken(name)) return std::string(name);
    for (std::size_t n = 2;; ++n) {
        std::string candidate = std::string(name) + std::to_string(n);
        if (!is_taken(candidate)) return candidate;
    }
}

namespace {

constexpr std::size_t kReplyChars = 500;
constexpr std::uint32_t kMaxCommandCooldown = 3600;

}  // namespace

std::string strip_reply_lead(std::string_view text, std::size_t max) {
    const std::size_t start = text.find_first_not_of(" !");
    return truncate_chars(start == std::string_view::npos ? std::string_view{} : text.substr(start), max);
}

bool normalize_chat_command(ChatCommand& command, std::vector<std::string>& kept) {
    std::string name = command_word_form(command.name);
    if (name.empty()) {
        if (!command.builtin) return false;
        name = *command.builtin;
    }
    command.name = make_unique_name(name, kept);
    kept.push_back(command.name);
    if (command.id.empty()) command.id = command.name;
    command.response_template = strip_reply_lead(command.response_template, kReplyChars);
    if (command.spend_reply_template)
        command.spend_reply_template = strip_reply_lead(*command.spend_reply_template, kReplyChars);
    command.cooldown_seconds = std::min(command.cooldown_seconds, kMaxCommandCooldown);
    command.user_cooldown_seconds = std::min(command.user_cooldown_seconds, kMaxCommandCooldown);
    return true;
}

void normalize_chat_commands(std::vector<ChatCommand>& commands, std::vector<std::string>& kept) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!normalize_chat_command(commands[i], kept)) continue;
        if (out != i) commands[out] = std::move(commands[i]);
        ++out;
    }
    commands.resize(out);
}

void drop_shadowed_gif_commands(std::vector<alerts::GiphyCommand>& commands, const NameSet& names) {
    std::erase_if(commands, [&](const alerts::GiphyCommand& c) {
        return !c.trigger.empty() && names.contains(c.trigger);
    });
}

void release_shadowed_lens_triggers(std::vector<lens::LensCommand>& commands, const NameSet& names) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        lens::LensCommand& c = commands[i];
        if (!c.trigger.empty() && names.contains(c.trigger)) {
            if (!c.builtin) continue;
            c.trigger.clear();
        }
        if (out != i) commands[out] = std::move(c);
        ++out;
    }
    commands.resize(out);
}

void filter_reaction_emotes(std::vector<std::string>& emotes) {
    static constexpr std::array<std::string_view, 6> kKnown = {"fire", "clap", "shock", "laugh", "skull", "heart"};
    std::vector<std::string> kept;
    for (std::string& e : emotes) {
        if (std::ranges::find(kKnown, e) == kKnown.end()) continue;
        if (std::ranges::find(kept, e) != kept.end()) continue;
        kept.push_back(std::move(e));
    }
    emotes = std::move(kept);
}

std::vector<std::string> collect_choice_texts(const std::vector<std::string>& entries, std::size_t limit) {
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        if (out.size() >= limit) break;
        std::string text = trim_and_truncate(entry, kChoiceChars);
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

}  // namespace qivo::streaming::config
