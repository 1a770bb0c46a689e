#include "platform/linux/tesseract_recognizer.hpp"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "core/panic.hpp"

namespace qivo::platform {

namespace {

// Darkness of the surroundings is judged on blocks of 8 × 8 pixels, each
// with the 7 × 7 blocks around it.
constexpr std::int32_t kBlock = 8;
constexpr std::int32_t kReachBlocks = 3;
constexpr std::uint32_t kDarkMean = 128;

struct TextDeleter {
    void operator()(char* p) const { delete[] p; }
};

using EngineLines = std::vector<std::vector<EngineWord>>;

Result<EngineLines> read_with(tesseract::TessBaseAPI& api, const GreyPicture& picture) {
    api.SetImage(picture.levels.data(), picture.width, picture.height, 1, picture.width);
    api.SetSourceResolution(96);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return fail("text recognition failed");
    }
    EngineLines lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_WORD)) {
        do {
            std::vector<EngineWord> line;
            do {
                std::unique_ptr<char, TextDeleter> word(it->GetUTF8Text(tesseract::RIL_WORD));
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!word || !*word || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
                line.push_back(EngineWord{word.get(), WordBox{static_cast<float>(left), static_cast<float>(top),
                                                              static_cast<float>(right - left),
                                                              static_cast<float>(bottom - top)}});
            } while (!it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
                     it->Next(tesseract::RIL_WORD));
            if (!line.empty()) lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    api.Clear();
    return lines;
}

std::unique_ptr<tesseract::TessBaseAPI> start_engine() {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, "eng") != 0) return nullptr;
    // Tesseract's own diagnostics are not ours to print; dark regions are
    // turned over before the engine sees them, so it need not try lines
    // inverted itself.
    api->SetVariable("debug_file", "/dev/null");
    api->SetVariable("tessedit_do_invert", "0");
    return api;
}

}  // namespace

struct TesseractRecognizer::Job {
    const GreyPicture* picture;
    std::promise<Result<EngineLines>> done;
};

GreyPicture engine_picture(const BgraImage& image) {
    GreyPicture out;
    out.width = image.width;
    out.height = image.height;
    const std::size_t w = static_cast<std::size_t>(image.width), h = static_cast<std::size_t>(image.height);
    out.levels.resize(w * h);
    // Luminance (BT.601 weights) of each B, G, R, A pixel.
    for (std::size_t i = 0; i < w * h; ++i) {
        const unsigned b = image.pixels[i * 4], g = image.pixels[i * 4 + 1], r = image.pixels[i * 4 + 2];
        out.levels[i] = static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
    }

    // Block sums, then sums over the blocks around each block through a
    // summed-area table of the block grid.
    const std::size_t bw = (w + kBlock - 1) / kBlock, bh = (h + kBlock - 1) / kBlock;
    std::vector<std::uint64_t> area((bw + 1) * (bh + 1), 0);
    std::vector<std::uint64_t> counts((bw + 1) * (bh + 1), 0);
    {
        std::vector<std::uint64_t> block(bw * bh, 0);
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* row = out.levels.data() + y * w;
            std::uint64_t* sums = block.data() + (y / kBlock) * bw;
            for (std::size_t x = 0; x < w; ++x) sums[x / kBlock] += row[x];
        }
        for (std::size_t by = 0; by < bh; ++by) {
            std::uint64_t run = 0, run_count = 0;
            const std::uint64_t rows = std::min<std::size_t>(kBlock, h - by * kBlock);
            for (std::size_t bx = 0; bx < bw; ++bx) {
                run += block[by * bw + bx];
                run_count += rows * std::min<std::size_t>(kBlock, w - bx * kBlock);
                area[(by + 1) * (bw + 1) + bx + 1] = area[by * (bw + 1) + bx + 1] + run;
                counts[(by + 1) * (bw + 1) + bx + 1] = counts[by * (bw + 1) + bx + 1] + run_count;
            }
        }
    }
    auto box = [&](const std::vector<std::uint64_t>& t, std::size_t x0, std::size_t y0, std::size_t x1,
                   std::size_t y1) {
        return t[y1 * (bw + 1) + x1] + t[y0 * (bw + 1) + x0] - t[y0 * (bw + 1) + x1] - t[y1 * (bw + 1) + x0];
    };
    std::vector<bool> dark(bw * bh);
    for (std::size_t by = 0; by < bh; ++by)
        for (std::size_t bx = 0; bx < bw; ++bx) {
            const std::size_t x0 = bx >= kReachBlocks ? bx - kReachBlocks : 0;
            const std::size_t y0 = by >= kReachBlocks ? by - kReachBlocks : 0;
            const std::size_t x1 = std::min(bx + kReachBlocks + 1, bw), y1 = std::min(by + kReachBlocks + 1, bh);
            dark[by * bw + bx] = box(area, x0, y0, x1, y1) < kDarkMean * box(counts, x0, y0, x1, y1);
        }
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* row = out.levels.data() + y * w;
        const std::size_t by = y / kBlock;
        for (std::size_t x = 0; x < w; ++x)
            if (dark[by * bw + x / kBlock]) row[x] = static_cast<std::uint8_t>(255 - row[x]);
    }
    return out;
}

