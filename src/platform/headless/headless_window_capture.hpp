#pragma once
#include <deque>
#include <mutex>

#include "platform/headless/scripted_answers.hpp"
#include "platform/window_capture.hpp"

namespace qivo::platform {

// Answers from a script, one entry per call, in order (nothing once the
// script is used up), and counts the calls.
class HeadlessWindowCapture final : public WindowCapture {
public:
    std::optional<CapturedImage> capture_game_window() override;
    // What set_game_window_rect() set (nothing at first); pictures are not
    // consulted.
    std::optional<WindowRect> game_window_rect() override;
    void set_game_window_rect(std::optional<WindowRect> rect);

    void script(std::deque<std::optional<CapturedImage>> answers);
    std::size_t calls() const;

private:
    ScriptedAnswers<std::optional<CapturedImage>> answers_;
    mutable std::mutex rect_mu_;
    std::optional<WindowRect> rect_;
};

}  // namespace qivo::platform
