#pragma once
// The Protocol Buffers wire format (proto2): a small reader for the
// records the Game Coordinator, the sync helper tool and replay files carry.
// All of that is outside input: every length is checked against the bytes of
// the enclosing message, nesting stops at kProtoMaxDepth, strings must be
// well-formed UTF-8, and the first fault stops the reading for good.
//
// Pull style: a decoder loops over next(), reads the fields it knows with the
// typed readers (each checks the wire type) and calls skip() for the rest.
//
//   ProtoReader r(bytes);
//   while (r.next()) {
//       switch (r.field()) {
//           case 1: r.read_uint32(out.id); break;
//           case 2: r.read_message(out.inner, decode_inner); break;
//           default: r.skip();
//       }
//   }
//   if (!r.ok()) ... r.error() ...
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qivo::sync {

enum class WireType : std::uint8_t {
    varint = 0,
    fixed64 = 1,
    length_delimited = 2,
    start_group = 3,
    end_group = 4,
    fixed32 = 5,
};

// Messages and groups nested deeper than this fail the reading.
inline constexpr unsigned kProtoMaxDepth = 100;

class ProtoReader {
public:
    explicit ProtoReader(std::string_view bytes, unsigned depth = 0) : data_(bytes), depth_(depth) {}

    // Moves to the next field's key. False at the end of the message or after
    // a fault (then ok() is false). A key above 32 bits, field number 0, wire
    // type 6 or 7 and a stray end-of-group are faults.
    bool next();

    std::uint32_t field() const { return field_; }
    WireType wire_type() const { return wire_; }

    // Skips the current field by its wire type; groups are skipped with all
    // they hold, up to the nesting limit.
    void skip();

    // Typed readers of the current field. A wrong wire type, a truncated
    // value or (for strings) invalid UTF-8 is a fault; each returns ok().
    // Singular fields: the last occurrence wins.
    bool read_uint64(std::optional<std::uint64_t>& out);
    bool read_uint32(std::optional<std::uint32_t>& out);  // low 32 bits
    bool read_int32(std::optional<std::int32_t>& out);    // low 32 bits, two's complement
    bool read_float(std::optional<float>& out);           // fixed32
    bool read_fixed64(std::optional<std::uint64_t>& out);  // fixed64, little-endian
    bool read_string(std::optional<std::string>& out);
    bool read_string(std::string& out);
    // Repeated numbers, packed or not; each occurrence appends.
    bool read_repeated_uint32(std::vector<std::uint32_t>& out);
    bool read_repeated_int32(std::vector<std::int32_t>& out);

    // A length-delimited field's bytes, checked against the message's end.
    bool read_bytes(std::string_view& out);

    // An embedded message: `decode(ProtoReader&, T&)` runs over its bytes one
    // level deeper. A singular field merges into what is there already (the
    // optional is filled first when empty); a repeated one gets a new element.
    template <class T, class Decode>
    bool read_message(std::optional<T>& out, Decode&& decode) {
        ProtoReader sub;
        if (!enter(sub)) return false;
        if (!out) out.emplace();
        return finish(sub, decode(sub, *out));
    }
    template <class T, class Decode>
    bool read_message(std::vector<T>& out, Decode&& decode) {
        ProtoReader sub;
        if (!enter(sub)) return false;
        out.emplace_back();
        return finish(sub, decode(sub, out.back()));
    }

    // How often `field` occurs from here to the end of the message (up to a
    // fault, which the reading itself meets later); for reserving room.
    std::size_t count(std::uint32_t field) const;

    bool ok() const { return error_ == nullptr; }
    // What went wrong, or an empty text.
    std::string_view error() const { return error_ ? error_ : ""; }
    // Offset in this reader's bytes of the current position.
    std::size_t offset() const { return pos_; }

    // Marks a fault found by the caller's decoder; reading stops.
    void fail(const char* what);

private:
    ProtoReader() = default;
    bool take_varint(std::uint64_t& out);
    bool take_key(std::uint32_t& field, WireType& wire);
    bool take_length_delimited(std::string_view& out);
    bool read_text(std::string_view& out);  // a length-delimited field that is UTF-8
    bool take_fixed(WireType wire, std::uint64_t& out);  // a fixed32 or fixed64 value, little-endian
    bool skip_value(WireType wire);         // one field that is not a group
    bool expect(WireType wire);
    bool enter(ProtoReader& sub);
    bool finish(const ProtoReader& sub, bool decoded);
    template <class T>
    bool read_repeated_varint(std::vector<T>& out);

    std::string_view data_;
    std::size_t pos_ = 0;
    unsigned depth_ = 0;
    std::uint32_t field_ = 0;
    WireType wire_ = WireType::varint;
    const char* error_ = nullptr;
};

namespace detail {

// Decodes one varint at `p`, moving it past; the fault's text, or nullptr.
// At most 10 bytes; bits beyond 64 are dropped, as every reader does.
inline const char* decode_varint(const char*& p, const char* end, std::uint64_t& out) {
    if (p < end && (static_cast<unsigned char>(*p) & 0x80) == 0) {
        out = static_cast<unsigned char>(*p++);
        return nullptr;
    }
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 70; shift += 7) {
        if (p == end) return "truncated varint";
        const auto b = static_cast<unsigned char>(*p++);
        value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) {
            out = value;
            return nullptr;
        }
    }
    return "varint longer than 10 bytes";
}

}  // namespace detail

// The steps every field takes, here so that decoders inline them.

inline bool ProtoReader::take_varint(std::uint64_t& out) {
    const char* p = data_.data() + pos_;
    if (const char* error = detail::decode_varint(p, data_.data() + data_.size(), out)) {
        fail(error);
        return false;
    }
    pos_ = static_cast<std::size_t>(p - data_.data());
    return true;
}

inline bool ProtoReader::take_key(std::uint32_t& field, WireType& wire) {
    std::uint64_t key = 0;
    if (!take_varint(key)) return false;
    if (key > 0xFFFFFFFFu) {
        fail("field key above 32 bits");
        return false;
    }
    field = static_cast<std::uint32_t>(key >> 3);
    if (field == 0) {
        fail("field number 0");
        return false;
    }
    if ((key & 7) > 5) {
        fail("unknown wire type");
        return false;
    }
    wire = static_cast<WireType>(key & 7);
    return true;
}

inline bool ProtoReader::next() {
    if (error_ || pos_ >= data_.size()) return false;
    if (!take_key(field_, wire_)) return false;
    if (wire_ == WireType::end_group) {
        fail("end of group without its start");
        return false;
    }
    return true;
}

inline bool ProtoReader::expect(WireType wire) {
    if (error_) return false;
    if (wire_ != wire) {
        fail("field with a wrong wire type");
        return false;
    }
    return true;
}

// The base-128 varint form of a value: low 7 bits first, bit 7 set on every
// byte but the last.
std::string encode_varint(std::uint64_t value);

}  // namespace qivo::sync