std::vector<RecognizedLine> cut_at_column_gaps(const std::vector<std::vector<EngineWord>>& lines) {
    std::vector<RecognizedLine> out;
    for (const auto& words : lines) {
        if (words.empty()) continue;
        std::vector<float> heights;
        heights.reserve(words.size());
        for (const auto& w : words) heights.push_back(w.box.height);
        std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                         heights.end());
        const float gap_limit = kColumnGapFactor * std::max(heights[heights.size() / 2], 1.0F);

        RecognizedLine piece;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const auto& word = words[i];
            if (i > 0) {
                const auto& before = words[i - 1].box;
                if (word.box.x - (before.x + before.width) > gap_limit) out.push_back(std::exchange(piece, {}));
            }
            if (!piece.text.empty()) piece.text += ' ';
            piece.text += word.text;
            piece.words.push_back(word.box);
        }
        out.push_back(std::move(piece));
    }
    return out;
}

TesseractRecognizer::~TesseractRecognizer() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

std::uint32_t TesseractRecognizer::engines_started() const {
    std::lock_guard lock(mu_);
    return engines_started_;
}

void TesseractRecognizer::serve(std::stop_token stop) {
    // Tesseract parallelises with OpenMP, some loops asking for a team of
    // their own size; no region started here is made active, so the engine
    // stays on this thread (helper threads spinning for work cost seconds
    // per picture on a busy machine).
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    std::unique_ptr<tesseract::TessBaseAPI> engine;
    while (true) {
        Job* job = nullptr;
        {
            std::unique_lock lock(mu_);
            if (!wake_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
            job = jobs_.front();
            jobs_.pop_front();
        }
        try {
            if (!engine) {
                // Tried again with the next picture when it cannot start.
                engine = start_engine();
                if (!engine) {
                    job->done.set_value(fail(kOcrUnavailable));
                    continue;
                }
                std::lock_guard lock(mu_);
                ++engines_started_;
            }
            job->done.set_value(read_with(*engine, *job->picture));
        } catch (const std::exception& e) {
            job->done.set_value(fail(std::string("text recognition failed: ") + e.what()));
            engine.reset();
        }
    }
}

Result<std::vector<RecognizedLine>> TesseractRecognizer::recognize(const BgraImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return fail("the picture's size does not match its pixels");
    const GreyPicture picture = engine_picture(image);
    Job job{&picture, {}};
    auto answer = job.done.get_future();
    {
        std::lock_guard lock(mu_);
        if (!worker_.joinable())
            worker_ = std::jthread([this](std::stop_token stop) {
                run_guarded("text recognition", [&] { serve(stop); });
            });
        jobs_.push_back(&job);
    }
    wake_.notify_one();
    auto lines = answer.get();
    if (!lines) return fail(lines.error());
    return cut_at_column_gaps(*lines);
}

}  // namespace qivo::platform
