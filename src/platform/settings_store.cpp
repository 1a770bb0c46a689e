#include "platform/settings_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "core/atomic_file.hpp"
#include "core/diag.hpp"
#include "core/json_read.hpp"
#include "core/proxy_password.hpp"
#include "platform/secret_sealer.hpp"
#include "platform/shell.hpp"

namespace qivo::platform {

using nlohmann::json;

namespace {

struct ParsedValue {
    json value;
    // Per-member mode: top-level member -> first key repeated inside its
    // value. Whole-value mode: "" -> first key repeated anywhere.
    std::map<std::string, std::string, std::less<>> repeats;
};

// Parses `text` as one JSON value and notes keys written twice in one
// object. With `per_member`, the value must be an object and repeats are
// noted per top-level member (a repeated top-level member itself is the
// file's business, not its record's: the last one is kept).
std::optional<ParsedValue> parse_noting_repeats(std::string_view text, bool per_member) {
    ParsedValue out;
    std::vector<std::set<std::string, std::less<>>> open_objects;
    std::string member;  // the top-level member being read (per-member mode)
    auto note = [&](int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case json::parse_event_t::key: {
                const auto& key = parsed.get_ref<const std::string&>();
                if (per_member && depth == 1) {
                    member = key;
                    break;
                }
                if (open_objects.empty()) break;
                if (!open_objects.back().insert(key).second) out.repeats.try_emplace(per_member ? member : "", key);
                break;
            }
            default: break;
        }
        return true;
    };
    json value = json::parse(text.begin(), text.end(), note, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    if (per_member && !value.is_object()) return std::nullopt;
    out.value = std::move(value);
    return out;
}

bool plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// How deep `value` nests arrays and objects (a scalar is 0), counted without
// recursion and no further than `limit` + 1.
std::size_t nesting_depth(const json& value, std::size_t limit) {
    std::size_t deepest = 0;
    std::vector<std::pair<const json*, std::size_t>> open{{&value, 0}};
    while (!open.empty()) {
        auto [v, depth] = open.back();
        open.pop_back();
        if (!v->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        if (deepest > limit) break;
        for (const auto& child : *v) open.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// The bytes the key and its value take in the file: two-space pretty JSON,
// every line of the value indented once more under its key.
std::size_t stored_bytes(std::string_view key, const json& value) {
    const std::string text = value.dump(2, ' ', false, json::error_handler_t::replace);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return key.size() + 8 + text.size() + 2 * lines;
}

std::string megabytes(std::size_t bytes) { return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6); }

std::string not_stored(std::string_view key) { return "The value for \"" + std::string(key) + "\" was not stored: "; }

// The value's own bounds: its depth and its size in the file.
Status check_stored_value(std::string_view key, const json& value) {
    if (nesting_depth(value, kMaxStoredValueDepth) > kMaxStoredValueDepth)
        return fail(not_stored(key) + "it is nested more than " + std::to_string(kMaxStoredValueDepth) +
                    " levels deep, the most a setting may be.");
    if (const auto bytes = stored_bytes(key, value); bytes > kMaxStoredValueBytes)
        return fail(not_stored(key) + "it would take " + megabytes(bytes) +
                    " in the settings file, and one setting may take at most " + megabytes(kMaxStoredValueBytes) + ".");
    return {};
}

}  // namespace

Status check_settings_key(std::string_view key) {
    const auto allowed = [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':';
    };
    std::string why;
    if (key.empty())
        why = "this one is empty";
    else if (key.size() > kMaxSettingsKeyBytes)
        why = "this one has " + std::to_string(key.size()) + " characters";
    else if (!std::all_of(key.begin(), key.end(), [&](char c) { return allowed(static_cast<unsigned char>(c)); }))
        why = "this one holds other characters";
    if (why.empty()) return {};
    return fail("The settings key was refused: a key is 1 to " + std::to_string(kMaxSettingsKeyBytes) +
                " letters, digits, \"_\", \"-\", \".\" or \":\", and " + why + ".");
}

std::span<const std::string_view> sealed_setting_paths() {
    static constexpr std::string_view paths[] = {
        "streaming.twitchStreamer.accessToken",
        "streaming.twitchStreamer.refreshToken",
        "streaming.twitchBot.accessToken",
        "streaming.twitchBot.refreshToken",
        "streaming.kick.accessToken",
        "streaming.kick.refreshToken",
        "streaming.discordWebhook",
        "streaming.telegram.secret",
        "streaming.hubRelaySecret",
        "obsWs.password",
        "network.proxyPassword",
        "streamingConfig.giphy.apiKey",
        "steam.apiKey",
        "integrations.matchAuthCode",
    };
    return paths;
}

namespace {

// What becomes of a secret that cannot be sealed: taken out of the value,
// or left as it is (the store's own value, as its file already holds it).
enum class UnsealableSecret { removed, kept };

constexpr std::string_view kNetworkKey = "network";
constexpr std::string_view kProxyUrl = "proxyUrl";
constexpr std::string_view kProxyPasswordPath = "network.proxyPassword";

// The last member name of a sealed path ("apiKey" of "steam.apiKey").
std::string_view leaf_of(std::string_view path) { return path.substr(path.rfind('.') + 1); }

bool has_proxy_password(std::string_view url) {
    auto span = proxy_password_span(url);
    return span && span->second > 0;
}

// One sealing of a value: the sealer, taken when first needed, and what
// could not be sealed.
class Sealing {
public:
    explicit Sealing(UnsealableSecret unsealable) : remove_(unsealable == UnsealableSecret::removed) {}

    // Seals every plain text inside `secret` (the value of a secret member:
    // a text, or the texts of whatever array or object it is) for `path`.
    // False when one could not be sealed and the member is to be removed.
    bool seal_all(json& secret, const std::string& path, bool only_with_password = false) {
        if (secret.is_string()) {
            auto& text = secret.get_ref<std::string&>();
            if (text.empty() || is_sealed(text) || (only_with_password && !has_proxy_password(text))) return true;
            auto sealed = seal(text, path);
            if (!sealed) return !remove_;
            text = std::move(*sealed);
            return true;
        }
        if (!secret.is_structured()) return true;
        for (auto& inner : secret)
            if (!seal_all(inner, path, only_with_password)) return false;
        return true;
    }

    // Moves the password of the proxy address `network.proxyUrl` into
    // `proxyPassword`, sealed, as the network settings store it. Where the
    // record holds a text there already, its reader takes that one, and the
    // copy in the address is only taken out.
    void seal_proxy_url(json& network) {
        auto url = network.find(kProxyUrl);
        if (url == network.end() || !url->is_string()) return;
        const std::string& text = url->get_ref<const std::string&>();
        if (!has_proxy_password(text)) return;
        std::string stripped = with_proxy_password(text, "");
        if (auto held = network.find("proxyPassword"); held != network.end() && held->is_string()) {
            *url = std::move(stripped);
            return;
        }
        auto sealed = seal(proxy_url_password(text), kProxyPasswordPath);
        if (sealed) {
            network["proxyPassword"] = std::move(*sealed);
            network[std::string(kProxyUrl)] = std::move(stripped);
            return;
        }
        unsealed.back().path = "network.proxyUrl";  // what holds it, and goes when it is removed
        if (remove_) network.erase(url);
    }

    std::vector<UnsealedSecret> unsealed;

private:
    Result<std::string> seal(std::string_view text, std::string_view path) {
        if (!sealer_) sealer_ = secret_sealer();
        auto sealed = sealer_->seal(text, path);
        if (!sealed) unsealed.push_back({std::string(path), sealed.error()});
        return sealed;
    }

    bool remove_;
    std::shared_ptr<SecretSealer> sealer_;
};

// Seals, inside `node` (at `path`), every member named by one of `leaves`,
// at any depth: the secret where the program keeps it and every copy of it
// nested elsewhere under the same key. A copy of the proxy address is sealed
// whole when it carries a password.
void seal_members(json& node, std::string& path, std::span<const std::string_view> leaves, Sealing& sealing) {
    if (node.is_array()) {
        for (auto& element : node) seal_members(element, path, leaves, sealing);
        return;
    }
    if (!node.is_object()) return;
    for (auto it = node.begin(); it != node.end();) {
        const std::size_t at = path.size();
        path += '.';
        path += it.key();
        bool keep = true;
        if (std::find(leaves.begin(), leaves.end(), it.key()) != leaves.end()) {
            const bool address = it.key() == kProxyUrl;
            // The address itself stays readable: its password was moved out.
            if (!address || path != "network.proxyUrl") keep = sealing.seal_all(it.value(), path, address);
        } else {
            seal_members(it.value(), path, leaves, sealing);
        }
        path.resize(at);
        it = keep ? std::next(it) : node.erase(it);
    }
}

std::vector<UnsealedSecret> seal_secrets_in(json& value, std::string_view key, UnsealableSecret unsealable) {
    Sealing sealing(unsealable);
    // The keys that hold secrets, each with the member names it seals.
    std::map<std::string_view, std::vector<std::string_view>, std::less<>> leaves;
    for (std::string_view path : sealed_setting_paths()) {
        auto& names = leaves[path.substr(0, path.find('.'))];
        if (std::find(names.begin(), names.end(), leaf_of(path)) == names.end()) names.push_back(leaf_of(path));
    }
    leaves[kNetworkKey].push_back(kProxyUrl);
    for (const auto& [owner, names] : leaves) {
        json* held = &value;
        if (key.empty()) {
            auto it = value.is_object() ? value.find(owner) : value.end();
            if (it == value.end()) continue;
            held = &*it;
        } else if (key != owner) {
            continue;
        }
        if (owner == kNetworkKey && held->is_object()) sealing.seal_proxy_url(*held);
        std::string path(owner);
        seal_members(*held, path, names, sealing);
    }
    return std::move(sealing.unsealed);
}

}  // namespace

std::vector<UnsealedSecret> seal_plain_secrets(json& value, std::string_view key) {
    return seal_secrets_in(value, key, UnsealableSecret::removed);
}

struct SettingsStore::Impl {
    std::filesystem::path path;
    mutable std::mutex mu;
    json data = json::object();
    std::map<std::string, std::string, std::less<>> repeats;
    // What the file held when it could not be read as settings; kept aside
    // by the first save.
    std::optional<std::string> unreadable;
    // Why the file, which is there, could not be read at all; saves refuse
    // to replace it.
    std::optional<std::string> unsaveable;

    // Once told that a secret could not be sealed.
    bool told_unsealable = false;

    // Writes `data` to the file; `mu` is held.
    Status save() {
        // Whatever wrote a secret in the clear, it is written sealed.
        auto unsealed = seal_secrets_in(data, {}, UnsealableSecret::kept);
        if (!unsealed.empty() && !told_unsealable) {
            told_unsealable = true;
            diag("store", "the plain value of " + unsealed.front().path + " could not be sealed (" +
                              unsealed.front().reason + ") and is saved as it is");
        }
        std::string text;
        try {
            text = data.dump(2, ' ', false, json::error_handler_t::strict);
        } catch (const json::exception& e) {
            return fail(e.what());
        }
        if (unsaveable) {
            return fail("the settings cannot be saved to " + path.string() + ": it could not be read (" +
                        *unsaveable + ") and is left as it is");
        }
        if (unreadable) {
            if (auto st = keep_unreadable_settings(path, *unreadable); !st) return st;
            unreadable.reset();
        }
        return write_file_atomically(path, text);
    }
};

SettingsStore::SettingsStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SettingsStore::~SettingsStore() = default;

std::shared_ptr<SettingsStore> SettingsStore::load(std::filesystem::path path) {
    auto impl = std::make_unique<Impl>();
    impl->path = std::move(path);
    auto bytes = read_file_bytes(impl->path);
    if (bytes) {
        if (auto parsed = parse_noting_repeats(*bytes, /*per_member=*/true)) {
            impl->data = std::move(parsed->value);
            impl->repeats = std::move(parsed->repeats);
        } else if (!bytes->empty()) {
            impl->unreadable = std::move(*bytes);
        }
    } else if (!is_not_found(bytes.error())) {
        impl->unsaveable = os_error_text(bytes.error());
        diag("store", impl->path.string() + " cannot be read (" + *impl->unsaveable +
                          "): settings are kept in memory only and will not be saved");
    }
    return std::shared_ptr<SettingsStore>(new SettingsStore(std::move(impl)));
}

const std::filesystem::path& SettingsStore::path() const { return impl_->path; }

std::optional<json> SettingsStore::get(std::string_view key) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->data.find(key);
    if (it == impl_->data.end()) return std::nullopt;
    return *it;
}

std::optional<json> SettingsStore::get(std::string_view key, std::optional<std::string>& repeated_member) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->data.find(key);
    if (it == impl_->data.end()) {
        repeated_member.reset();
        return std::nullopt;
    }
    auto rep = impl_->repeats.find(key);
    repeated_member = rep == impl_->repeats.end() ? std::nullopt : std::optional<std::string>(rep->second);
    return *it;
}

void SettingsStore::set(std::string_view key, json value) {
    std::lock_guard lock(impl_->mu);
    impl_->data[std::string(key)] = std::move(value);
    if (auto it = impl_->repeats.find(key); it != impl_->repeats.end()) impl_->repeats.erase(it);
}

Status SettingsStore::set_text(std::string_view key, std::string_view value_json) {
    return set_text(key, value_json, [](json&) -> Status { return {}; });
}

Status SettingsStore::set_text(std::string_view key, std::string_view value_json,
                               FunctionRef<Status(json&)> prepare) {
    auto parsed = parse_noting_repeats(value_json, /*per_member=*/false);
    if (!parsed) return fail("the value is not valid JSON");
    if (auto st = check_stored_value(key, parsed->value); !st) return st;
    if (auto st = prepare(parsed->value); !st) return st;
    std::lock_guard lock(impl_->mu);
    // The file as it would be: every other key as written, and this one.
    std::size_t file_bytes = stored_bytes(key, parsed->value);
    for (auto it = impl_->data.begin(); it != impl_->data.end(); ++it)
        if (it.key() != key) file_bytes += stored_bytes(it.key(), it.value());
    if (file_bytes > kMaxSettingsFileBytes)
        return fail(not_stored(key) + "the settings file would grow to " + megabytes(file_bytes) +
                    ", and it may hold at most " + megabytes(kMaxSettingsFileBytes) + ".");
    impl_->data[std::string(key)] = std::move(parsed->value);
    if (auto it = parsed->repeats.find(""); it != parsed->repeats.end()) {
        impl_->repeats.insert_or_assign(std::string(key), it->second);
    } else if (auto old = impl_->repeats.find(key); old != impl_->repeats.end()) {
        impl_->repeats.erase(old);
    }
    return {};
}

bool SettingsStore::remove(std::string_view key) {
    std::lock_guard lock(impl_->mu);
    if (auto it = impl_->repeats.find(key); it != impl_->repeats.end()) impl_->repeats.erase(it);
    return impl_->data.erase(std::string(key)) > 0;
}

std::vector<std::string> SettingsStore::keys() const {
    std::lock_guard lock(impl_->mu);
    std::vector<std::string> out;
    out.reserve(impl_->data.size());
    for (auto it = impl_->data.begin(); it != impl_->data.end(); ++it) out.push_back(it.key());
    return out;
}

std::optional<std::string> SettingsStore::repeated_member(std::string_view key) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->repeats.find(key);
    if (it == impl_->repeats.end()) return std::nullopt;
    return it->second;
}

