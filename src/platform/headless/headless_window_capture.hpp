#pragma once
#include <deque>

#include "platform/headless/scripted_answers.hpp"
#include "platform/window_capture.hpp"

namespace qivo::platform {

// Answers from a script, one entry per call, in order (nothing once the
// script is used up), and counts the calls.
class HeadlessWindowCapture final : public WindowCapture {
public:
    std::optional<CapturedImage> capture_game_window() override;

    void script(std::deque<std::optional<CapturedImage>> answers);
    std::size_t calls() const;

private:
    ScriptedAnswers<std::optional<CapturedImage>> answers_;
};

}  // namespace qivo::platform
