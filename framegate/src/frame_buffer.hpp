#pragma once
// One process's handle on the camera's shared frame buffer: a 24-byte header
// and one BGR image in a named shared region, guarded by one named mutex in
// every process. The sender makes it with create(), each receiver with
// open(). The layout is a wire format between processes:
//
//   offset  size  field
//        0     4  image offset (always 24)
//        4     2  width, 1..16384, a multiple of 4
//        6     2  height, 1..16384, a multiple of 4
//        8     4  frame rate (IEEE single; 0: not paced)
//       12     1  active flag (1 until the sender deletes its camera)
//       13     1  connection state (0 none yet, 2 a receiver attached, 1 connected)
//       14     1  sender heartbeat (wraps at 256)
//       15     1  receiver heartbeat (wraps at 256)
//       16     8  frame counter
//       24        the image: width x height pixels of blue, green, red, top row first
//
// Copies share the handles and the watchdog threads; each resource is closed
// when its last holder lets go.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "os.hpp"
#include "watchdog.hpp"

namespace framegate {

namespace header {
constexpr std::size_t kImageOffset = 0;
constexpr std::size_t kWidth = 4;
constexpr std::size_t kHeight = 6;
constexpr std::size_t kFramerate = 8;
constexpr std::size_t kActive = 12;
constexpr std::size_t kConnection = 13;
constexpr std::size_t kSenderBeat = 14;
constexpr std::size_t kReceiverBeat = 15;
constexpr std::size_t kFrameCounter = 16;
constexpr std::size_t kSize = 24;
}  // namespace header

// The heartbeats' tick and the silence after which the other side counts as gone.
inline constexpr float kHeartbeatInterval = 0.02f;
inline constexpr float kHeartbeatTimeout = 0.5f;

class FrameBuffer {
public:
    // The sender's buffer: not valid for a size outside 1..16384 or not a
    // multiple of 4, a negative frame rate, a region that exists already, or
    // a system refusal.
    static FrameBuffer create(std::int32_t width, std::int32_t height, float framerate);
    // A receiver's buffer: not valid when there is no region or its header
    // does not describe an image that fits.
    static FrameBuffer open();

    FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = default;
    // Lets go of its own watchdogs, mapping and view, then shares the other's;
    // the mutex stays (both name the same one).
    FrameBuffer& operator=(const FrameBuffer& other);
    // Stops the watchdogs before the view is unmapped: second, first, view,
    // mapping, mutex.
    ~FrameBuffer() = default;

    bool valid() const { return view_ != nullptr; }
    bool active() const;
    void deactivate();
    // Sender: whether a receiver is attached and beating (see the header's
    // connection state).
    bool connected() const;
    int width() const;
    int height() const;
    float framerate() const;
    std::uint64_t frameCounter() const;
    // Sender: copies one image in and counts it.
    void write(const void* image);
    // Receiver: copies the image into a bottom-up 24-bit bitmap (rows
    // width x 3 + 3 rounded down to a multiple of 4 apart) and gives its
    // frame counter (0 and nothing copied when not valid).
    void transferToDIB(void* destination, std::uint64_t* counter) const {
        transferToDIB(destination, SIZE_MAX, counter);
    }
    // The same, writing nothing at or past `capacity` bytes.
    void transferToDIB(void* destination, std::size_t capacity, std::uint64_t* counter) const;
    // Receiver: true as soon as a frame newer than `lastCounter` is there, or
    // once `timeout` seconds (above 0) passed with the sender still present;
    // false at once when the sender is gone.
    bool waitForNewFrame(std::uint64_t lastCounter, float timeout) const;
    // Receiver: stops the watchdogs and lets go of the region; keeps the mutex.
    void release();
    // The region's size: as created (sender) or as mapped (receiver); 0 when
    // not valid.
    std::uint32_t regionSize() const { return size_; }

private:
    class Lock;

    std::shared_ptr<os::NamedMutex> mutex_;
    std::shared_ptr<os::Mapping> mapping_;
    std::shared_ptr<std::uint8_t> view_;
    std::uint32_t size_ = 0;
    Watchdog first_;
    Watchdog second_;
};

}  // namespace framegate
