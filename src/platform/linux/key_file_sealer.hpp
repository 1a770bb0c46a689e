#pragma once
// AES-256-GCM sealing under a per-user key file: 32 random bytes, mode 0600,
// in a folder of mode 0700, created on the first seal. The key is read once
// and kept in memory.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/secret_sealer.hpp"

namespace qivo::platform {

class KeyFileSealer final : public SecretSealer {
public:
    explicit KeyFileSealer(std::filesystem::path key_file);

    // $XDG_CONFIG_HOME/qivo/seal.key, else ~/.config/qivo/seal.key.
    static std::filesystem::path default_key_path();

    Result<std::string> seal(std::string_view secret, std::string_view key_path) override;
    std::string unseal(std::string_view stored, std::string_view key_path) override;

    Result<std::string> open(std::string_view stored, std::string_view key_path) override;

private:
    // The key, read from the file or (with `create`) made and written.
    Result<std::string> key(bool create);

    std::filesystem::path key_file_;
    std::mutex mu_;
    std::optional<std::string> key_;
};

}  // namespace qivo::platform
