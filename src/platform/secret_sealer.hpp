#pragma once
// Secrets at rest: a sealed value is stored as "qvs1:" followed by the
// Base64 of nonce | ciphertext | tag (AES-256-GCM), with the settings key
// path it is stored under as associated data, so a sealed value moved to
// another key does not open. A plain value written before sealing reads as
// it is (and is sealed at its next write); a sealed value that does not open
// reads as empty, with one log line that names the key, never the value.
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo::platform {

inline constexpr std::string_view kSealedPrefix = "qvs1:";

// Whether a stored value is in the sealed form.
bool is_sealed(std::string_view stored);

class SecretSealer {
public:
    virtual ~SecretSealer() = default;
    // The sealed form of `secret` for the settings key path `key_path`.
    virtual Result<std::string> seal(std::string_view secret, std::string_view key_path) = 0;
    // The secret a stored value holds: opened when sealed, as it is when
    // plain, empty (with one log line) when it does not open.
    virtual std::string unseal(std::string_view stored, std::string_view key_path) = 0;
    // The same without the log line: the failure says why (never the value),
    // so that a caller reading the same value often can log it once.
    virtual Result<std::string> open(std::string_view stored, std::string_view key_path) = 0;
};

// The sealer the program uses (the per-user key file); tests may replace it.
std::shared_ptr<SecretSealer> secret_sealer();
void set_secret_sealer(std::shared_ptr<SecretSealer> sealer);

}  // namespace qivo::platform
