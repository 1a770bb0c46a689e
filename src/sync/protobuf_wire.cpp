/*
 * Walks encoded bytes with one cursor, pos_, and hands out views into the caller's buffer, so
 * those bytes must outlive the reader and the views. A decoder calls next() to take a key, then
 * one reader or skip() to consume the value. Embedded messages run in a sub-reader whose fault is
 * passed back to its parent, so checking the outermost reader is enough.
 */
#include "sync/protobuf_wire.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "core/utf8_scan.hpp"

namespace qivo::sync {

// A later fault does not replace the first. The pointer is stored as it is, so the text must
// outlive the reader, as a string literal does.
void ProtoReader::fail(const char* what) {
    if (!error_) error_ = what;
    pos_ = data_.size();
}

namespace {

// Bytes a fixed-width wire type takes, 0 for the others.
constexpr std::size_t fixed_width(WireType wire) {
    return wire == WireType::fixed64 ? 8 : wire == WireType::fixed32 ? 4 : 0;
}

}  // namespace

bool ProtoReader::skip_value(WireType wire) {
    switch (wire) {
        case WireType::varint: {
            std::uint64_t ignored = 0;
            return take_varint(ignored);
        }
        case WireType::fixed64:
        case WireType::fixed32:
            if (data_.size() - pos_ < fixed_width(wire)) {
                fail("truncated fixed-width value");
                return false;
            }
            pos_ += fixed_width(wire);
            return true;
        case WireType::length_delimited: {
            std::string_view ignored;
            return take_length_delimited(ignored);
        }
        case WireType::start_group:
        case WireType::end_group:
            break;
    }
    return true;
}

void ProtoReader::skip() {
    if (error_) return;
    // Every field but a group is one step; only groups need the walk below.
    if (wire_ != WireType::start_group && wire_ != WireType::end_group) {
        skip_value(wire_);
        return;
    }
    // Groups are walked without recursion; `open` holds the field number of
    // every group entered and not yet closed.
    std::array<std::uint32_t, kProtoMaxDepth + 1> open{};
    std::size_t depth = 0;
    std::uint32_t field = field_;
    WireType wire = wire_;
    for (;;) {
        if (wire == WireType::start_group) {
            // Message and group levels share one limit, which also bounds the array: at depth_ 98
            // two groups fit (99 and 100) and a third fails at 101.
            if (depth_ + depth + 1 > kProtoMaxDepth) return fail("groups nested too deep");
            open[depth++] = field;
        } else if (wire == WireType::end_group) {
            if (depth == 0 || open[depth - 1] != field) return fail("end of group does not match its start");
            --depth;
        } else if (!skip_value(wire)) {
            return;
        }
        if (depth == 0) return;
        // Inside a group: its fields follow until the matching end.
        if (pos_ >= data_.size()) return fail("group without its end");
        // Uses take_key() because next() would reject the end of group this walk waits for.
        if (!take_key(field, wire)) return;
    }
}

std::size_t ProtoReader::count(std::uint32_t field) const {
    // The copy takes the movement and the faults, leaving this reader as it was. Call it between
    // fields: right after next() the pending value would be read as a key.
    ProtoReader scan = *this;
    std::size_t n = 0;
    while (scan.next()) {
        if (scan.field_ == field) ++n;
        scan.skip();
    }
    return n;
}

bool ProtoReader::read_bytes(std::string_view& out) {
    return expect(WireType::length_delimited) && take_length_delimited(out);
}

bool ProtoReader::take_length_delimited(std::string_view& out) {
    std::uint64_t len = 0;
    if (!take_varint(len)) return false;
    // Compared with the bytes left, because pos_ + len could overflow for a huge len.
    if (len > data_.size() - pos_) {
        fail("length past the end of its message");
        return false;
    }
    out = data_.substr(pos_, static_cast<std::size_t>(len));
    pos_ += static_cast<std::size_t>(len);
    return true;
}

bool ProtoReader::read_uint64(std::optional<std::uint64_t>& out) {
    std::uint64_t v = 0;
    // out is assigned after the value decodes, so a fault keeps the value of an earlier
    // occurrence.
    if (!expect(WireType::varint) || !take_varint(v)) return false;
    out = v;
    return true;
}

bool ProtoReader::read_uint32(std::optional<std::uint32_t>& out) {
    std::uint64_t v = 0;
    if (!expect(WireType::varint) || !take_varint(v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool ProtoReader::read_int32(std::optional<std::int32_t>& out) {
    std::uint64_t v = 0;
    if (!expect(WireType::varint) || !take_varint(v)) return false;
    // Negative numbers arrive sign-extended to 64 bits: -1 is ten bytes that decode to 2^64 - 1,
    // whose low half 0xFFFFFFFF reads as -1.
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

bool ProtoReader::take_fixed(WireType wire, std::uint64_t& out) {
    if (!expect(wire)) return false;
    const std::size_t width = fixed_width(wire);
    if (data_.size() - pos_ < width) {
        fail("truncated fixed-width value");
        return false;
    }
    out = 0;
    // Built byte by byte, so the host's byte order does not matter: 01 02 00 00 gives 1 + (2 << 8)
    // = 513.
    for (std::size_t i = 0; i < width; ++i)
        out |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
    pos_ += width;
    return true;
}

bool ProtoReader::read_float(std::optional<float>& out) {
    std::uint64_t bits = 0;
    if (!take_fixed(WireType::fixed32, bits)) return false;
    out = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    return true;
}

bool ProtoReader::read_fixed64(std::optional<std::uint64_t>& out) {
    std::uint64_t v = 0;
    if (!take_fixed(WireType::fixed64, v)) return false;
    out = v;
    return true;
}

namespace {

// Whether the text is UTF-8; plain ASCII, the common case, is checked eight
// bytes at a time and the rest from the first byte that is not ASCII.
bool text_is_utf8(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    // The blocks passed over are pure ASCII, so i lies on a character boundary. Of 20 ASCII bytes
    // the loop clears 16 and the last 4 are checked here.
    return utf8_valid(text.substr(i));
}

}  // namespace

bool ProtoReader::read_text(std::string_view& out) {
    if (!read_bytes(out)) return false;
    if (!text_is_utf8(out)) {
        fail("string that is not valid UTF-8");
        return false;
    }
    return true;
}

bool ProtoReader::read_string(std::string& out) {
    std::string_view bytes;
    if (!read_text(bytes)) return false;
    out.assign(bytes);
    return true;
}

bool ProtoReader::read_string(std::optional<std::string>& out) {
    std::string_view bytes;
    if (!read_text(bytes)) return false;
    // Assigned in place, so a repeated field reuses the room it has.
    if (out) {
        out->assign(bytes);
    } else {
        out.emplace(bytes);
    }
    return true;
}

template <class T>
bool ProtoReader::read_repeated_varint(std::vector<T>& out) {
    if (error_) return false;
    if (wire_ == WireType::varint) {
        std::uint64_t v = 0;
        if (!take_varint(v)) return false;
        out.push_back(static_cast<T>(static_cast<std::uint32_t>(v)));
        return true;
    }
    std::string_view packed;
    if (!read_bytes(packed)) return false;
    // One value ends at every byte without the continuation bit, so a list
    // that decodes holds exactly that many.
    const auto* const begin = reinterpret_cast<const unsigned char*>(packed.data());
    const auto* const end = begin + packed.size();
    std::size_t count = 0;
    // Adds 1 for a byte below 0x80: in 05 96 01 the first and last count, giving two values, 5 and
    // 150.
    for (const auto* b = begin; b != end; ++b) count += (*b >> 7) ^ 1u;
    if (count == packed.size()) {
        // Small values only: every byte is one value.
        out.insert(out.end(), begin, end);
        return true;
    }
    // resize() grows by doubling, so many packed runs of one field stay linear.
    const std::size_t first = out.size();
    out.resize(first + count);
    T* dst = out.data() + first;
    const char* p = packed.data();
    const char* const stop = p + packed.size();
    // Each decoded value uses up one byte without the continuation bit, so dst cannot pass the
    // slots made above.
    while (p < stop) {
        std::uint64_t v = 0;
        if (const char* error = detail::decode_varint(p, stop, v)) {
            // Drops the slots of this run, decoded or not; elements from earlier occurrences stay.
            out.resize(first);
            fail(error);
            return false;
        }
        *dst++ = static_cast<T>(static_cast<std::uint32_t>(v));
    }
    return true;
}

bool ProtoReader::read_repeated_uint32(std::vector<std::uint32_t>& out) { return read_repeated_varint(out); }
bool ProtoReader::read_repeated_int32(std::vector<std::int32_t>& out) { return read_repeated_varint(out); }

// Called before the target is created, so a refused message adds no element. read_bytes() moves
// this reader past the whole message, and sub sees just those bytes.
bool ProtoReader::enter(ProtoReader& sub) {
    std::string_view bytes;
    if (!read_bytes(bytes)) return false;
    if (depth_ + 1 > kProtoMaxDepth) {
        fail("messages nested too deep");
        return false;
    }
    sub.data_ = bytes;
    sub.depth_ = depth_ + 1;
    return true;
}

// A decoder can refuse a message without calling fail(), so both signs are checked. The
// sub-reader's text goes first because it names the cause.
bool ProtoReader::finish(const ProtoReader& sub, bool decoded) {
    if (!sub.ok()) {
        fail(sub.error_);
    } else if (!decoded) {
        fail("embedded message does not decode");
    }
    return ok();
}

std::string encode_varint(std::uint64_t value) {
    std::string out;
    // The body runs before the test, so 0 still yields one byte. 300 gives AC 02: 300 & 0x7F is
    // 0x2C, which becomes AC with bit 7 set, then 300 >> 7 is 2.
    do {
        auto byte = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value != 0);
    return out;
}

}  // namespace qivo::sync
