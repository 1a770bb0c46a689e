#pragma once
// The settings-store facility: JSON files of top-level keys in the
// application data folder. Opening a file name gives the one shared store of
// that file for the whole process (loaded once, then reused); a file that
// cannot be read or parsed opens as an empty store. Values are JSON values;
// writers set a key and then save.
//
// A parsed value no longer shows a key written twice inside it, which the
// strict settings readers must refuse; the store therefore notes, when it
// reads the file, which top-level keys held such a repeat and answers
// repeated_member() for them.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <system_error>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/function_ref.hpp"
#include "core/result.hpp"

namespace qivo::platform {

class Shell;
struct CommandCall;

// The program's one settings file.
inline constexpr std::string_view kSettingsFileName = "qivo.json";

// What the front end may store through its store commands (the program's
// own writers are bounded by their records). Far above anything the program
// keeps: its largest values (a streaming configuration of hundreds of rules
// and commands, the lens catalogue's cache) take a few hundred kB, its
// deepest about ten levels, its keys are short camelCase words.
inline constexpr std::size_t kMaxSettingsKeyBytes = 128;
inline constexpr std::size_t kMaxStoredValueDepth = 64;
// As the value is written in the file (pretty-printed under its key).
inline constexpr std::size_t kMaxStoredValueBytes = 4'000'000;
inline constexpr std::size_t kMaxSettingsFileBytes = 32'000'000;

// A key the front end may name: 1 to kMaxSettingsKeyBytes letters, digits,
// "_", "-", "." or ":"; else a failure that says so (never the key itself).
Status check_settings_key(std::string_view key);

// The settings paths whose values the program keeps sealed ("steam.apiKey":
// the member apiKey of the value under the key steam), each sealed with its
// own path as associated data.
std::span<const std::string_view> sealed_setting_paths();

struct UnsealedSecret {
    std::string path;
    std::string reason;
};
// Seals in place every secret of `value` still plain, whatever else the
// value holds and wherever the secret was put under its key: each member
// named as a sealed path ends (apiKey, accessToken, password...) at any
// depth under that path's key, its text or every text inside it when it was
// given as an array or an object, each sealed with the path it lies at. A
// password inside the proxy address network.proxyUrl is moved out into
// network.proxyPassword, sealed, as the network settings store it; a copy of
// the address elsewhere under network is sealed whole when it holds one.
// `value` is a whole settings document, or, with `key`, the value of that one
// key. A secret that cannot be sealed is removed from `value` and given
// back, so that none is ever kept in the clear.
std::vector<UnsealedSecret> seal_plain_secrets(nlohmann::json& value, std::string_view key = {});

class SettingsStore {
public:
    // Reads `path` into a new store (open_settings_store shares stores; this
    // does not).
    static std::shared_ptr<SettingsStore> load(std::filesystem::path path);

    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::filesystem::path& path() const;

    // A copy of the key's value, or nothing when it is absent.
    std::optional<nlohmann::json> get(std::string_view key) const;
    // The same, with repeated_member(key) taken at the same moment.
    std::optional<nlohmann::json> get(std::string_view key, std::optional<std::string>& repeated_member) const;
    // Replaces the key's value (in memory until save()).
    void set(std::string_view key, nlohmann::json value);
    // Sets the key from JSON text, the front end's way in, noting a key
    // written twice inside it as a read of the file does. Text that is not
    // one JSON value changes nothing; neither does a value nested deeper than
    // kMaxStoredValueDepth, one that would take more than
    // kMaxStoredValueBytes in the file, or one that would make the file
    // larger than kMaxSettingsFileBytes: each fails saying so.
    Status set_text(std::string_view key, std::string_view value_json);
    // The same, with `prepare` run on the value read (to seal its secrets)
    // before it is kept; its failure changes nothing.
    Status set_text(std::string_view key, std::string_view value_json, FunctionRef<Status(nlohmann::json&)> prepare);
    // Removes the key; whether it was there.
    bool remove(std::string_view key);
    // The keys, in ascending byte order.
    std::vector<std::string> keys() const;

