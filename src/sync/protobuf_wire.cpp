#include "sync/protobuf_wire.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "core/utf8_scan.hpp"

namespace qivo::sync {

void ProtoReader::fail(const char* what) {
    if (!error_) error_ = what;
    pos_ = data_.size();
}

namespace {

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

}  // namespace

bool ProtoReader::take_varint(std::uint64_t& out) {
    const char* p = data_.data() + pos_;
    if (const char* error = decode_varint(p, data_.data() + data_.size(), out)) {
        fail(error);
        return false;
    }
    pos_ = static_cast<std::size_t>(p - data_.data());
    return true;
}

bool ProtoReader::take_key(std::uint32_t& field, WireType& wire) {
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

bool ProtoReader::next() {
    if (error_ || pos_ >= data_.size()) return false;
    if (!take_key(field_, wire_)) return false;
    if (wire_ == WireType::end_group) {
        fail("end of group without its start");
        return false;
    }
    return true;
}

namespace {

// Bytes a fixed-width wire type takes, 0 for the others.
constexpr std::size_t fixed_width(WireType wire) {
    return wire == WireType::fixed64 ? 8 : wire == WireType::fixed32 ? 4 : 0;
}

}  // namespace

void ProtoReader::skip() {
    if (error_) return;
    // Groups are walked without recursion; `open` holds the field number of
    // every group entered and not yet closed.
    std::array<std::uint32_t, kProtoMaxDepth + 1> open{};
    std::size_t depth = 0;
    std::uint32_t field = field_;
    WireType wire = wire_;
    for (;;) {
        switch (wire) {
            case WireType::varint: {
                std::uint64_t ignored = 0;
                if (!take_varint(ignored)) return;
                break;
            }
            case WireType::fixed64:
            case WireType::fixed32:
                if (data_.size() - pos_ < fixed_width(wire)) return fail("truncated fixed-width value");
                pos_ += fixed_width(wire);
                break;
            case WireType::length_delimited: {
                std::string_view ignored;
                if (!take_length_delimited(ignored)) return;
                break;
            }
            case WireType::start_group:
                if (depth_ + depth + 1 > kProtoMaxDepth) return fail("groups nested too deep");
                open[depth++] = field;
                break;
            case WireType::end_group:
                if (depth == 0 || open[depth - 1] != field) return fail("end of group does not match its start");
                --depth;
                break;
        }
        if (depth == 0) return;
        // Inside a group: its fields follow until the matching end.
        if (pos_ >= data_.size()) return fail("group without its end");
        if (!take_key(field, wire)) return;
    }
}

bool ProtoReader::expect(WireType wire) {
    if (error_) return false;
    if (wire_ != wire) {
        fail("field with a wrong wire type");
        return false;
    }
    return true;
}

bool ProtoReader::read_bytes(std::string_view& out) {
    return expect(WireType::length_delimited) && take_length_delimited(out);
}

bool ProtoReader::take_length_delimited(std::string_view& out) {
    std::uint64_t len = 0;
    if (!take_varint(len)) return false;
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
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

bool ProtoReader::read_float(std::optional<float>& out) {
    if (!expect(WireType::fixed32)) return false;
    if (data_.size() - pos_ < 4) {
        fail("truncated fixed-width value");
        return false;
    }
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
    pos_ += 4;
    out = std::bit_cast<float>(bits);
    return true;
}

bool ProtoReader::read_string(std::string& out) {
    std::string_view bytes;
    if (!read_bytes(bytes)) return false;
    if (!utf8_valid(bytes)) {
        fail("string that is not valid UTF-8");
        return false;
    }
    out.assign(bytes);
    return true;
}

bool ProtoReader::read_string(std::optional<std::string>& out) {
    std::string text;
    if (!read_string(text)) return false;
    out = std::move(text);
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
    // One value ends at every byte without the continuation bit.
    const auto ends = std::count_if(packed.begin(), packed.end(), [](char c) { return (c & 0x80) == 0; });
    out.reserve(out.size() + static_cast<std::size_t>(ends));
    const char* p = packed.data();
    const char* const end = p + packed.size();
    while (p < end) {
        std::uint64_t v = 0;
        if (const char* error = decode_varint(p, end, v)) {
            fail(error);
            return false;
        }
        out.push_back(static_cast<T>(static_cast<std::uint32_t>(v)));
    }
    return true;
}

bool ProtoReader::read_repeated_uint32(std::vector<std::uint32_t>& out) { return read_repeated_varint(out); }
bool ProtoReader::read_repeated_int32(std::vector<std::int32_t>& out) { return read_repeated_varint(out); }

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
    do {
        auto byte = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value != 0);
    return out;
}

}  // namespace qivo::sync
