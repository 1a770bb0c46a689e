#include "frame_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "timer.hpp"

namespace framegate {

namespace {

template <class T>
T load(const std::uint8_t* base, std::size_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof value);
    return value;
}

template <class T>
void store(std::uint8_t* base, std::size_t offset, T value) {
    std::memcpy(base + offset, &value, sizeof value);
}

bool validSide(std::int64_t n) { return n >= 1 && n <= 16384 && n % 4 == 0; }

// The image's byte count when it lies inside a region of `size` bytes at
// `offset`; 0 when it does not.
std::uint64_t imageBytesWithin(const std::uint8_t* base, std::uint32_t size) {
    const std::uint64_t bytes = std::uint64_t{load<std::uint16_t>(base, header::kWidth)} *
                                load<std::uint16_t>(base, header::kHeight) * 3;
    const std::uint64_t offset = load<std::uint32_t>(base, header::kImageOffset);
    return offset <= size && bytes <= size - offset ? bytes : 0;
}

// Copies one bitmap row. The bitmap is written once and read by the
// camera's consumer much later, so on x86 the bulk of the row goes around
// the cache (streaming stores); rows one at a time with ordinary stores
// cost about 1.5 times one copy of the whole image, streaming ones less
// than one. The caller fences once after the last row.
void copyRow(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
#if defined(__SSE2__) || defined(_M_X64)
    const std::size_t lead = std::min(n, (16 - (reinterpret_cast<std::uintptr_t>(out) & 15)) & 15);
    std::memcpy(out, in, lead);
    std::size_t i = lead;
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 48), d);
    }
    std::memcpy(out + i, in + i, n - i);
#else
    std::memcpy(out, in, n);
#endif
}

// Makes the streaming stores of copyRow visible before the lock is let go.
void endRows() {
#if defined(__SSE2__) || defined(_M_X64)
    _mm_sfence();
#endif
}

}  // namespace

