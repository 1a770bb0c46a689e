#pragma once
// A private X server for tests, on a display it picks itself and reachable
// only through its local socket; ended when the object goes.
#include <string>

#include "support/process.hpp"

namespace qivo::testing {

class Xvfb {
public:
    explicit Xvfb(int width = 320, int height = 240);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":<n>", or empty when the server did not start.
    const std::string& display() const { return display_; }
    // What the server wrote to its standard error.
    std::string log() const { return proc_.err(); }

private:
    ChildProcess proc_;
    std::string display_;
};

}  // namespace qivo::testing
