#include "platform/dynamic_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace qivo::platform {

Result<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path) {
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = ::dlerror();
        return fail(text ? std::string(text) : std::string("cannot load ") + path.string());
    }
    return DynamicLibrary(handle);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { close(); }

void* DynamicLibrary::symbol(const std::string& name) const {
    if (!handle_) return nullptr;
    return ::dlsym(handle_, name.c_str());
}

void DynamicLibrary::close() {
    if (handle_) ::dlclose(std::exchange(handle_, nullptr));
}

}  // namespace qivo::platform
