#pragma once
// Two obs-websocket operations on the lens sources once they are in OBS:
// PNG screenshots of them with the time each was taken (the latency test
// reads the frame code the lens page draws in them), and the re-assert of
// the stored lens layout after an update of the program.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "streaming/config/lenses_config.hpp"
#include "streaming/obs/obs_scenes.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "streaming/obs/obs_ws_settings.hpp"

namespace qivo::streaming::obs {

// A source to sample: only the target's input kind matters, with the marker
// its name must contain (no exclusions).
struct SampleTarget {
    ObsSourceTarget target;
    std::string marker;
};

struct FrameSample {
    // The decoded bytes of the screenshot's data URL (a PNG file).
    std::string png;
    // Unix ms on the clock's wall time: the midpoint, rounded down, of the
    // moments just before the request was built and just after its answer
    // came (0 for a clock before 1970).
    std::uint64_t at_ms = 0;
};

struct SourceFrames {
    bool found = false;
    std::vector<FrameSample> samples;
};

// One `SourceFrames` per target, in the targets' order: `passes` rounds of
// one GetSourceScreenshot ("shot<target>_<pass>", PNG, `width` px wide) per
// target found in OBS, `pause` (on the context's clock) between rounds, not
// after the last. One connection, 10 s, the localhost fallback on; only the
// connection can fail, a failed or unreadable screenshot is simply missing.
ObsWsResult<std::vector<SourceFrames>> sample_source_frames(const ObsWsContext& context, const ObsWsLogin& login,
                                                            std::span<const SampleTarget> targets, std::uint32_t passes,
                                                            std::chrono::milliseconds pause, std::uint32_t width);

// Points the lens input (found by `target`'s kind and `marker`) at `target`
// again (a canvas of 1920 × 1080 for a `BrowserPage`), then re-applies each
// stored takeover in order: its lens item shown, then its camera item (in
// `cameraOwner`, else in its scene) hidden. One connection, 4 s, the
// localhost fallback on; only the connection can fail, every request's
// outcome is ignored.
ObsWsResult<void> reassert_lens_layout(const ObsWsContext& context, const ObsWsLogin& login,
                                       const ObsSourceTarget& target, const SourceMarker& marker,
                                       std::span<const lens::LensTakeoverRecord> takeovers);

}  // namespace qivo::streaming::obs
