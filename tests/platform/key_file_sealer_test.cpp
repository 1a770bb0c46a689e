#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/base64.hpp"
#include "platform/linux/key_file_sealer.hpp"
#include "support/temp_dir.hpp"

namespace qivo {
namespace {

using platform::KeyFileSealer;

mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(KeyFileSealer, SealsUnderAPrivateKeyFileAndOpensWithTheSameKeyPath) {
    testing::TempDir dir;
    auto key_file = dir / "cfg" / "qivo" / "seal.key";
    KeyFileSealer sealer(key_file);
    auto sealed = sealer.seal("hunter2 \xc3\xa9", "network.proxyPassword");
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_TRUE(sealed->starts_with("qvs1:"));
    EXPECT_EQ(sealed->find("hunter2"), std::string::npos);
    // nonce (12) | ciphertext | tag (16)
    auto raw = base64_decode(sealed->substr(5));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), 12u + 10u + 16u);

    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(mode_of(key_file.parent_path()), 0700u);
    EXPECT_EQ(std::filesystem::file_size(key_file), 32u);

    // A second sealer on the same key file (the next start) opens it.
    KeyFileSealer again(key_file);
    EXPECT_EQ(again.unseal(*sealed, "network.proxyPassword"), "hunter2 \xc3\xa9");
    // Each seal takes a fresh nonce.
    EXPECT_NE(*sealer.seal("hunter2 \xc3\xa9", "network.proxyPassword"), *sealed);
    EXPECT_EQ(sealer.unseal(*sealer.seal("", "k"), "k"), "");
}

TEST(KeyFileSealer, ValuesThatDoNotOpenReadAsEmptyWithOneLineNamingTheKey) {
    testing::TempDir dir;
    KeyFileSealer sealer(dir / "seal.key");
    auto sealed = *sealer.seal("s3cret-value", "network.proxyPassword");
    std::string tampered = sealed;
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';

    testing::TempDir other_dir;
    KeyFileSealer other_user(other_dir / "seal.key");
    (void)other_user.seal("x", "k");  // makes its own key

    struct Case {
        const char* name;
        KeyFileSealer* sealer;
        std::string stored;
        std::string key_path;
    } cases[] = {
        {"another key path", &sealer, sealed, "obs.password"},
        {"tampered", &sealer, tampered, "network.proxyPassword"},
        {"another user's key", &other_user, sealed, "network.proxyPassword"},
        {"not Base64", &sealer, "qvs1:@@@", "network.proxyPassword"},
        {"too short", &sealer, "qvs1:AAAA", "network.proxyPassword"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.sealer->unseal(c.stored, c.key_path), "") << c.name;
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name;
        EXPECT_NE(err.find(c.key_path), std::string::npos) << c.name;
        EXPECT_EQ(err.find("s3cret"), std::string::npos) << c.name;
    }
}

TEST(KeyFileSealer, PlainOldValuesReadAsTheyAre) {
    testing::TempDir dir;
    KeyFileSealer sealer(dir / "seal.key");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(sealer.unseal("plain-password", "network.proxyPassword"), "plain-password");
    EXPECT_EQ(sealer.unseal("", "network.proxyPassword"), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Reading never creates a key.
    EXPECT_FALSE(std::filesystem::exists(dir / "seal.key"));
}

TEST(KeyFileSealer, AMissingKeyFileCannotOpenAnything) {
    testing::TempDir dir;
    std::string sealed;
    {
        KeyFileSealer sealer(dir / "seal.key");
        sealed = *sealer.seal("v", "k");
    }
    std::filesystem::remove(dir / "seal.key");
    KeyFileSealer fresh(dir / "seal.key");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fresh.unseal(sealed, "k"), "");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("k could not be unsealed"), std::string::npos);
}

TEST(KeyFileSealer, KeyFileIsKeptPrivateAndAMalformedOneIsNotReplaced) {
    testing::TempDir dir;
    auto key_file = dir / "seal.key";
    {
        KeyFileSealer sealer(key_file);
        ASSERT_TRUE(sealer.seal("v", "k").has_value());
    }
    ::chmod(key_file.c_str(), 0644);
    KeyFileSealer reader(key_file);
    ASSERT_TRUE(reader.seal("v", "k").has_value());
    EXPECT_EQ(mode_of(key_file), 0600u);

    // A key file of the wrong size is an error, never silently replaced:
    // replacing it would lose every secret sealed under it.
    std::ofstream(dir / "short.key") << "too short";
    KeyFileSealer broken(dir / "short.key");
    EXPECT_FALSE(broken.seal("v", "k").has_value());
    std::ifstream in(dir / "short.key");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "too short");

    // A key file that is a link is not followed.
    std::filesystem::create_symlink(key_file, dir / "link.key");
    KeyFileSealer linked(dir / "link.key");
    EXPECT_FALSE(linked.seal("v", "k").has_value());
}

}  // namespace
}  // namespace qivo
