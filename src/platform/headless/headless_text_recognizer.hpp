#pragma once
#include <deque>

#include "platform/headless/scripted_answers.hpp"
#include "platform/text_recognizer.hpp"

namespace qivo::platform {

// Answers from a script, one entry per call, in order (an empty list once the
// script is used up), and counts the calls.
class HeadlessTextRecognizer final : public TextRecognizer {
public:
    Result<std::vector<RecognizedLine>> recognize(const BgraImage& image) override;

    void script(std::deque<Result<std::vector<RecognizedLine>>> answers);
    std::size_t calls() const;

private:
    ScriptedAnswers<Result<std::vector<RecognizedLine>>> answers_;
};

}  // namespace qivo::platform
