/*
 * Picks Steam account folders under userdata and reads the game's launch options from their
 * localconfig.vdf. read_cs2_launch_options first tries the account that loginusers.vdf points to,
 * then goes through the account folders, newest first, until one yields options. The login file is
 * parsed into a tree, whereas localconfig.vdf is scanned line by line with a running brace depth.
 * Files that cannot be read give nothing and the search moves on.
 */
#include "game/steam_users.hpp"

#include <algorithm>
#include <system_error>

#include "core/text.hpp"
#include "game/steam_locate.hpp"
#include "game/text_file.hpp"
#include "game/vdf.hpp"

namespace qivo::game {

namespace fs = std::filesystem;

std::optional<fs::path> Cs2VideoFileOf::operator()(const fs::path& account) const {
    fs::path file = join_under(account, {"730", "local", "cfg", "cs2_video.txt"});
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return file;
    return std::nullopt;
}

std::optional<fs::file_time_type> localconfig_mtime(const fs::path& account) {
    std::error_code ec;
    const auto time = fs::last_write_time(join_under(account, {"config", "localconfig.vdf"}), ec);
    // A missing or unreadable file gives no time, which account_folders_newest_first sorts as the
    // oldest.
    if (ec) return std::nullopt;
    return time;
}

std::vector<fs::path> account_folders_newest_first(fs::directory_iterator listing) {
    std::vector<std::pair<std::optional<fs::file_time_type>, fs::path>> folders;
    for (const fs::path& folder : subfolders(std::move(listing))) folders.emplace_back(localconfig_mtime(folder), folder);
    // An empty optional compares less than a set one, so times of none, 5 and 9 sort in that order
    // and the reversed copy below gives 9, 5, none. Folders with equal times come out in the
    // reverse of their listing order.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> out;
    out.reserve(folders.size());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) out.push_back(std::move(it->second));
    return out;
}

namespace {

struct LoginUser {
    std::string most_recent;
    std::string timestamp;
};

Result<std::map<std::string, LoginUser>> parse_login_users(std::string_view text) {
    auto doc = vdf::parse(text);
    if (!doc) return fail(std::move(doc.error()));
    return vdf::read_map(doc->root(), [](vdf::Node entry) -> Result<LoginUser> {
        auto fields = vdf::Fields::pick(entry, {"MostRecent", "Timestamp"});
        if (!fields) return fail(std::move(fields.error()));
        auto most_recent = fields->optional_text("MostRecent");
        if (!most_recent) return fail(std::move(most_recent.error()));
        auto timestamp = fields->optional_text("Timestamp");
        if (!timestamp) return fail(std::move(timestamp.error()));
        // Absent fields become empty texts, so such a user is neither marked as most recent nor
        // given a timestamp above 0.
        return LoginUser{most_recent->value_or(""), timestamp->value_or("")};
    });
}

// The tokens of `line` into `out`, reusing its strings; gives their count.
std::size_t tokens_into(std::string_view line, std::vector<std::string>& out) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '"') {
            // Text outside quotes is skipped, braces included.
            i = line.find('"', i);
            if (i == std::string_view::npos) break;
            continue;
        }
        ++i;
        // The vector grows but never shrinks, so strings past the returned count may be left from
        // an earlier line; callers must go by the count.
        if (count == out.size()) out.emplace_back();
        std::string& token = out[count++];
        token.clear();
        while (i < line.size()) {
            const char c = line[i];
            if (c == '"') {
                ++i;
                break;
            }
            // An escape takes two characters: n and t become a line feed and a tab, others stand
            // for themselves, so \" does not end the token. A lone backslash at the end of the
            // line is kept.
            if (c == '\\') {
                if (i + 1 == line.size()) {
                    token += '\\';
                    ++i;
                    break;
                }
                const char e = line[i + 1];
                token += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                i += 2;
                continue;
            }
            token += c;
            ++i;
        }
    }
    return count;
}

// The change in brace depth over one line, braces inside quoted text not
// counted.
long brace_delta(std::string_view line) {
    long delta = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Steps over the escaped character, so an escaped quote does not end the quoted text
            // and expose the braces after it.
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            ++delta;
        } else if (c == '}') {
            --delta;
        }
    }
    return delta;
}

