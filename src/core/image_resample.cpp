#include "core/image_resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace qivo {

namespace {

constexpr double kRadius = 3.0;

// Four channels of one pixel, added and scaled together.
using Pixel = float __attribute__((vector_size(16)));
using PixelInts = std::int32_t __attribute__((vector_size(16)));

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    if (x <= -kRadius || x >= kRadius) return 0.0;
    return sinc(x) * sinc(x / kRadius);
}

// For each output position along one axis: the first source position it
// reads and its weights (normalised to a sum of 1), padded to a common
// count with zero weights so the loops run a fixed number of taps.
struct Taps {
    std::vector<std::size_t> first;
    std::vector<Pixel> weights;  // `count` per output position, one weight in all four lanes
    std::size_t count = 0;
};

Taps make_taps(std::size_t in, std::size_t out) {
    const double scale = static_cast<double>(in) / static_cast<double>(out);
    const double filter_scale = std::max(scale, 1.0);
    const double support = kRadius * filter_scale;
    Taps taps;
    taps.count = std::min(static_cast<std::size_t>(std::ceil(support)) * 2 + 1, in);
    taps.first.resize(out);
    taps.weights.resize(out * taps.count);
    std::vector<double> w(taps.count);
    for (std::size_t i = 0; i < out; ++i) {
        const double center = (static_cast<double>(i) + 0.5) * scale;
        const auto lo = static_cast<std::ptrdiff_t>(std::floor(center - support + 0.5));
        const auto hi = static_cast<std::ptrdiff_t>(std::floor(center + support + 0.5));
        const std::size_t from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(lo, 0));
        const std::size_t to = std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(hi, 0)), in);
        // Where the window is cut by an edge, slide the fixed-size block of
        // taps back inside the picture; the taps outside the window weigh 0.
        const std::size_t first = std::min(from, in - taps.count);
        double sum = 0.0;
        for (std::size_t k = 0; k < taps.count; ++k) {
            const std::size_t x = first + k;
            w[k] = (x >= from && x < to)
                       ? lanczos3((static_cast<double>(x) + 0.5 - center) / filter_scale)
                       : 0.0;
            sum += w[k];
        }
        taps.first[i] = first;
        Pixel* dst = &taps.weights[i * taps.count];
        for (std::size_t k = 0; k < taps.count; ++k) {
            const auto v = static_cast<float>(sum != 0.0 ? w[k] / sum : 0.0);
            dst[k] = Pixel{v, v, v, v};
        }
    }
    return taps;
}

Pixel load(const std::uint8_t* p) {
    return Pixel{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                 static_cast<float>(p[3])};
}

void store(std::uint8_t* p, Pixel v) {
    const Pixel lo = {0.0f, 0.0f, 0.0f, 0.0f}, hi = {255.0f, 255.0f, 255.0f, 255.0f}, half = {0.5f, 0.5f, 0.5f, 0.5f};
    v = v + half;
    v = v < lo ? lo : v;
    v = v > hi ? hi : v;
    const PixelInts i = __builtin_convertvector(v, PixelInts);
    for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(i[c]);
}

// Resamples along the rows on demand and keeps the last rows it made, as
// many as the column filter reads at once: each source row is converted and
// filtered once, and the column pass works on unrounded values.
class RowCache {
public:
    RowCache(const std::uint8_t* src, std::size_t in_w, std::size_t out_w, Taps taps, std::size_t slots)
        : src_(src), in_w_(in_w), out_w_(out_w), taps_(std::move(taps)), line_(in_w), rows_(slots * out_w),
          held_(slots, kNone) {}

    const Pixel* row(std::size_t y) {
        const std::size_t slot = y % held_.size();
        Pixel* out = &rows_[slot * out_w_];
        if (held_[slot] == y) return out;
        const std::uint8_t* in = src_ + y * in_w_ * 4;
        for (std::size_t x = 0; x < in_w_; ++x) line_[x] = load(in + x * 4);
        for (std::size_t x = 0; x < out_w_; ++x) {
            const Pixel* p = &line_[taps_.first[x]];
            const Pixel* w = &taps_.weights[x * taps_.count];
            Pixel acc = {0.0f, 0.0f, 0.0f, 0.0f};
            for (std::size_t k = 0; k < taps_.count; ++k) acc += w[k] * p[k];
            out[x] = acc;
        }
        held_[slot] = y;
        return out;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::uint8_t* src_;
    std::size_t in_w_, out_w_;
    Taps taps_;
    std::vector<Pixel> line_;
    std::vector<Pixel> rows_;
    std::vector<std::size_t> held_;
};

}  // namespace

std::vector<std::uint8_t> resample_lanczos3(std::span<const std::uint8_t> pixels, std::int32_t width,
                                            std::int32_t height, std::int32_t out_width, std::int32_t out_height) {
    if (width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0) return {};
    const auto in_w = static_cast<std::size_t>(width), in_h = static_cast<std::size_t>(height);
    const auto out_w = static_cast<std::size_t>(out_width), out_h = static_cast<std::size_t>(out_height);
    if (pixels.size() / 4 / in_w < in_h) return {};

    // Rows first (each source row once, on demand), then columns.
    const Taps columns = make_taps(in_h, out_h);
    RowCache rows(pixels.data(), in_w, out_w, make_taps(in_w, out_w), columns.count);
    std::vector<std::uint8_t> out(out_w * out_h * 4);
    std::vector<Pixel> acc(out_w);
    for (std::size_t y = 0; y < out_h; ++y) {
        std::fill(acc.begin(), acc.end(), Pixel{0.0f, 0.0f, 0.0f, 0.0f});
        const Pixel* w = &columns.weights[y * columns.count];
        for (std::size_t k = 0; k < columns.count; ++k) {
            if (w[k][0] == 0.0f) continue;
            const Pixel* row = rows.row(columns.first[y] + k);
            for (std::size_t x = 0; x < out_w; ++x) acc[x] += w[k] * row[x];
        }
        std::uint8_t* dst = &out[y * out_w * 4];
        for (std::size_t x = 0; x < out_w; ++x) store(dst + x * 4, acc[x]);
    }
    return out;
}

}  // namespace qivo
