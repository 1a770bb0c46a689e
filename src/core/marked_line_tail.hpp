#pragma once
// Watches a child's output as it arrives and keeps only what a marked-line
// answer needs: the last complete line that starts with the marker (after
// leading white space) and the line still being written. Everything else is
// dropped, so any amount of output before the marked line is read in
// bounded memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace qivo {

class MarkedLineTail {
public:
    // A line longer than `max_line` bytes is dropped whole.
    MarkedLineTail(std::string_view marker, std::size_t max_line) : marker_(marker), max_line_(max_line) {}

    void feed(std::string_view bytes);

    // The last marked line and the unfinished line after it, each ended by a
    // line feed when there is one.
    std::string text() const;

private:
    void end_line();

    std::string marker_;
    std::size_t max_line_;
    std::string marked_;
    std::string partial_;
    bool overlong_ = false;  // the line being written passed max_line
};

}  // namespace qivo