// The line starting at `pos` (without its line feed) and where the next starts.
std::pair<std::string_view, std::size_t> line_at(std::string_view text, std::size_t pos) {
    const std::size_t lf = text.find('\n', pos);
    // The next start lies one past the size, which ends loops that run while pos <= size; a text
    // ending in a line feed still yields one last empty line.
    if (lf == std::string_view::npos) return {text.substr(pos), text.size() + 1};
    return {text.substr(pos, lf - pos), lf + 1};
}

}  // namespace

std::optional<std::uint32_t> most_recent_steam_account(const fs::path& steam_dir) {
    auto text = read_utf8_file(join_under(steam_dir, {"config", "loginusers.vdf"}));
    if (!text) return std::nullopt;
    auto users = parse_login_users(*text);
    if (!users || users->empty()) return std::nullopt;

    const std::string* chosen = nullptr;
    for (const auto& [id, user] : *users) {
        // The map is in key order, so if several users are marked, the first key wins.
        if (user.most_recent == "1") {
            chosen = &id;
            break;
        }
    }
    if (!chosen) {
        std::uint64_t newest = 0;
        for (const auto& [id, user] : *users) {
            const std::uint64_t stamp = parse_integer<std::uint64_t>(user.timestamp).value_or(0);
            // An unreadable timestamp counts as 0, and ">=" lets the later key win a tie: stamps
            // 5, 9, 9 choose the third user.
            if (!chosen || stamp >= newest) {
                newest = stamp;
                chosen = &id;
            }
        }
    }
    const auto steam_id = parse_integer<std::uint64_t>(*chosen);
    if (!steam_id) return std::nullopt;
    // The low 32 bits of a 64-bit Steam id are the account number that names the userdata folder;
    // 4294967303 (2^32 + 7) gives 7.
    return static_cast<std::uint32_t>(*steam_id & 0xFFFFFFFFu);
}

std::vector<std::string> vdf_line_tokens(std::string_view line) {
    std::vector<std::string> tokens;
    tokens.resize(tokens_into(line, tokens));
    return tokens;
}

std::optional<std::string> launch_options_from_localconfig(std::string_view text) {
    std::vector<std::string> tokens;
    // A line past the last one starts beyond the end of the text.
    for (std::size_t pos = 0; pos <= text.size();) {
        const auto [line, next] = line_at(text, pos);
        const std::size_t n = tokens_into(line, tokens);
        // Only a line whose sole quoted text is the id can open the block; a key with a value
        // beside it has two tokens.
        if (n == 1 && tokens[0] == "730") {
            long depth = 0;
            bool entered = false;
            // Starts again at the key line with depth 0. The "{" line raises it to 1, a
            // "LaunchOptions" line that starts at depth 1 gives its value, and the closing "}"
            // brings it back to 0 and ends the walk.
            for (std::size_t walk = pos; walk <= text.size();) {
                const auto [inner, after] = line_at(text, walk);
                const long start = depth;
                depth += brace_delta(inner);
                // Tests the depth before this line's braces, so keys in nested blocks, at depth 2
                // or more, are passed over.
                if (start == 1) {
                    const std::size_t m = tokens_into(inner, tokens);
                    if (m >= 2 && ascii_iequals(tokens[0], "LaunchOptions")) return std::move(tokens[1]);
                }
                // Without the entered flag the walk would stop on the key line, where the depth is
                // still 0.
                if (entered && depth < 1) break;
                if (depth > 0) entered = true;
                walk = after;
            }
        }
        // Resumes just after the key line, so a block without launch options does not stop the
        // search for another one.
        pos = next;
    }
    return std::nullopt;
}

std::optional<std::string> read_cs2_launch_options(const fs::path& steam_dir) {
    auto from_folder = [](const fs::path& account) -> std::optional<std::string> {
        auto text = read_utf8_file(join_under(account, {"config", "localconfig.vdf"}));
        if (!text) return std::nullopt;
        return launch_options_from_localconfig(*text);
    };
    if (auto account = most_recent_steam_account(steam_dir)) {
        // An empty LaunchOptions value is still a found value and ends the search; only a missing
        // one leads on to the other folders.
        if (auto options = from_folder(join_under(steam_dir, {"userdata", std::to_string(*account)})))
            return options;
    }
    std::error_code ec;
    fs::directory_iterator listing(join_under(steam_dir, {"userdata"}), ec);
    // No userdata folder to list means no options, not an exception.
    if (ec) return std::nullopt;
    for (const fs::path& account : account_folders_newest_first(std::move(listing))) {
        if (auto options = from_folder(account)) return options;
    }
    return std::nullopt;
}

}  // namespace qivo::game
