/*
 * Gives tests a private folder, and reads and writes whole files in binary mode so that bytes pass
 * unchanged.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qivo::testing {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qivo-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // mkdtemp has replaced the X's in place, so tmpl now holds the real name.
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With an error code, remove_all reports a filesystem failure instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    // An empty file inserts nothing here and gives an empty string, not nullopt.
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace qivo::testing
