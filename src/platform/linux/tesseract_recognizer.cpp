#include "platform/linux/tesseract_recognizer.hpp"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

namespace qivo::platform {

namespace {

struct TextDeleter {
    void operator()(char* p) const { delete[] p; }
};

// The engine of this thread, started on first use; null when it cannot
// start (tried again on the next call).
tesseract::TessBaseAPI* thread_engine() {
    thread_local std::unique_ptr<tesseract::TessBaseAPI> engine;
    if (engine) return engine.get();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, "eng") != 0) return nullptr;
    // Tesseract's own diagnostics are not ours to print.
    api->SetVariable("debug_file", "/dev/null");
    engine = std::move(api);
    return engine.get();
}

}  // namespace

Result<std::vector<RecognizedLine>> TesseractRecognizer::recognize(const BgraImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return fail("the picture's size does not match its pixels");
    tesseract::TessBaseAPI* api = thread_engine();
    if (!api) return fail(kOcrUnavailable);
    // Tesseract parallelises with OpenMP; a call stays on its own thread.
    omp_set_num_threads(1);

    // Luminance (BT.601 weights) of each B, G, R, A pixel.
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::vector<unsigned char> grey(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned b = image.pixels[i * 4], g = image.pixels[i * 4 + 1], r = image.pixels[i * 4 + 2];
        grey[i] = static_cast<unsigned char>((r * 299 + g * 587 + b * 114 + 500) / 1000);
    }
    api->SetImage(grey.data(), image.width, image.height, 1, image.width);
    api->SetSourceResolution(96);
    const int status = api->Recognize(nullptr);
    std::vector<RecognizedLine> lines;
    if (status != 0) {
        api->Clear();
        return fail("text recognition failed");
    }
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it && !it->Empty(tesseract::RIL_WORD)) {
        do {
            RecognizedLine line;
            do {
                std::unique_ptr<char, TextDeleter> word(it->GetUTF8Text(tesseract::RIL_WORD));
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!word || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
                if (!line.text.empty()) line.text += ' ';
                line.text += word.get();
                line.words.push_back(WordBox{static_cast<float>(left), static_cast<float>(top),
                                             static_cast<float>(right - left), static_cast<float>(bottom - top)});
            } while (!it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
                     it->Next(tesseract::RIL_WORD));
            if (!line.words.empty()) lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    api->Clear();
    return lines;
}

}  // namespace qivo::platform
