#pragma once
// The guard of the settings file qivo.json: a second copy, qivo.json.bak,
// kept beside it. At start-up a missing or unreadable file is restored from
// the copy and keys the file lost are put back; while the program runs the
// copy is refreshed every 60 s, never from a file that has lost keys the
// copy still holds. Whatever the guard writes holds the secrets sealed, as
// their features store them, even where the file still holds a plain one
// from before sealing: no copy keeps a secret in the clear.
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <stop_token>

#include "core/result.hpp"

namespace qivo::app {

class App;

struct StoreFilePaths {
    std::filesystem::path primary;  // <data folder>/qivo.json
    std::filesystem::path backup;   // <data folder>/qivo.json.bak
};

// Nothing when the application data folder cannot be resolved.
std::optional<StoreFilePaths> store_file_paths(App& app);

// The file's JSON object when the file is good (readable, not empty, one
// JSON value, an object); nothing otherwise, without a message.
std::optional<nlohmann::json> read_store_object(const std::filesystem::path& path);

// Writes `object` as two-space pretty JSON with its keys in ascending byte
// order (no newline after the closing brace) through ".<name>.tmp" and a
// rename. The JSON writer's or the system's error text on failure.
Status write_json_atomically(const std::filesystem::path& path, const nlohmann::json& object);

// Runs once at start-up, before anything opens the settings store: waits up
// to about 3 s (on the app's clock) for an unreadable file to settle,
// restores a missing or unreadable file from the backup, refills keys the
// file lost, and seeds the backup. Reports on standard error, never fails.
void recover_settings_store(App& app);

// Copies a good, non-empty qivo.json over the backup unless the file lacks a
// key that a good backup holds (streamingActive aside). Refreshes never run
// at the same time: they share one temporary file.
void refresh_store_backup(App& app);

// The backup thread's body: every 60 s on the app's clock, one refresh;
// returns when `stop` is requested.
void store_backup_loop(App& app, std::stop_token stop);

// Starts store_backup_loop on one of the app's workers.
Status spawn_store_backup_loop(App& app);

// The front end's command: one refresh now, on the calling thread. It never
// fails; the command answers null.
void store_backup_now(App& app);

}  // namespace qivo::app
