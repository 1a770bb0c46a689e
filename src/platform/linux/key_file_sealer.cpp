#include "platform/linux/key_file_sealer.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/base64.hpp"
#include "core/diag.hpp"
#include "core/fs.hpp"
#include "core/token.hpp"

namespace qivo::platform {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

Result<std::string> read_key_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(last_os_error_text());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(last_os_error_text());
    if (!S_ISREG(st.st_mode)) return fail("the key file is not a regular file");
    if (st.st_uid != ::geteuid()) return fail("the key file belongs to another user");
    if ((st.st_mode & 077) != 0) (void)::fchmod(fd, 0600);  // keep it private to this user
    std::string key(kKeyBytes + 1, '\0');
    std::size_t got = 0;
    while (got < key.size()) {
        ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(last_os_error_text());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != kKeyBytes) return fail("the key file does not hold a key");
    key.resize(kKeyBytes);
    return key;
}

Status write_new_key_file(const std::filesystem::path& path, const std::string& key) {
    std::filesystem::path dir = path.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        bool existed = std::filesystem::exists(dir, ec);
        std::filesystem::create_directories(dir, ec);
        if (ec) return fail(os_error_text(ec));
        if (!existed) (void)::chmod(dir.c_str(), 0700);
    }
    // Written whole under a temporary name, then linked into place: a reader
    // never sees half a key, and a key made at the same moment by another
    // process wins over ours.
    auto suffix = new_random_token();
    if (!suffix) return fail(suffix.error());
    std::filesystem::path tmp = path;
    tmp += "." + *suffix + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(last_os_error_text());
    std::string_view rest = key;
    bool ok = true;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string error = ok ? std::string() : last_os_error_text();
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = last_os_error_text();
    }
    ::close(fd);
    if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        ok = false;
        error = last_os_error_text();
    }
    ::unlink(tmp.c_str());
    if (!ok) return fail(error);
    return {};
}

}  // namespace

KeyFileSealer::KeyFileSealer(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

std::filesystem::path KeyFileSealer::default_key_path() {
    return xdg_base_dir("XDG_CONFIG_HOME", ".config").value_or("/.config") / "qivo" / "seal.key";
}

Result<std::string> KeyFileSealer::key(bool create) {
    std::lock_guard lock(mu_);
    if (key_) return *key_;
    auto read = read_key_file(key_file_);
    if (!read && create) {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(key_file_, ec))) {
            auto fresh = random_bytes(kKeyBytes);
            if (!fresh) return fail(fresh.error());
            if (auto st = write_new_key_file(key_file_, *fresh); !st) return fail(st.error());
            read = read_key_file(key_file_);
        }
    }
    if (!read) return fail(read.error());
    key_ = *read;
    return *key_;
}

Result<std::string> KeyFileSealer::seal(std::string_view secret, std::string_view key_path) {
    auto k = key(/*create=*/true);
    if (!k) return fail("cannot seal the value of " + std::string(key_path) + ": " + k.error());
    auto nonce = random_bytes(kNonceBytes);
    if (!nonce) return fail(nonce.error());

    Ctx ctx(EVP_CIPHER_CTX_new());
    std::string out = *nonce;
    out.resize(kNonceBytes + secret.size() + kTagBytes);
    int len = 0, total = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(*k), bytes(*nonce)) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(key_path), static_cast<int>(key_path.size())) == 1;
    if (ok && !secret.empty()) {
        ok = EVP_EncryptUpdate(ctx.get(), bytes(out) + kNonceBytes, &len, bytes(secret),
                               static_cast<int>(secret.size())) == 1;
        total = len;
    }
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), bytes(out) + kNonceBytes + total, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                             bytes(out) + kNonceBytes + secret.size()) == 1;
    if (!ok) return fail("cannot seal the value of " + std::string(key_path));
    return std::string(kSealedPrefix) + base64_encode(out);
}

Result<std::string> KeyFileSealer::open(std::string_view stored, std::string_view key_path) {
    if (!is_sealed(stored)) return std::string(stored);
    auto raw = base64_decode(stored.substr(kSealedPrefix.size()));
    if (!raw || raw->size() < kNonceBytes + kTagBytes) return fail("not a sealed value");
    auto k = key(/*create=*/false);
    if (!k) return fail(k.error());

    std::size_t n = raw->size() - kNonceBytes - kTagBytes;
    std::string_view nonce = std::string_view(*raw).substr(0, kNonceBytes);
    std::string_view cipher = std::string_view(*raw).substr(kNonceBytes, n);
    std::string tag = raw->substr(kNonceBytes + n);
    std::string plain(n, '\0');

    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(*k), bytes(nonce)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(key_path), static_cast<int>(key_path.size())) == 1;
    if (ok && n > 0) ok = EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher), static_cast<int>(n)) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), bytes(tag)) == 1;
    std::string final_block(16, '\0');
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), bytes(final_block), &len) == 1;
    if (!ok) return fail("the sealed value does not open with this user's key");
    return plain;
}

std::string KeyFileSealer::unseal(std::string_view stored, std::string_view key_path) {
    auto opened = open(stored, key_path);
    if (opened) return *opened;
    diag("secrets", "the stored value of " + std::string(key_path) + " could not be unsealed (" + opened.error() +
                        ") and reads as empty");
    return {};
}

}  // namespace qivo::platform
