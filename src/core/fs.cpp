#include "core/fs.hpp"

#include <sys/stat.h>

namespace qivo {

bool metadata_readable(const std::filesystem::path& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace qivo