Status SettingsStore::save() {
    std::lock_guard lock(impl_->mu);
    return impl_->save();
}

Status SettingsStore::set_and_save(std::string_view key, json value) {
    std::lock_guard lock(impl_->mu);
    std::optional<json> previous;
    if (auto it = impl_->data.find(key); it != impl_->data.end()) previous = std::move(*it);
    impl_->data[std::string(key)] = std::move(value);
    decltype(impl_->repeats)::node_type repeat;
    if (auto it = impl_->repeats.find(key); it != impl_->repeats.end()) repeat = impl_->repeats.extract(it);
    if (auto saved = impl_->save(); !saved) {
        // The file keeps its old value; so does the store in memory.
        if (previous) impl_->data[std::string(key)] = std::move(*previous);
        else impl_->data.erase(std::string(key));
        if (repeat) impl_->repeats.insert(std::move(repeat));
        return saved;
    }
    return {};
}

std::expected<std::string, std::error_code> write_side_file(const std::filesystem::path& dir, const std::string& name,
                                                            std::string_view bytes) {
    (void)create_private_dirs(dir);  // as the store's own save does; a failure shows in the write below
    for (int n = 1;; ++n) {
        std::string taken = n == 1 ? name : name + "-" + std::to_string(n);
        auto written = write_new_private_file(dir / taken, bytes);
        if (written) return taken;
        if (written.error() != std::errc::file_exists || n >= 1000) return std::unexpected(written.error());
    }
}

