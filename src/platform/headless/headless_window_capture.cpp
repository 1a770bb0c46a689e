#include "platform/headless/headless_window_capture.hpp"

namespace qivo::platform {

std::optional<CapturedImage> HeadlessWindowCapture::capture_game_window() { return answers_.next(std::nullopt); }

void HeadlessWindowCapture::script(std::deque<std::optional<CapturedImage>> answers) { answers_.script(std::move(answers)); }

std::size_t HeadlessWindowCapture::calls() const { return answers_.calls(); }

}  // namespace qivo::platform
