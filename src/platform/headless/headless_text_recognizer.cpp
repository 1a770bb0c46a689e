#include "platform/headless/headless_text_recognizer.hpp"

namespace qivo::platform {

Result<std::vector<RecognizedLine>> HeadlessTextRecognizer::recognize(const BgraImage&) {
    return answers_.next(std::vector<RecognizedLine>{});
}

void HeadlessTextRecognizer::script(std::deque<Result<std::vector<RecognizedLine>>> answers) {
    answers_.script(std::move(answers));
}

std::size_t HeadlessTextRecognizer::calls() const { return answers_.calls(); }

}  // namespace qivo::platform
