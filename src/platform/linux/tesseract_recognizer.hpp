#pragma once
// Text recognition with Tesseract 5 and its English data.
//
// One engine serves every caller: it lives on one worker thread, started on
// the first picture and kept for the recognizer's life (an engine costs a
// few hundred milliseconds and about 14 MB to start). Callers prepare their
// picture on their own thread and wait while the worker reads it; pictures
// from several threads are read one after the other.
//
// The engine reads dark text on a light ground. A picture is handed over as
// grey levels with every dark region turned over, so light names on a dark
// panel read as well as dark text on a light page. The engine joins a whole
// table row into one line; each of its lines is cut where two neighbouring
// words stand further apart than a column gap, so a name, a rating or a
// money amount comes back as a line of its own.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_recognizer.hpp"

namespace qivo::platform {

inline constexpr const char* kOcrUnavailable =
    "text recognition is not available: could not load the Tesseract language data \"eng\"";

// A gap between neighbouring words wider than this many times the line's
// height parts two columns. Painted scoreboards put 2 to 4 line heights
// between columns and under half a line height between the words of a name.
inline constexpr float kColumnGapFactor = 1.5F;

// A picture as the engine reads it: one grey level per pixel, rows top-down.
struct GreyPicture {
    std::vector<std::uint8_t> levels;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The picture's luminance, turned over (255 − level) wherever the
// surroundings of a pixel (about 56 × 56 pixels) are dark on average.
GreyPicture engine_picture(const BgraImage& image);

// One word of an engine line: its text (no blank in it) and its box.
struct EngineWord {
    std::string text;
    WordBox box;
};

// The engine's lines, in its order, each cut where the gap between two
// neighbouring words is wider than kColumnGapFactor times the line's height
// (the median height of its words); every piece keeps its words, joined by
// one blank, with their boxes.
std::vector<RecognizedLine> cut_at_column_gaps(const std::vector<std::vector<EngineWord>>& lines);

class TesseractRecognizer final : public TextRecognizer {
public:
    TesseractRecognizer() = default;
    ~TesseractRecognizer() override;
    TesseractRecognizer(const TesseractRecognizer&) = delete;
    TesseractRecognizer& operator=(const TesseractRecognizer&) = delete;

    Result<std::vector<RecognizedLine>> recognize(const BgraImage& image) override;

    // Engines started so far (one, unless starting failed and was tried again).
    std::uint32_t engines_started() const;

private:
    struct Job;
    void serve(std::stop_token stop);

    mutable std::mutex mu_;
    std::condition_variable_any wake_;
    std::deque<Job*> jobs_;
    std::uint32_t engines_started_ = 0;
    // Last, so it ends before the members it uses go.
    std::jthread worker_;
};

}  // namespace qivo::platform
