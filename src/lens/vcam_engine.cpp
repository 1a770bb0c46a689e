#include "lens/vcam_engine.hpp"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <algorithm>
#include <system_error>

#include "app/app.hpp"
#include "app/telemetry.hpp"
#include "core/diag.hpp"
#include "core/fs.hpp"
#include "game/text_file.hpp"
#include "lens/frame_source.hpp"
#include "lens/lens_hub.hpp"
#include "lens/vcam_camera.hpp"
#include "lens/vcam_driver.hpp"
#include "streaming/obs/obs_routes.hpp"

namespace qivo::lens {

namespace {

using namespace std::chrono_literals;

std::int64_t whole_secs(Clock::Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

bool begins_as_jpeg(std::span<const std::uint8_t> b) {
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void emit_vcam_status(VcamEngine& engine, app::App& app) {
    (void)app.shell().emit("vcam:status", write_json_text(vcam_full_status(engine, app)));
}

// Runs `change` on the status under its lock when `run` is still the
// current start (the generation moves under the same lock); emits the status
// when `change` reports a change. False for a run that is no longer current.
template <class F>
bool if_current(VcamEngine& engine, app::App& app, const VcamRun& run, F&& change) {
    bool changed = false;
    {
        std::lock_guard lock(engine.status_mu);
        if (engine.generation.load() != run.generation) return false;
        changed = change(engine.status);
    }
    if (changed) emit_vcam_status(engine, app);
    return true;
}

bool store_state(VcamStatus& s, VcamState state, std::optional<std::string> error, bool enabled, bool registered) {
    const bool changed =
        s.state != state || s.error != error || s.enabled != enabled || s.registered != registered;
    s.state = state;
    s.error = std::move(error);
    s.enabled = enabled;
    s.registered = registered;
    return changed;
}

// The state of the current start, kept with the stored flags; false when
// `run` is not current.
bool update_current_state(VcamEngine& engine, app::App& app, const VcamRun& run, VcamState state,
                          std::optional<std::string> error) {
    return if_current(engine, app, run, [&](VcamStatus& s) {
        return store_state(s, state, std::move(error), s.enabled, s.registered);
    });
}

// Requests every waiter on the slot (they take themselves off the list).
void wake_waiters(VcamEngine& engine) {
    std::lock_guard lock(engine.pending_mu);
    for (auto& w : engine.pending.waiters) w.request_stop();
}

void wait_on_slot(VcamEngine& engine, const VcamRun& run, Clock::Instant deadline, bool return_if_pending) {
    std::stop_source mine;
    {
        std::lock_guard lock(engine.pending_mu);
        if (run.stop.stop_requested()) return;
        if (return_if_pending && engine.pending.frame && engine.pending.generation == run.generation) return;
        engine.pending.waiters.push_back(mine);
    }
    {
        std::stop_callback on_stop(run.stop.get_token(), [&mine] { mine.request_stop(); });
        engine.clock.sleep_until(deadline, mine.get_token());
    }
    std::lock_guard lock(engine.pending_mu);
    std::erase(engine.pending.waiters, mine);
}

}  // namespace

VcamEngine::VcamEngine(Clock& c) : clock(c) {
    const auto now = c.now();
    frame_stats = {now, now, 0};
}

std::shared_ptr<VcamEngine> create_vcam_engine(app::App& app) {
    auto engine = std::make_shared<VcamEngine>(app.clock());
    app.states().put(engine);
    return engine;
}

// --- status --------------------------------------------------------------------

void vcam_set_state(VcamEngine& engine, app::App& app, VcamState state, std::optional<std::string> error,
                    bool enabled, bool registered) {
    bool changed = false;
    {
        std::lock_guard lock(engine.status_mu);
        changed = store_state(engine.status, state, std::move(error), enabled, registered);
    }
    if (changed) emit_vcam_status(engine, app);
}

void vcam_update_state(VcamEngine& engine, app::App& app, VcamState state, std::optional<std::string> error) {
    bool enabled = false, registered = false;
    {
        std::lock_guard lock(engine.status_mu);
        enabled = engine.status.enabled;
        registered = engine.status.registered;
    }
    vcam_set_state(engine, app, state, std::move(error), enabled, registered);
}

VcamStatus vcam_status_snapshot(VcamEngine& engine) {
    VcamStatus out;
    {
        std::lock_guard lock(engine.status_mu);
        out = engine.status;
    }
    std::lock_guard lock(engine.page_mu);
    out.page_status = engine.page_report.status;
    out.page_detail = engine.page_report.status ? engine.page_report.detail : std::nullopt;
    return out;
}

VcamStatus vcam_full_status(VcamEngine& engine, app::App& app) {
    VcamStatus out = vcam_status_snapshot(engine);
    if (auto hub = app.states().get<LensHub>())
        out.browser_clients_while_vcam = out.enabled && hub->clients.load() > hub->vcam_pages.load();
    out.dev_stub = !streaming::obs::has_lens_page_asset(app);
    std::tie(out.registration_dangling, out.orphaned_registration_path) = probe_vcam_registration(app);
    return out;
}

std::pair<bool, std::optional<std::string>> probe_vcam_registration(app::App& app) {
    auto dll = locate_vcam_driver(app);
    if (!dll) return {false, std::nullopt};
    auto reg = read_vcam_registration(app, *dll);
    if (reg.kind == VcamRegistration::Kind::Dangling) return {true, std::nullopt};
    if (reg.kind == VcamRegistration::Kind::Foreign) return {false, game::path_text(std::filesystem::path(reg.path))};
    return {false, std::nullopt};
}

void clear_vcam_page_status(VcamEngine& engine) {
    std::lock_guard lock(engine.page_mu);
    engine.page_report = {};
}

// --- start and stop -------------------------------------------------------------

void start_vcam(const std::shared_ptr<VcamEngine>& engine_ptr, app::App& app, const std::filesystem::path& dll,
                std::uint32_t width, std::uint32_t height) {
    VcamEngine& engine = *engine_ptr;
    auto run = std::make_shared<VcamRun>();
    {
        std::lock_guard lock(engine.status_mu);
        run->generation = ++engine.generation;
        engine.running = true;
        engine.status.fps = 0;
    }
    engine.usage_reported = false;
    {
        std::lock_guard lock(engine.size_mu);
        engine.frame_size = {width, height};
    }
    std::optional<std::string> old_frame;  // released outside the lock
    {
        std::lock_guard lock(engine.pending_mu);
        old_frame = std::exchange(engine.pending.frame, std::nullopt);
        engine.pending.generation = run->generation;
    }
    old_frame.reset();
    {
        const auto now = engine.clock.now();
        std::lock_guard lock(engine.stats_mu);
        engine.frame_stats = {now, now, 0};
    }
    clear_vcam_page_status(engine);
    navigate_frame_source(app, kVcamLabel, lens_page_url(app) + "&vcam=1");

    bool started = false;
    {
        std::lock_guard lock(engine.worker_mu);
        engine.run = run;
        if (engine.worker) {
            engine.worker->detach();
            engine.worker.reset();
        }
        try {
            engine.worker.emplace(vcam_camera_thread, engine_ptr, std::ref(app), run, dll, width, height);
            started = true;
        } catch (const std::system_error& e) {
            diag("vcam", std::string("camera thread not started: ") + e.what());
        }
    }
    if (!started) {
        const bool current = if_current(engine, app, *run, [&](VcamStatus& s) {
            engine.running = false;
            return store_state(s, VcamState::Error, std::string(kVcamStoppedBeforeStartText), s.enabled,
                               s.registered);
        });
        if (current) park_vcam_window(app);
        return;
    }
    auto spawned = app.workers().spawn("vcam-frame-watchdog", [engine_ptr, &app, run](std::stop_token stop) {
        vcam_frame_watchdog(engine_ptr, app, run, std::move(stop));
    });
    if (!spawned) diag("vcam", "frame watchdog not started: " + spawned.error());
}

void join_with_timeout(Clock& clock, std::thread thread) {
    if (!thread.joinable()) return;
    auto done = std::make_shared<std::stop_source>();
    // Shared, so that the thread is still ours to detach when the joiner
    // cannot be started (a lambda owning it would be destroyed joinable).
    auto held = std::make_shared<std::thread>(std::move(thread));
    try {
        std::thread joiner([held, done] {
            held->join();
            done->request_stop();
        });
        joiner.detach();
    } catch (const std::system_error&) {
        // No joiner: the thread is left to end by itself.
        if (held->joinable()) held->detach();
        return;
    }
    clock.sleep_for(kVcamJoinWait, done->get_token());
}

void vcam_stop_and_join(VcamEngine& engine) {
    std::shared_ptr<VcamRun> run;
    {
        std::lock_guard lock(engine.worker_mu);
        run = engine.run;
    }
    if (run) run->stop.request_stop();
    wake_waiters(engine);
    std::lock_guard lock(engine.worker_mu);
    if (engine.worker) {
        std::thread t = std::move(*engine.worker);
        engine.worker.reset();
        join_with_timeout(engine.clock, std::move(t));
    }
}

void vcam_stop_worker(VcamEngine& engine) {
    vcam_stop_and_join(engine);
    engine.running = false;
    {
        std::lock_guard lock(engine.status_mu);
        engine.status.fps = 0;
    }
    clear_vcam_page_status(engine);
}

// --- frames ---------------------------------------------------------------------

void push_vcam_frame(VcamEngine& engine, std::string frame) {
    std::pair<std::uint32_t, std::uint32_t> size;
    {
        std::lock_guard lock(engine.size_mu);
        size = engine.frame_size;
    }
    const bool jpeg = begins_as_jpeg(bytes_of(frame));
    if (!jpeg && frame.size() != std::uint64_t{size.first} * size.second * 4) return;
    std::optional<std::string> replaced;  // released outside the lock
    {
        std::lock_guard lock(engine.pending_mu);
        replaced = std::exchange(engine.pending.frame, std::move(frame));
        for (auto& w : engine.pending.waiters) w.request_stop();
    }
    replaced.reset();
    std::optional<std::uint32_t> fps;
    {
        const auto now = engine.clock.now();
        std::lock_guard lock(engine.stats_mu);
        auto& st = engine.frame_stats;
        ++st.frames;
        st.last_frame = now;
        if (now - st.window_start >= 1s) {
            fps = st.frames;
            st.frames = 0;
            st.window_start = now;
        }
    }
    if (fps) {
        std::lock_guard lock(engine.status_mu);
        engine.status.fps = *fps;
    }
}

std::optional<std::string> take_vcam_frame(VcamEngine& engine, std::uint64_t generation) {
    std::lock_guard lock(engine.pending_mu);
    if (engine.pending.generation != generation) return std::nullopt;
    return std::exchange(engine.pending.frame, std::nullopt);
}

void wait_for_vcam_frame(VcamEngine& engine, const VcamRun& run, Clock::Instant deadline) {
    wait_on_slot(engine, run, deadline, true);
}

std::optional<std::string> peek_vcam_frame(VcamEngine& engine) {
    std::lock_guard lock(engine.pending_mu);
    return engine.pending.frame;
}

VcamFrameDecoder::VcamFrameDecoder() : decoder_(tjInitDecompress()) {}

VcamFrameDecoder::~VcamFrameDecoder() {
    if (decoder_) tjDestroy(decoder_);
}

// A decoder that failed keeps failing (its stream state is left behind), so
// each failure replaces it: failures are rare, frames are not.
Status VcamFrameDecoder::decode_failed(std::string reason) {
    if (decoder_) tjDestroy(decoder_);
    decoder_ = tjInitDecompress();
    return fail("jpeg decode failed: " + reason);
}

Status VcamFrameDecoder::send(VcamCamera& camera, std::span<const std::uint8_t> frame) {
    if (!begins_as_jpeg(frame)) return send_rgba_frame(camera, frame, camera.width(), camera.height());
    if (!decoder_) return decode_failed(tjGetErrorStr2(nullptr));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto* data = const_cast<unsigned char*>(frame.data());
    const auto size = static_cast<unsigned long>(frame.size());
    if (tjDecompressHeader3(decoder_, data, size, &width, &height, &subsampling, &colorspace) != 0)
        return decode_failed(tjGetErrorStr2(decoder_));
    if (width < 1 || height < 1) return decode_failed("no picture in the data");
    // Another size than the camera's is dropped before anything is decoded.
    if (static_cast<std::uint32_t>(width) != camera.width() || static_cast<std::uint32_t>(height) != camera.height())
        return {};
    rgb_.resize(std::size_t(width) * std::size_t(height) * 3);
    if (tjDecompress2(decoder_, data, size, rgb_.data(), width, 0, height, TJPF_RGB, 0) != 0 &&
        tjGetErrorCode(decoder_) != TJERR_WARNING)
        return decode_failed(tjGetErrorStr2(decoder_));
    return send_rgb_frame(camera, rgb_, camera.width(), camera.height());
}

// --- threads --------------------------------------------------------------------

void park_vcam_window(app::App& app) { park_frame_source(app, kVcamLabel, lens_idle_url(app)); }

namespace {

void camera_loop(VcamEngine& engine, app::App& app, const VcamRun& run, const std::filesystem::path& dll,
                 std::uint32_t width, std::uint32_t height, bool& opened) {
    std::optional<VcamCamera> camera;
    int attempt = 0;
    while (!run.stop.stop_requested()) {
        auto made = open_vcam_camera(dll, width, height);
        if (made) {
            camera.emplace(std::move(*made));
            break;
        }
        ++attempt;
        diag("vcam", fmt::format("framegate open attempt {}/{} failed: {}", attempt, kVcamOpenAttempts, made.error()));
        if (attempt < kVcamOpenAttempts) {
            wait_on_slot(engine, run, engine.clock.now() + kVcamOpenRetryWait, false);
            continue;
        }
        diag("vcam", "entering Error state: " + made.error());
        if (update_current_state(engine, app, run, VcamState::Error, made.error())) park_vcam_window(app);
        break;
    }
    if (!camera || run.stop.stop_requested()) return;

    opened = true;
    diag("vcam", fmt::format("framegate open ok at {}x{} \u2014 camera is live, waiting on page frames", width, height));
    update_current_state(engine, app, run, VcamState::Running, std::nullopt);
    if (engine.generation.load() == run.generation && !engine.usage_reported.exchange(true))
        app::track_event(app, "vcam_enabled");

    VcamFrameDecoder decoder;
    int failures = 0;
    while (!run.stop.stop_requested()) {
        auto frame = take_vcam_frame(engine, run.generation);
        if (!frame) {
            wait_on_slot(engine, run, engine.clock.now() + kVcamFrameWait, true);
            frame = take_vcam_frame(engine, run.generation);
        }
        if (run.stop.stop_requested()) break;
        if (!frame) continue;
        if (decoder.send(*camera, bytes_of(*frame))) {
            failures = 0;
            continue;
        }
        if (++failures < kVcamFailureLimit) continue;
        diag("vcam", "entering Error state: " + std::string(kVcamStoppedAcceptingText));
        if (update_current_state(engine, app, run, VcamState::Error, std::string(kVcamStoppedAcceptingText)))
            park_vcam_window(app);
        break;
    }
    camera.reset();  // fgDeleteCamera, then the library is unloaded
}

}  // namespace

void vcam_camera_thread(std::shared_ptr<VcamEngine> engine_ptr, app::App& app, std::shared_ptr<VcamRun> run,
                        std::filesystem::path dll, std::uint32_t width, std::uint32_t height) {
    VcamEngine& engine = *engine_ptr;
    bool opened = false;
    try {
        camera_loop(engine, app, *run, dll, width, height, opened);
    } catch (const std::exception& e) {
        diag("vcam", std::string("camera thread failed: ") + e.what());
    }
    bool park = false;
    if_current(engine, app, *run, [&](VcamStatus& s) {
        engine.running = false;
        if (opened || s.state == VcamState::Error) return false;
        park = true;
        return store_state(s, VcamState::Error, std::string(kVcamStoppedBeforeStartText), s.enabled, s.registered);
    });
    if (park) park_vcam_window(app);
}

void vcam_frame_watchdog(std::shared_ptr<VcamEngine> engine_ptr, app::App& app, std::shared_ptr<VcamRun> run,
                         std::stop_token worker_stop) {
    VcamEngine& engine = *engine_ptr;
    std::stop_source mine;
    std::stop_callback on_exit(worker_stop, [&mine] { mine.request_stop(); });
    std::stop_callback on_stop(run->stop.get_token(), [&mine] { mine.request_stop(); });
    std::optional<Clock::Instant> last_navigation;
    for (;;) {
        if (!engine.clock.sleep_for(kVcamWatchdogTick, mine.get_token())) return;
        if (run->stop.stop_requested() || !engine.running.load() || engine.generation.load() != run->generation)
            return;
        bool live = false;
        {
            std::lock_guard lock(engine.status_mu);
            live = engine.status.state == VcamState::Running;
        }
        const auto now = engine.clock.now();
        std::int64_t silent = 0;
        {
            std::lock_guard lock(engine.stats_mu);
            silent = whole_secs(now - engine.frame_stats.last_frame);
        }
        const bool recent = last_navigation && whole_secs(now - *last_navigation) < kVcamRenavigateSecs;
        if (silent < kVcamSilenceSecs || !live || recent || !streaming::obs::has_lens_page_asset(app)) continue;
        diag("vcam", fmt::format("no frames for {}s while Running \u2014 re-navigating the frame source", silent));
        last_navigation = now;
        {
            std::lock_guard lock(engine.stats_mu);
            engine.frame_stats.last_frame = now;
        }
        navigate_frame_source(app, kVcamLabel, lens_page_url(app) + "&vcam=1");
    }
}

}  // namespace qivo::lens
