#pragma once
// Replay files for tests: demo frames in the container, compressed with
// bzip2 as the replay servers keep them.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/proto_writer.hpp"

namespace qivo::testing {

inline std::string demo_frame(std::uint32_t command, std::string_view payload) {
    return ProtoWriter::varint(command) + ProtoWriter::varint(7) + ProtoWriter::varint(payload.size()) +
           std::string(payload);
}

// The container: its magic, eight bytes the reader skips, then the frames.
inline std::string demo_container(const std::vector<std::string>& frames) {
    std::string out("PBDEMS2\0", 8);
    out += std::string(8, '\x11');
    for (const auto& f : frames) out += f;
    return out;
}

inline std::string bz2(std::string_view raw) {
    unsigned int size = static_cast<unsigned int>(raw.size() + raw.size() / 50 + 1024);
    std::string out(size, '\0');
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(raw.data()),
                                       static_cast<unsigned int>(raw.size()), 9, 0, 30),
              BZ_OK);
    out.resize(size);
    return out;
}

// A file header frame's payload.
inline std::string demo_file_header(std::string_view server, std::string_view map) {
    return ProtoWriter().uint(1, 4).bytes(3, server).bytes(5, map).str();
}

}  // namespace qivo::testing
