#pragma once
// The receiving side of the camera as the source filter uses it, free of any
// platform type: `CameraReceiver` is the filter's hold on the frame buffer
// (opened once at construction, which fixes the format for good), and
// `SampleFiller` fills the pin's samples from it, one call per sample, on the
// pin's streaming thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "frame_buffer.hpp"

namespace framegate {

class CameraReceiver {
public:
    // Opens the frame buffer: valid when a sender runs now.
    CameraReceiver();
    // Drops the frame buffer (its watchdogs stop, the view goes).
    ~CameraReceiver();
    CameraReceiver(const CameraReceiver&) = delete;
    CameraReceiver& operator=(const CameraReceiver&) = delete;

    // Fixed at construction; read without a lock.
    bool valid() const { return valid_; }
    int width() const { return width_; }
    int height() const { return height_; }
    float framerate() const { return framerate_; }

    // The frame buffer to read from: the one held, or, when none is held, a
    // newly opened one if it is active and of exactly this format (it is
    // then held from now on). Not valid when there is none to read.
    FrameBuffer adopt();
    // Lets go of the held frame buffer (the sender went away).
    void release();

private:
    std::mutex mutex_;
    FrameBuffer buffer_;
    bool valid_ = false;
    int width_ = 0;
    int height_ = 0;
    float framerate_ = 0.0f;
};

class SampleFiller {
public:
    // How long a sample waits for a new frame, and how long a sample without
    // a sender takes.
    static constexpr float kFrameWait = 0.5f;
    static constexpr float kIdlePace = 0.1f;

    explicit SampleFiller(const CameraReceiver& format);

    // Streaming starts: stream time 0, the frame duration from the rate.
    void start();
    // A downstream quality message: slower (or faster) by `proportion`
    // (1000: unchanged), and `late` 100-ns units added to the stream time
    // when above 0.
    void notify(long proportion, std::int64_t late);

    struct Times {
        std::int64_t start;
        std::int64_t end;
    };
    // Fills `size` bytes at `data` (never more) with the next frame as a
    // bottom-up bitmap: the newest image while a sender runs, a dimmed copy
    // of the last one once it has gone, black before any; returns the
    // sample's start and end time.
    Times fill(CameraReceiver& receiver, std::uint8_t* data, std::size_t size);

    std::int32_t frameDurationMs() const;
    std::int64_t streamTime() const;

private:
    const std::size_t frameBytes_;
    std::uint64_t lastCounter_ = 0;
    std::unique_ptr<std::uint8_t[]> saved_;
    const float framerate_;
    mutable std::mutex mutex_;
    std::int64_t streamTime_ = 0;
    std::int32_t durationMs_ = 10;
};

}  // namespace framegate
