#include "platform/headless/headless_window_capture.hpp"

namespace qivo::platform {

std::optional<CapturedImage> HeadlessWindowCapture::capture_game_window() { return answers_.next(std::nullopt); }

std::optional<WindowRect> HeadlessWindowCapture::game_window_rect() {
    std::lock_guard lock(rect_mu_);
    return rect_;
}

void HeadlessWindowCapture::set_game_window_rect(std::optional<WindowRect> rect) {
    std::lock_guard lock(rect_mu_);
    rect_ = rect;
}

void HeadlessWindowCapture::script(std::deque<std::optional<CapturedImage>> answers) { answers_.script(std::move(answers)); }

std::size_t HeadlessWindowCapture::calls() const { return answers_.calls(); }

}  // namespace qivo::platform
