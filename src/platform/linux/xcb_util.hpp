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

// Where a keysym lies on the keyboard: its keycode, and whether Shift must
// be held to type it.
struct KeyPlace {
    std::uint8_t keycode = 0;
    bool shift = false;
    bool operator==(const KeyPlace&) const = default;
};

// The server's keyboard mapping, read once and read again only after the
// server announced a change (MappingNotify, which every client receives).
// Not thread-safe: each user guards it with its connection's lock.
class KeyboardMap {
public:
    // The place of `keysym`: the unshifted column first, then the shifted
    // one (with Shift), then any other column; nothing when no key carries it
    // or the mapping cannot be read.
    std::optional<KeyPlace> find(xcb_connection_t* conn, std::uint32_t keysym);
    // Reads the events waiting on `conn` (a client that selects none gets
    // only errors and mapping changes) and forgets the mapping when it
    // changed.
    void follow_changes(xcb_connection_t* conn);
    // Times the mapping was read from the server.
    std::uint32_t reads() const { return reads_; }

private:
    bool load(xcb_connection_t* conn);

    std::vector<std::uint32_t> syms_;
    int per_ = 0;
    std::uint8_t first_ = 0;
    bool loaded_ = false;
    std::uint32_t reads_ = 0;
};

// The atoms of `names`, in order; fails when the server does not answer.
Result<std::vector<std::uint32_t>> intern_atoms(xcb_connection_t* conn, std::initializer_list<const char*> names);

}  // namespace qivo::platform