Status keep_unreadable_settings(const std::filesystem::path& file, std::string_view bytes) {
    const std::string name = file.filename().string();
    auto kept = write_side_file(file.parent_path(), name + ".unreadable", bytes);
    if (!kept) return fail("could not keep a copy of the unreadable " + name + ": " + os_error_text(kept.error()));
    diag("store", name + " could not be read as settings; its previous contents were kept in " + *kept +
                      " before it was replaced");
    return {};
}

Status keep_unreadable_value(const SettingsStore& store, std::string_view key, std::string_view area,
                             std::string_view reason) {
    auto value = store.get(key);
    if (!value) return {};
    const std::string base = store.path().filename().string() + "." + std::string(key) + ".unreadable";
    auto side = write_side_file(store.path().parent_path(), base, value->dump(2));
    if (!side)
        return fail("could not keep a copy of the unreadable \"" + std::string(key) +
                    "\" settings: " + os_error_text(side.error()));
    diag(area, "the stored \"" + std::string(key) + "\" settings could not be read (" + std::string(reason) +
                   "); they were kept in " + *side + " before being replaced");
    return {};
}

Result<std::shared_ptr<SettingsStore>> open_settings_store(const Shell& shell, std::string_view file_name) {
    if (!plain_file_name(file_name)) return fail("invalid store file name: " + std::string(file_name));
    auto dir = shell.app_data_dir();
    if (!dir) return fail(dir.error());
    std::filesystem::path path = *dir / std::string(file_name);

    // One store per file for the whole process. Loading under the registry
    // lock keeps two first openers from reading the file twice.
    // Never destroyed: detached threads may still open stores at exit.
    static auto* registry_mu = new std::mutex;
    static auto* registry = new std::map<std::string, std::shared_ptr<SettingsStore>>;
    std::lock_guard lock(*registry_mu);
    auto [it, inserted] = registry->try_emplace(path.string());
    if (inserted) it->second = SettingsStore::load(path);
    return it->second;
}

