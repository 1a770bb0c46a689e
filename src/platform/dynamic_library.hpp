#pragma once
// A shared library loaded at run time and its exports looked up by name
// (LoadLibrary / GetProcAddress on Windows, dlopen / dlsym here). The library
// is freed when the object goes away.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo::platform {

class DynamicLibrary {
public:
    // Loads the library with no special flags; the loader's error text when
    // it cannot.
    static Result<DynamicLibrary> open(const std::filesystem::path& path);

    // No library (as after close()).
    DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // The address of the export `name`, or null when the library has none.
    void* symbol(const std::string& name) const;

    // The export as a function pointer of type `Fn`, or null.
    template <class Fn>
    Fn function(const std::string& name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }

    // Frees the library now (the object is then empty).
    void close();

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace qivo::platform
