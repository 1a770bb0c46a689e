/*
 * Builds wire-format messages by appending to one string, where each field is a key followed by
 * its payload. Calls return the writer, so they chain, and fields keep the order of the calls.
 * Field numbers and repeats are not checked.
 */
#pragma once
// A small Protocol Buffers writer for building wire-format fixtures in tests
// and benchmarks: each call appends one field.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sync/protobuf_wire.hpp"

namespace qivo::testing {

class ProtoWriter {
public:
    static std::string varint(std::uint64_t v) { return sync::encode_varint(v); }
    // The low three bits hold the wire type: field 1 with type 2 gives 10, one byte, while field
    // 16 with type 0 gives 128, two bytes.
    static std::string key(std::uint64_t field, unsigned wire) { return varint((field << 3) | wire); }

    ProtoWriter& uint(std::uint32_t field, std::uint64_t v) {
        bytes_ += key(field, 0) + varint(v);
        return *this;
    }
    // int32 as the wire carries it: a negative value is sign-extended to 64 bits.
    ProtoWriter& int32(std::uint32_t field, std::int32_t v) {
        return uint(field, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    }
    ProtoWriter& fixed32(std::uint32_t field, std::uint32_t v) {
        bytes_ += key(field, 5);
        // Low byte first, whatever the host's byte order: 1 becomes 01 00 00 00.
        for (unsigned i = 0; i < 4; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    ProtoWriter& fixed64(std::uint32_t field, std::uint64_t v) {
        bytes_ += key(field, 1);
        for (unsigned i = 0; i < 8; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    ProtoWriter& bytes(std::uint32_t field, std::string_view v) {
        bytes_ += key(field, 2) + varint(v.size());
        bytes_ += v;
        return *this;
    }
    // Copies m's bytes as they are now; later fields added to m don't show here.
    ProtoWriter& message(std::uint32_t field, const ProtoWriter& m) { return bytes(field, m.str()); }
    // One key and length for all values: {1, 300} has the body 01 AC 02. An empty list still
    // writes a field of length 0, where unpacked writes nothing.
    ProtoWriter& packed(std::uint32_t field, const std::vector<std::int32_t>& values) {
        std::string body;
        for (auto v : values) body += varint(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
        return bytes(field, body);
    }
    ProtoWriter& unpacked(std::uint32_t field, const std::vector<std::int32_t>& values) {
        for (auto v : values) int32(field, v);
        return *this;
    }
    // Adds no key or length, so a test can append bytes that are not a well-formed field.
    ProtoWriter& raw(std::string_view v) {
        bytes_ += v;
        return *this;
    }

    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace qivo::testing
