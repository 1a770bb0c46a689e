#pragma once
// Steam's per-user files: the accounts that signed in on this machine
// (config/loginusers.vdf), each account's folder under userdata/<account id>
// with its Steam settings (config/localconfig.vdf, which holds the games'
// launch options) and the game's video settings (730/local/cfg/cs2_video.txt).
// Nothing here writes a file, reports an error or keeps state.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qivo::game {

// ---- Folder walks --------------------------------------------------------

// The subdirectories of a folder listing (links followed), each passed
// through `convert` (path -> optional value; nothing leaves the entry out),
// lazily and in the order the listing gives them. Entries that cannot be
// read are skipped. A single-pass range.
template <class Convert>
class SubfolderWalk {
    using Converted = std::invoke_result_t<Convert&, const std::filesystem::path&>;

public:
    using value_type = std::remove_cvref_t<decltype(*std::declval<Converted>())>;

    SubfolderWalk(std::filesystem::directory_iterator listing, Convert convert)
        : listing_(std::move(listing)), convert_(std::move(convert)) {}
    SubfolderWalk(const SubfolderWalk&) = delete;
    SubfolderWalk& operator=(const SubfolderWalk&) = delete;
    SubfolderWalk(SubfolderWalk&&) = default;
    SubfolderWalk& operator=(SubfolderWalk&&) = default;

    class iterator {
    public:
        using iterator_concept = std::input_iterator_tag;
        using value_type = SubfolderWalk::value_type;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(SubfolderWalk* walk) : walk_(walk) {}
        const value_type& operator*() const { return *walk_->current_; }
        iterator& operator++() {
            walk_->advance();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& it, std::default_sentinel_t) { return it.done(); }

    private:
        bool done() const { return !walk_->current_; }
        SubfolderWalk* walk_ = nullptr;
    };

    iterator begin() {
        if (!started_) {
            started_ = true;
            advance();
        }
        return iterator(this);
    }
    std::default_sentinel_t end() const { return {}; }

private:
    void advance() {
        current_.reset();
        const std::filesystem::directory_iterator end;
        while (listing_ != end) {
            Converted value{};
            std::error_code ec;
            if (listing_->is_directory(ec) && !ec) value = convert_(listing_->path());
            listing_.increment(ec);
            if (ec) listing_ = end;
            if (value) {
                current_.emplace(std::move(*value));
                return;
            }
        }
    }

    std::filesystem::directory_iterator listing_;
    Convert convert_;
    std::optional<value_type> current_;
    bool started_ = false;
};

struct KeepPath {
    std::optional<std::filesystem::path> operator()(const std::filesystem::path& p) const { return p; }
};

struct Cs2VideoFileOf {
    // <account folder>/730/local/cfg/cs2_video.txt when it is a file.
    std::optional<std::filesystem::path> operator()(const std::filesystem::path& account) const;
};

// The paths of a listing's subdirectories.
inline SubfolderWalk<KeepPath> subfolders(std::filesystem::directory_iterator listing) {
    return SubfolderWalk<KeepPath>(std::move(listing), KeepPath{});
}

// A listing's subdirectories turned into values; rejected ones left out.
template <class Convert>
SubfolderWalk<Convert> map_subfolders(std::filesystem::directory_iterator listing, Convert convert) {
    return SubfolderWalk<Convert>(std::move(listing), std::move(convert));
}

// For a listing of "userdata": each account folder's cs2_video.txt that
// exists and is a file.
inline SubfolderWalk<Cs2VideoFileOf> user_cs2_video_files(std::filesystem::directory_iterator listing) {
    return SubfolderWalk<Cs2VideoFileOf>(std::move(listing), Cs2VideoFileOf{});
}

// The last-write time of <account folder>/config/localconfig.vdf, or nothing
// when its attributes cannot be read. Nothing sorts before every time.
std::optional<std::filesystem::file_time_type> localconfig_mtime(const std::filesystem::path& account);

// The account folders of a "userdata" listing in the order they are tried
// for launch options: newest localconfig.vdf first, folders without one
// last; of equal times the one listed later comes first.
std::vector<std::filesystem::path> account_folders_newest_first(std::filesystem::directory_iterator listing);

// ---- Accounts and launch options -----------------------------------------

// The account Steam signed in last (the low 32 bits of its SteamID64), from
// <Steam folder>/config/loginusers.vdf: the first account in key order marked
// MostRecent "1", else the greatest Timestamp (the last in key order among
// equals). Nothing when the file does not read or the chosen key is not a
// number.
std::optional<std::uint32_t> most_recent_steam_account(const std::filesystem::path& steam_dir);

// The double-quoted tokens of one line of a KeyValues text, unescaped (\n a
// line feed, \t a tab, a backslash before anything else that character); an
// unclosed token at the end of the line counts.
std::vector<std::string> vdf_line_tokens(std::string_view line);

// The game's launch options from the text of one localconfig.vdf: the value
// of a LaunchOptions entry (any ASCII case) directly inside the first "730"
// block that has one. The file is scanned line by line, not parsed.
std::optional<std::string> launch_options_from_localconfig(std::string_view text);

// The game's launch options: the most recent account's localconfig.vdf
// first, then every account folder newest first.
std::optional<std::string> read_cs2_launch_options(const std::filesystem::path& steam_dir);

}  // namespace qivo::game