namespace {
Result<std::shared_ptr<SettingsStore>> program_store(const Shell& shell) {
    return open_settings_store(shell, kSettingsFileName);
}
}  // namespace

Status save_settings_key(const Shell& shell, std::string_view key, json value) {
    auto store = program_store(shell);
    if (!store) return fail(store.error());
    return (*store)->set_and_save(key, std::move(value));
}

Result<std::optional<std::string>> store_command_get(const Shell& shell, std::string_view key) {
    if (auto st = check_settings_key(key); !st) return fail(st.error());
    auto store = program_store(shell);
    if (!store) return fail(store.error());
    auto value = (*store)->get(key);
    if (!value) return std::optional<std::string>{};
    // Replace rather than throw on text that is not UTF-8 (only native code
    // can have set such a value).
    return std::optional<std::string>(value->dump(-1, ' ', false, json::error_handler_t::replace));
}

Status store_command_set(const Shell& shell, std::string_view key, std::string_view value_json) {
    if (auto st = check_settings_key(key); !st) return st;
    auto store = program_store(shell);
    if (!store) return fail(store.error());
    return (*store)->set_text(key, value_json, [&](json& value) -> Status {
        auto unsealed = seal_plain_secrets(value, key);
        if (unsealed.empty()) return {};
        return fail("The " + unsealed.front().path + " value could not be sealed, so it was not saved: " +
                    unsealed.front().reason);
    });
}

