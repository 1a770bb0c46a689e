#include "app/settings_store_guard.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/atomic_file.hpp"
#include "core/diag.hpp"
#include "platform/secret_sealer.hpp"
#include "platform/settings_store.hpp"

namespace qivo::app {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kArea = "store_guard";
constexpr std::string_view kBackupSuffix = ".bak";
// Never copied back from the backup: the one key the program deletes on
// purpose (a finished prediction must not come back).
constexpr std::string_view kStreamingActive = "streamingActive";
constexpr auto kSettleStep = 100ms;
constexpr int kSettleRereads = 29;
constexpr auto kBackupInterval = 60s;

// One refresh at a time: the backup thread and the command share the
// backup's temporary file.
std::mutex& refresh_mutex() {
    static std::mutex m;
    return m;
}

enum class ReadKind { Missing, Good, Unreadable };

struct PrimaryRead {
    ReadKind kind = ReadKind::Missing;
    json object;
    // Unreadable: what the file held, or nothing when it could not be read
    // at all (no access, a folder in its place).
    std::optional<std::string> bytes;
};

PrimaryRead classify(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return {is_not_found(bytes.error()) ? ReadKind::Missing : ReadKind::Unreadable, {}, {}};
    json value = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (bytes->empty() || value.is_discarded() || !value.is_object())
        return {ReadKind::Unreadable, {}, std::move(*bytes)};
    return {ReadKind::Good, std::move(value), {}};
}

// A key name as the refill message lists it: double-quoted, with quotes,
// backslashes and control characters escaped.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string name_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += debug_quoted(names[i]);
    }
    out += ']';
    return out;
}

void sleep_settle(App& app) { app.clock().sleep_for(kSettleStep, std::stop_token{}); }

// Seals, in a document the guard is about to write, every secret still
// plain (a file from before sealing keeps them so until it is next saved),
// so that no copy the guard makes holds one in the clear. A secret that
// cannot be sealed is left out of the copy, with one line naming it.
void seal_copy_secrets(json& doc) {
    for (const auto& unsealed : platform::seal_plain_secrets(doc))
        diag(kArea, "the plain value of " + unsealed.path + " could not be sealed (" + unsealed.reason +
                        ") and is left out of the copy");
}

}  // namespace

std::optional<StoreFilePaths> store_file_paths(App& app) {
    auto dir = app.shell().app_data_dir();
    if (!dir) return std::nullopt;
    std::string name(platform::kSettingsFileName);
    return StoreFilePaths{*dir / name, *dir / (name + std::string(kBackupSuffix))};
}

std::optional<json> read_store_object(const std::filesystem::path& path) {
    PrimaryRead r = classify(path);
    if (r.kind != ReadKind::Good) return std::nullopt;
    return std::move(r.object);
}

Status write_json_atomically(const std::filesystem::path& path, const json& object) {
    std::string text;
    try {
        text = object.dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
    return write_file_atomically(path, text);
}

void recover_settings_store(App& app) {
    auto paths = store_file_paths(app);
    if (!paths) return;
    std::lock_guard lock(refresh_mutex());

    PrimaryRead primary = classify(paths->primary);
    if (primary.kind == ReadKind::Unreadable) {
        diag(kArea,
             "qivo.json present but unreadable — waiting for an in-flight write to settle (e.g. an update "
             "relaunch)…");
        sleep_settle(app);
        for (int i = 0; i < kSettleRereads && primary.kind == ReadKind::Unreadable; ++i) {
            primary = classify(paths->primary);
            if (primary.kind == ReadKind::Unreadable) sleep_settle(app);
        }
        // A file that cannot be read at all is never replaced: its bytes
        // could not be kept. The store says so when it opens it.
        if (primary.kind == ReadKind::Unreadable && !primary.bytes) return;
        if (primary.kind == ReadKind::Unreadable) {
            diag(kArea, "qivo.json still unreadable after the settle window — falling back to backup if present");
            primary.kind = ReadKind::Missing;
        }
    }

    std::optional<json> backup = read_store_object(paths->backup);
    json chosen;
    if (primary.kind == ReadKind::Good) {
        chosen = std::move(primary.object);
        if (backup) {
            std::vector<std::string> refilled;
            for (auto it = backup->begin(); it != backup->end(); ++it) {
                if (it.key() == kStreamingActive || chosen.contains(it.key())) continue;
                chosen[it.key()] = it.value();
                refilled.push_back(it.key());
            }
            if (!refilled.empty()) {
                seal_copy_secrets(chosen);
                if (auto st = write_json_atomically(paths->primary, chosen); !st) {
                    diag(kArea, "key-restore write failed: " + st.error());
                } else {
                    diag(kArea, "refilled " + std::to_string(refilled.size()) +
                                    " missing key(s) from backup: " + name_list(refilled));
                }
            }
        }
    } else if (backup) {
        // A restore never destroys the bytes it replaces.
        if (primary.bytes && !primary.bytes->empty()) {
            if (auto st = platform::keep_unreadable_settings(paths->primary, *primary.bytes); !st) {
                diag(kArea, "restore from backup failed: " + st.error());
                return;
            }
        }
        seal_copy_secrets(*backup);
        if (auto st = write_json_atomically(paths->primary, *backup); !st) {
            diag(kArea, "restore from backup failed: " + st.error());
            return;
        }
        diag(kArea, "qivo.json was missing/corrupt — restored " + std::to_string(backup->size()) +
                        " keys from backup");
        chosen = std::move(*backup);
    } else {
        // Nothing to restore from. An unreadable file stays as it is; the
        // store keeps a copy of it before its first save replaces it.
        return;
    }

    if (!chosen.empty()) {
        seal_copy_secrets(chosen);
        if (auto st = write_json_atomically(paths->backup, chosen); !st)
            diag(kArea, "backup seed/refresh failed: " + st.error());
    }
}

void refresh_store_backup(App& app) {
    auto paths = store_file_paths(app);
    if (!paths) return;
    std::lock_guard lock(refresh_mutex());

    std::optional<json> primary = read_store_object(paths->primary);
    if (!primary || primary->empty()) return;
    if (std::optional<json> backup = read_store_object(paths->backup); backup && !backup->empty()) {
        for (auto it = backup->begin(); it != backup->end(); ++it) {
            if (it.key() == kStreamingActive || primary->contains(it.key())) continue;
            diag(kArea, "primary is missing keys the backup still holds — NOT refreshing backup (protecting it)");
            return;
        }
    }
    seal_copy_secrets(*primary);
    if (auto st = write_json_atomically(paths->backup, *primary); !st)
        diag(kArea, "backup refresh failed: " + st.error());
}

void store_backup_loop(App& app, std::stop_token stop) {
    while (app.clock().sleep_for(kBackupInterval, stop)) refresh_store_backup(app);
}

Status spawn_store_backup_loop(App& app) {
    return app.workers().spawn("store-backup", [&app](std::stop_token stop) { store_backup_loop(app, stop); });
}

void store_backup_now(App& app) { refresh_store_backup(app); }

}  // namespace qivo::app
