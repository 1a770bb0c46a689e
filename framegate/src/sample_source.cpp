#include "sample_source.hpp"

#include <algorithm>
#include <cstring>

#include "timer.hpp"
#include "video_format.hpp"

namespace framegate {

CameraReceiver::CameraReceiver() : buffer_(FrameBuffer::open()) {
    valid_ = buffer_.valid();
    if (valid_) {
        width_ = buffer_.width();
        height_ = buffer_.height();
        framerate_ = buffer_.framerate();
    }
}

CameraReceiver::~CameraReceiver() { buffer_.release(); }

FrameBuffer CameraReceiver::adopt() {
    std::lock_guard lock(mutex_);
    if (!buffer_.valid()) {
        FrameBuffer fresh = FrameBuffer::open();
        if (fresh.valid() && fresh.active() && fresh.width() == width_ && fresh.height() == height_) buffer_ = fresh;
        fresh.release();
    }
    return buffer_;
}

void CameraReceiver::release() {
    std::lock_guard lock(mutex_);
    buffer_.release();
}

SampleFiller::SampleFiller(const CameraReceiver& format)
    : frameBytes_(dibImageSize(format.width(), format.height())), framerate_(format.framerate()) {}

void SampleFiller::start() {
    std::lock_guard lock(mutex_);
    streamTime_ = 0;
    durationMs_ = framegate::frameDurationMs(framerate_);
}

void SampleFiller::notify(long proportion, std::int64_t late) {
    std::lock_guard lock(mutex_);
    durationMs_ = throttledFrameDurationMs(durationMs_, proportion);
    if (late > 0) streamTime_ += late;
}

std::int32_t SampleFiller::frameDurationMs() const {
    std::lock_guard lock(mutex_);
    return durationMs_;
}

std::int64_t SampleFiller::streamTime() const {
    std::lock_guard lock(mutex_);
    return streamTime_;
}

SampleFiller::Times SampleFiller::fill(CameraReceiver& receiver, std::uint8_t* data, std::size_t size) {
    if (data) std::memset(data, 0, size);
    else size = 0;
    // The frame, its dimming and the saved copy are each held to the
    // sample's own size: an allocator may hand out smaller buffers than
    // negotiated, and the rest of a larger one stays black.
    const std::size_t n = std::min(frameBytes_, size);
    bool delivered = false;
    if (receiver.valid()) {
        FrameBuffer buffer = receiver.adopt();
        if (buffer.valid()) {
            const bool ok = buffer.waitForNewFrame(lastCounter_, kFrameWait);
            buffer.transferToDIB(data, size, &lastCounter_);
            if (!ok) {
                receiver.release();
                buffer.release();
                if (!saved_) saved_ = std::make_unique<std::uint8_t[]>(frameBytes_);
                for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(data[i] >> 2);
                if (n) std::memcpy(saved_.get(), data, n);
            }
            delivered = true;
        }
    }
    if (!delivered) {
        lastCounter_ = 0;
        Timer::sleep(kIdlePace);
        if (saved_ && n) std::memcpy(data, saved_.get(), n);
    }
    std::lock_guard lock(mutex_);
    const std::int64_t start = streamTime_;
    streamTime_ = start + std::int64_t{durationMs_} * 10'000;
    return {start, streamTime_};
}

}  // namespace framegate