class FrameBuffer::Lock {
public:
    explicit Lock(os::NamedMutex& m) : m_(m) { m_.lock(); }
    ~Lock() { m_.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    os::NamedMutex& m_;
};

FrameBuffer FrameBuffer::create(std::int32_t width, std::int32_t height, float framerate) {
    FrameBuffer fb;
    // The mutex comes first, so even a refused call has made it.
    fb.mutex_ = os::openNamedMutex();
    if (!fb.mutex_) return fb;
    if (!validSide(width) || !validSide(height) || framerate < 0.0f) return fb;
    const std::uint32_t size = static_cast<std::uint32_t>(header::kSize) +
                               static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 3u;
    bool started = false;
    {
        Lock lock(*fb.mutex_);
        auto region = os::createRegion(size);
        if (!region) return fb;
        fb.mapping_ = std::move(region->mapping);
        fb.view_ = std::move(region->view);
        fb.size_ = region->size;
        std::uint8_t* base = fb.view_.get();
        store<std::uint32_t>(base, header::kImageOffset, header::kSize);
        store<std::uint16_t>(base, header::kWidth, static_cast<std::uint16_t>(width));
        store<std::uint16_t>(base, header::kHeight, static_cast<std::uint16_t>(height));
        store<float>(base, header::kFramerate, framerate);
        store<std::uint32_t>(base, header::kActive, 1u);  // active 1, connection 0, both heartbeats 0
        store<std::uint64_t>(base, header::kFrameCounter, 0);

        auto mutex = fb.mutex_;
        fb.first_ = Watchdog::createHeartbeat(kHeartbeatInterval, [mutex, base] {
            Lock beat(*mutex);
            ++base[header::kSenderBeat];
        });
        fb.second_ = Watchdog::createMonitor(kHeartbeatInterval, kHeartbeatTimeout, [mutex, base]() -> unsigned {
            Lock read(*mutex);
            return base[header::kReceiverBeat];
        });
        started = fb.first_ && fb.second_;
    }
    // A refused thread: the threads that did start wait for the mutex, so it
    // is released before they are stopped.
    if (!started) fb.release();
    return fb;
}

FrameBuffer FrameBuffer::open() {
    FrameBuffer fb;
    fb.mutex_ = os::openNamedMutex();
    if (!fb.mutex_) return fb;
    auto region = os::openRegion();
    if (!region) return fb;
    fb.mapping_ = std::move(region->mapping);
    fb.view_ = std::move(region->view);
    fb.size_ = region->size;
    bool started = false;
    {
        Lock lock(*fb.mutex_);
        const std::uint8_t* base = fb.view_.get();
        const bool fits = fb.size_ >= header::kSize && validSide(load<std::uint16_t>(base, header::kWidth)) &&
                          validSide(load<std::uint16_t>(base, header::kHeight)) &&
                          !(load<float>(base, header::kFramerate) < 0.0f) &&
                          load<std::uint32_t>(base, header::kImageOffset) < fb.size_ &&
                          imageBytesWithin(base, fb.size_) != 0;
        if (!fits) {
            fb.view_.reset();
            fb.mapping_.reset();
            fb.size_ = 0;
            return fb;
        }
        auto mutex = fb.mutex_;
        std::uint8_t* header_base = fb.view_.get();
        fb.first_ = Watchdog::createMonitor(kHeartbeatInterval, kHeartbeatTimeout,
                                            [mutex, header_base]() -> unsigned {
                                                Lock read(*mutex);
                                                return header_base[header::kSenderBeat];
                                            });
        fb.second_ = Watchdog::createHeartbeat(kHeartbeatInterval, [mutex, header_base] {
            Lock beat(*mutex);
            ++header_base[header::kReceiverBeat];
        });
        started = fb.first_ && fb.second_;
        if (started) {
            if (header_base[header::kConnection] != 1) header_base[header::kConnection] = 2;
            ++header_base[header::kReceiverBeat];
        }
    }
    if (!started) fb.release();
    return fb;
}

FrameBuffer& FrameBuffer::operator=(const FrameBuffer& other) {
    if (this == &other) return *this;
    second_.reset();
    first_.reset();
    mapping_.reset();
    view_.reset();
    // Both name the same mutex; one made without any (a default-constructed
    // buffer) takes a share of the other's.
    if (!mutex_) mutex_ = other.mutex_;
    mapping_ = other.mapping_;
    view_ = other.view_;
    size_ = other.size_;
    first_ = other.first_;
    second_ = other.second_;
    return *this;
}

bool FrameBuffer::active() const {
    if (!valid()) return false;
    Lock lock(*mutex_);
    return view_.get()[header::kActive] != 0;
}

void FrameBuffer::deactivate() {
    if (!valid()) return;
    Lock lock(*mutex_);
    view_.get()[header::kActive] = 0;
}

bool FrameBuffer::connected() const {
    if (!valid()) return false;
    Lock lock(*mutex_);
    switch (view_.get()[header::kConnection]) {
        case 0:
            return false;
        case 1:
            return true;
        default:
            return second_.alive();
    }
}

int FrameBuffer::width() const {
    if (!valid()) return 0;
    Lock lock(*mutex_);
    return load<std::uint16_t>(view_.get(), header::kWidth);
}

int FrameBuffer::height() const {
    if (!valid()) return 0;
    Lock lock(*mutex_);
    return load<std::uint16_t>(view_.get(), header::kHeight);
}

float FrameBuffer::framerate() const {
    if (!valid()) return 0.0f;
    Lock lock(*mutex_);
    return load<float>(view_.get(), header::kFramerate);
}

std::uint64_t FrameBuffer::frameCounter() const {
    if (!valid()) return 0;
    Lock lock(*mutex_);
    return load<std::uint64_t>(view_.get(), header::kFrameCounter);
}

void FrameBuffer::write(const void* image) {
    if (!valid() || !image) return;
    Lock lock(*mutex_);
    std::uint8_t* base = view_.get();
    // The header is shared with every receiver: an image it describes that
    // would not fit the region is not written.
    const std::uint64_t bytes = imageBytesWithin(base, size_);
    if (bytes == 0) return;
    std::memcpy(base + load<std::uint32_t>(base, header::kImageOffset), image, bytes);
    store<std::uint64_t>(base, header::kFrameCounter, load<std::uint64_t>(base, header::kFrameCounter) + 1);
}

void FrameBuffer::transferToDIB(void* destination, std::size_t capacity, std::uint64_t* counter) const {
    if (!valid()) {
        if (counter) *counter = 0;
        return;
    }
    Lock lock(*mutex_);
    const std::uint8_t* base = view_.get();
    if (imageBytesWithin(base, size_) != 0 && destination) {
        const std::size_t w = load<std::uint16_t>(base, header::kWidth);
        const std::size_t h = load<std::uint16_t>(base, header::kHeight);
        const std::size_t row = w * 3;
        const std::size_t stride = (row + 3) & ~std::size_t{3};
        const std::uint8_t* image = base + load<std::uint32_t>(base, header::kImageOffset);
        auto* out = static_cast<std::uint8_t*>(destination);
        // Image row r becomes bitmap row h - 1 - r; the image is read front to back.
        for (std::size_t r = 0; r < h; ++r) {
            const std::size_t at = (h - 1 - r) * stride;
            if (at >= capacity) continue;
            copyRow(out + at, image + r * row, std::min(row, capacity - at));
        }
        endRows();
    }
    if (counter) *counter = load<std::uint64_t>(base, header::kFrameCounter);
}

bool FrameBuffer::waitForNewFrame(std::uint64_t lastCounter, float timeout) const {
    if (!valid()) return false;
    Timer timer;
    for (;;) {
        {
            Lock lock(*mutex_);
            if (view_.get()[header::kActive] == 0) return false;
        }
        if (!first_.alive()) return false;
        {
            Lock lock(*mutex_);
            if (load<std::uint64_t>(view_.get(), header::kFrameCounter) > lastCounter) return true;
        }
        Timer::sleep(0.001f);
        if (timeout > 0.0f && timer.elapsed() >= timeout) return true;
    }
}

void FrameBuffer::release() {
    second_.reset();
    first_.reset();
    mapping_.reset();
    view_.reset();
    size_ = 0;
}

}  // namespace framegate
