#pragma once
// Small pieces shared by the xcb clients of this folder: replies freed
// automatically, opening a display with its screen, interning atoms.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

struct xcb_connection_t;
struct xcb_screen_t;

namespace qivo::platform {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct XcbDisplay {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    std::uint32_t root = 0;
};

// Connects to `display` (empty: $DISPLAY) and finds its default screen.
Result<XcbDisplay> open_xcb_display(const std::string& display);

// The keycode that carries `keysym` in the current keyboard mapping (the
// unshifted column first, then any other), or nothing. Read at each call, so
// a changed layout is followed.
std::optional<std::uint8_t> keycode_for_keysym(xcb_connection_t* conn, std::uint32_t keysym);

// The atoms of `names`, in order; fails when the server does not answer.
Result<std::vector<std::uint32_t>> intern_atoms(xcb_connection_t* conn, std::initializer_list<const char*> names);

}  // namespace qivo::platform