    // Writes the whole store to its file (two-space pretty JSON, keys in
    // ascending byte order, 0600) through a temporary file and a rename,
    // every secret still plain in it sealed first, in the store too (as
    // seal_plain_secrets does, but what cannot be sealed is kept as it is,
    // with one line the first time).
    //
    // When the file held something that could not be read as settings, the
    // first save first keeps those bytes in a side file beside it
    // (keep_unreadable_settings); when that copy cannot be written the save
    // fails and the file is left as it is.
    //
    // A file that is there but could not be read at all (no read access, a
    // folder in its place) is never replaced: the store then lives in memory
    // only, the load said so in one line, and every save fails naming the
    // file and the reason.
    Status save();
    // Sets the key and saves, as one step no other writer of the store comes
    // between. When the save fails the key's earlier value (or its absence)
    // is put back, so the store in memory stays what the file holds, and the
    // save's error text comes back.
    Status set_and_save(std::string_view key, nlohmann::json value);

    // For a key whose value, as last read, held a key written twice in one
    // object (at any depth): the first such repeated key, in document order.
    // Nothing once the key has been set or removed since.
    std::optional<std::string> repeated_member(std::string_view key) const;

private:
    struct Impl;
    explicit SettingsStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Writes `bytes` to a new private file (0600) named `name` in `dir`, else
// "<name>-2", "-3"... up to "-1000", so that a copy kept earlier is never
// overwritten. Gives the name taken, or the failure of the last try.
std::expected<std::string, std::error_code> write_side_file(const std::filesystem::path& dir, const std::string& name,
                                                            std::string_view bytes);

// Keeps `bytes`, the contents of the settings file `file` that could not be
// read as settings, in a new side file beside it before they are replaced:
// "<name>.unreadable", else "-2", "-3"... (an earlier copy is never
// overwritten; 0600), with one line on standard error. Fails, with a text
// naming the file, when no copy could be written.
Status keep_unreadable_settings(const std::filesystem::path& file, std::string_view bytes);

// Keeps the value of `key` in `store`, which its reader could not read
// (`reason` is the reader's message), in a new side file beside the settings
// file before a write replaces it: "<file>.<key>.unreadable", else "-2",
// "-3"... (an earlier copy is never overwritten; 0600), with one log line
// under `area` naming the side file and holding the reason. Nothing happens
// when the key is absent. Fails, with a text naming the key, when no copy
// could be written.
Status keep_unreadable_value(const SettingsStore& store, std::string_view key, std::string_view area,
                             std::string_view reason);

// The shared store of `file_name` in the shell's application data folder.
// Fails when the data folder cannot be resolved or the name is not a plain
// file name.
Result<std::shared_ptr<SettingsStore>> open_settings_store(const Shell& shell,
                                                           std::string_view file_name = kSettingsFileName);

// Sets and saves one key of the program's settings store (set_and_save);
// the error text of the opening or of the save.
Status save_settings_key(const Shell& shell, std::string_view key, nlohmann::json value);

// The front end's access to the program's settings store, with values as
// JSON text, as the command layer passes them.

// The key's value as JSON text, or nothing when the key is absent.
Result<std::optional<std::string>> store_command_get(const Shell& shell, std::string_view key);
// Sets the key to the value given as JSON text (SettingsStore::set_text,
// with its bounds), its secrets sealed (seal_plain_secrets); text that is not
// one JSON value fails and changes nothing. A key written twice inside the
// value is noted as it is for a value read from the file.
// The three commands that name a key refuse one that check_settings_key
// refuses.
Status store_command_set(const Shell& shell, std::string_view key, std::string_view value_json);
// Removes the key; whether it was there.
Result<bool> store_command_delete(const Shell& shell, std::string_view key);
Status store_command_save(const Shell& shell);

// The same four as the shell's store commands that pages call, apart from
// the program's command table:
//   "store_get"    {key}        -> the value, or null when the key is absent
//   "store_set"    {key, value} -> null (in memory until "store_save")
//   "store_delete" {key}        -> whether the key was there
//   "store_save"   {}           -> null
// Takes and answers the call when its name is one of them; false, leaving
// the call untouched, when it is not.
bool handle_store_command(const Shell& shell, CommandCall& call);

}  // namespace qivo::platform
