#include "support/xvfb.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <chrono>

#include "core/text.hpp"

namespace qivo::testing {

using namespace std::chrono_literals;

Xvfb::Xvfb(int width, int height)
    : proc_("/usr/bin/Xvfb",
            {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
             std::to_string(width) + "x" + std::to_string(height) + "x24"},
            {}) {
    if (!proc_.wait_for_stdout("\n", 20s)) return;
    if (auto number = parse_integer_trimmed<int>(proc_.out())) display_ = fmt::format(":{}", *number);
}

Xvfb::~Xvfb() {
    proc_.signal(SIGTERM);
    proc_.wait(10s);
}

}  // namespace qivo::testing