Result<bool> store_command_delete(const Shell& shell, std::string_view key) {
    if (auto st = check_settings_key(key); !st) return fail(st.error());
    auto store = program_store(shell);
    if (!store) return fail(store.error());
    return (*store)->remove(key);
}

Status store_command_save(const Shell& shell) {
    auto store = program_store(shell);
    if (!store) return fail(store.error());
    return (*store)->save();
}

namespace {

enum class StoreCommand { get, set, remove, save };

std::optional<StoreCommand> store_command_named(std::string_view name) {
    if (name == "store_get") return StoreCommand::get;
    if (name == "store_set") return StoreCommand::set;
    if (name == "store_delete") return StoreCommand::remove;
    if (name == "store_save") return StoreCommand::save;
    return std::nullopt;
}

std::string invalid_store_args(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// The argument `key` of the call, present and of its type, or the failure
// text to answer.
Result<const json*> store_arg(const CommandCall& call, const json& args, std::string_view key) {
    if (call.raw_body)
        return fail(invalid_store_args(call.name, key,
                                       "command " + call.name + " expected a value for key " + std::string(key) +
                                           " but the IPC call used a bytes payload"));
    auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end())
        return fail(invalid_store_args(call.name, key,
                                       "command " + call.name + " missing required key " + std::string(key)));
    if (key == "key" && !it->is_string())
        return fail(invalid_store_args(call.name, key, invalid_type(JsonView(*it), "a string")));
    return &*it;
}

Result<std::string> run_store_command(const Shell& shell, StoreCommand command, const CommandCall& call) {
    if (command == StoreCommand::save) {
        if (auto saved = store_command_save(shell); !saved) return fail(saved.error());
        return std::string("null");
    }
    json args;
    if (!call.raw_body) {
        auto parsed = read_call_args(call);
        if (!parsed) return fail(parsed.error());
        args = std::move(*parsed);
    }
    auto key = store_arg(call, args, "key");
    if (!key) return fail(key.error());
    const std::string& name = (*key)->get_ref<const std::string&>();
    switch (command) {
        case StoreCommand::get: {
            auto value = store_command_get(shell, name);
            if (!value) return fail(value.error());
            return value->value_or("null");
        }
        case StoreCommand::set: {
            auto value = store_arg(call, args, "value");
            if (!value) return fail(value.error());
            // Bounded before it is written out again as text.
            if (auto st = check_settings_key(name); !st) return fail(st.error());
            if (auto st = check_stored_value(name, **value); !st) return fail(st.error());
            auto set = store_command_set(shell, name, (*value)->dump(-1, ' ', false, json::error_handler_t::replace));
            if (!set) return fail(set.error());
            return std::string("null");
        }
        case StoreCommand::remove: {
            auto removed = store_command_delete(shell, name);
            if (!removed) return fail(removed.error());
            return std::string(*removed ? "true" : "false");
        }
        case StoreCommand::save: break;  // answered above
    }
    return std::string("null");
}

}  // namespace

bool handle_store_command(const Shell& shell, CommandCall& call) {
    auto command = store_command_named(call.name);
    if (!command) return false;
    auto answer = run_store_command(shell, *command, call);
    call.responder.answer(answer ? CommandAnswer::success(std::move(*answer)) : CommandAnswer::failure(answer.error()));
    return true;
}

}  // namespace qivo::platform
