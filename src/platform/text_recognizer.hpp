#pragma once
// Text recognition: the text lines an engine finds in a picture, each with
// the boxes of its words in the picture's pixels.
//
// Implementations: linux/ (Tesseract 5, English) and headless/ (scripted
// answers, for tests).
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/window_capture.hpp"

namespace qivo {
class StateRegistry;
}

namespace qivo::platform {

struct WordBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// One line as the engine reports it: its text (the words joined by one
// blank) and its words' boxes.
struct RecognizedLine {
    std::string text;
    std::vector<WordBox> words;
};

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The lines in the engine's order, or the engine's error.
    virtual Result<std::vector<RecognizedLine>> recognize(const BgraImage& image) = 0;
};

// The recognizer registered in `states`; Tesseract is registered on first use
// unless a test put its own there first.
std::shared_ptr<TextRecognizer> text_recognizer(StateRegistry& states);

}  // namespace qivo::platform
