#pragma once
// The virtual-camera engine: the one object that decides whether the system
// camera runs, starts and stops its camera thread and frame watchdog, holds
// the one-frame slot the camera page fills, and keeps the camera's status.
//
// Each start is a run of its own (its generation and stop flag), held by its
// camera thread and watchdog: a thread left behind by the bounded join never
// writes the running flag, the status or the frame slot of a later start.
// Every timed wait runs on the application's clock and ends early on a frame
// or a stop.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "lens/vcam.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

class VcamCamera;

inline constexpr std::string_view kVcamStoppedBeforeStartText =
    "The virtual camera stopped before it could start \u2014 try again.";
inline constexpr std::string_view kVcamStoppedAcceptingText = "the virtual camera stopped accepting frames";
inline constexpr std::string_view kVcamLabel = "lens-vcam";
inline constexpr int kVcamOpenAttempts = 3;
inline constexpr auto kVcamOpenRetryWait = std::chrono::seconds(2);
inline constexpr auto kVcamFrameWait = std::chrono::milliseconds(100);
inline constexpr int kVcamFailureLimit = 5;
inline constexpr auto kVcamWatchdogTick = std::chrono::seconds(1);
inline constexpr std::int64_t kVcamSilenceSecs = 20;
inline constexpr std::int64_t kVcamRenavigateSecs = 30;
inline constexpr auto kVcamJoinWait = std::chrono::seconds(2);

// One start of the camera: its generation and its own stop flag.
struct VcamRun {
    std::uint64_t generation = 0;
    std::stop_source stop;
};

struct VcamEngine {
    explicit VcamEngine(Clock& clock = Clock::system());

    Clock& clock;

    // The latest page frame not yet taken, with the generation of the start
    // that may take it. Waiters on a frame register a stop source of their
    // own here; a frame or a stop requests them (the clock's sleep ends).
    struct Pending {
        std::optional<std::string> frame;
        std::uint64_t generation = 0;
        std::vector<std::stop_source> waiters;
    };
    std::mutex pending_mu;
    Pending pending;

    // The camera thread of the current start and the run it belongs to.
    std::mutex worker_mu;
    std::optional<std::thread> worker;
    std::shared_ptr<VcamRun> run;

    struct FrameStats {
        Clock::Instant window_start;
        Clock::Instant last_frame;
        std::uint32_t frames = 0;
    };
    std::mutex stats_mu;
    FrameStats frame_stats;

    // Only state, error, enabled, registered and fps are kept here.
    std::mutex status_mu;
    VcamStatus status;

    std::atomic<std::uint64_t> generation{0};

    std::mutex size_mu;
    std::pair<std::uint32_t, std::uint32_t> frame_size{1280, 720};

    struct PageReport {
        std::optional<std::string> status;
        std::optional<std::string> detail;
    };
    std::mutex page_mu;
    PageReport page_report;

    std::mutex reconcile_lock;
    // True from a start until its stop or the end of its camera thread.
    std::atomic<bool> running{false};
    // "vcam_enabled" was counted for this start.
    std::atomic<bool> usage_reported{false};
};

// Builds the engine and registers it as shared state.
std::shared_ptr<VcamEngine> create_vcam_engine(app::App& app);

// Stores the four values; emits "vcam:status" when any of them changed.
void vcam_set_state(VcamEngine& engine, app::App& app, VcamState state, std::optional<std::string> error,
                    bool enabled, bool registered);
void vcam_update_state(VcamEngine& engine, app::App& app, VcamState state, std::optional<std::string> error);
// The stored status with the page's report.
VcamStatus vcam_status_snapshot(VcamEngine& engine);
// The snapshot with the four computed fields.
VcamStatus vcam_full_status(VcamEngine& engine, app::App& app);
// (registrationDangling, orphanedRegistrationPath)
std::pair<bool, std::optional<std::string>> probe_vcam_registration(app::App& app);
void clear_vcam_page_status(VcamEngine& engine);

void start_vcam(const std::shared_ptr<VcamEngine>& engine, app::App& app, const std::filesystem::path& dll,
                std::uint32_t width, std::uint32_t height);
// Stops the current start and waits for its camera thread at most 2 s; the
// state is left to the caller.
void vcam_stop_worker(VcamEngine& engine);
// The stop alone: the current start's stop flag, its waiters woken, its
// camera thread joined (at most 2 s).
void vcam_stop_and_join(VcamEngine& engine);
// Waits on the clock at most 2 s for `thread` to end; a thread still running
// then is left to end by itself.
void join_with_timeout(Clock& clock, std::thread thread);

// The slot: a JPEG (FF D8 FF ...) or exactly width x height x 4 RGBA bytes
// of the current frame size is kept (the latest wins) and counted for the
// frame rate; anything else is dropped.
void push_vcam_frame(VcamEngine& engine, std::string frame);
// The frame waiting for the start `generation`, taken out of the slot.
std::optional<std::string> take_vcam_frame(VcamEngine& engine, std::uint64_t generation);
// Sleeps on the engine's clock until `deadline`, a frame for `run` or its
// stop, whichever comes first.
void wait_for_vcam_frame(VcamEngine& engine, const VcamRun& run, Clock::Instant deadline);
// A copy of the frame waiting in the slot (for tests and benchmarks).
std::optional<std::string> peek_vcam_frame(VcamEngine& engine);

// Turns page frames into camera frames: a JPEG is decoded (its header first:
// another size than the camera's is dropped undecoded, a success), raw RGBA
// is converted. Buffers are kept across frames, so the steady state
// allocates nothing.
class VcamFrameDecoder {
public:
    VcamFrameDecoder();
    ~VcamFrameDecoder();
    VcamFrameDecoder(const VcamFrameDecoder&) = delete;
    VcamFrameDecoder& operator=(const VcamFrameDecoder&) = delete;

    // Success (sent or dropped as another size), or the failure's text.
    Status send(VcamCamera& camera, std::span<const std::uint8_t> frame);

private:
    Status decode_failed(std::string reason);

    void* decoder_ = nullptr;
    std::vector<std::uint8_t> rgb_;
};

void vcam_camera_thread(std::shared_ptr<VcamEngine> engine, app::App& app, std::shared_ptr<VcamRun> run,
                        std::filesystem::path dll, std::uint32_t width, std::uint32_t height);
void vcam_frame_watchdog(std::shared_ptr<VcamEngine> engine, app::App& app, std::shared_ptr<VcamRun> run,
                         std::stop_token worker_stop);

// Parks "lens-vcam" at the idle page (posted to the user-interface thread).
void park_vcam_window(app::App& app);

}  // namespace qivo::lens
