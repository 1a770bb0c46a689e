#pragma once
// A fresh folder under the system temp folder, removed with everything in it
// when the object goes away.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qivo::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes the bytes to the file (its folders created), replacing it; throws
// when it cannot.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace qivo::testing
