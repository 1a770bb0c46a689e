#pragma once
// The table of the front end's named commands and the name match.
//
// Every command has a snake_case name of 8 to 35 bytes, its front-end
// argument keys in declaration order (camelCase, each with the JSON type it
// takes), the subsystem that owns it and whether it answers from a task of
// the asynchronous runtime. The table is fixed data; owners bind handlers to
// its names through the dispatcher.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qivo::app {

// The JSON value an argument key takes.
enum class ArgType : std::uint8_t {
    Text,      // string
    Boolean,   // true / false
    Integer,   // signed 64-bit integer
    Unsigned,  // unsigned 64-bit integer
    U16,       // unsigned 16-bit integer
    U32,       // unsigned 32-bit integer
    Number,    // 64-bit floating point (integers accepted)
    TextList,  // array of strings
    ByteList,  // array of integers 0 to 255
    Any,       // any JSON value
    Record,    // a record read by its owner's reader (`record` names it)
};

struct ArgSpec {
    std::string_view key;
    ArgType type = ArgType::Text;
    bool optional = false;      // a missing key or null is "absent"
    std::string_view record{};  // the record's type name, for ArgType::Record
};

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;  // front-end arguments, in declaration order
    std::uint8_t subsystem = 0;
    bool async = false;
};

inline constexpr std::size_t kCommandCount = 245;
inline constexpr std::size_t kMinCommandName = 8;
inline constexpr std::size_t kMaxCommandName = 35;
// The largest number of front-end arguments of one command.
inline constexpr std::size_t kMaxCommandArgs = 13;

extern const std::array<CommandSpec, kCommandCount> kCommandTable;

// The command called exactly `name` (byte for byte: case-sensitive, no
// trimming, no folding), or null. Allocates nothing: a length outside 8 to 35
// is refused before any comparison, and only the names of the same length
// are compared, as whole 8-byte words.
const CommandSpec* find_command(std::string_view name) noexcept;

// The position of `spec` in kCommandTable.
inline std::size_t command_index(const CommandSpec& spec) noexcept {
    return static_cast<std::size_t>(&spec - kCommandTable.data());
}

}  // namespace qivo::app
