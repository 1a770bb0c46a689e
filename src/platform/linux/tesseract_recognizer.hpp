#pragma once
// Text recognition with Tesseract 5 and its English data. Each recognising
// thread starts one engine on first use and keeps it for the thread's life;
// every call runs on the calling thread alone.
#include "platform/text_recognizer.hpp"

namespace qivo::platform {

inline constexpr const char* kOcrUnavailable =
    "text recognition is not available: could not load the Tesseract language data \"eng\"";

class TesseractRecognizer final : public TextRecognizer {
public:
    Result<std::vector<RecognizedLine>> recognize(const BgraImage& image) override;
};

}  // namespace qivo::platform
