#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input_injector.hpp"

namespace qivo::platform {

// Records each request as a short text ("key 32", "button x1", "wheel down"),
// keeping the latest 256, and answers `accept` (false until set: with no
// display nothing can be delivered).
class HeadlessInputInjector final : public InputInjector {
public:
    bool tap_key(std::uint16_t virtual_key) override;
    bool tap_button(PointerButton button) override;
    bool wheel_notch(bool up) override;

    void set_accept(bool accept);
    std::vector<std::string> sent() const;

private:
    bool note(std::string what);

    mutable std::mutex mu_;
    std::deque<std::string> sent_;
    bool accept_ = false;
};

}  // namespace qivo::platform
