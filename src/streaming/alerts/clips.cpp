// Stand-ins until clips are built: they note their calls only.
#include "streaming/alerts/clips.hpp"

#include <fmt/format.h>

#include "app/stand_in_db.hpp"
#include "core/json_record.hpp"

namespace qivo::streaming::alerts {

void bump_clip_round(app::App& app) { app::note_stand_in(app, "bump_clip_round"); }

void fire_pending_clip(app::App& app, config::PlatformId platform, std::optional<std::uint64_t> generation,
                       bool multi_kill_only) {
    app::note_stand_in(app, "fire_pending_clip", [&] {
        return fmt::format("[{},{},{}]", write_json_text(std::string(config::platform_id_name(platform))),
                           write_json_text(generation), multi_kill_only);
    });
}

void flush_pending_clips(app::App& app) { app::note_stand_in(app, "flush_pending_clips"); }

void trigger_event_clips(app::App& app, config::TriggerEvent event, const game::EventContext& context) {
    app::note_db_stand_in(app, "trigger_event_clips", [&] {
        return fmt::format("[{},{}]", write_json_text(event), write_json_text(context));
    });
}

void reset_match_clips(app::App& app) { app::note_db_stand_in(app, "reset_match_clips"); }

void announce_kick_clip(app::App& app, std::string_view url, std::optional<std::string> trigger) {
    app::note_stand_in(app, "announce_kick_clip", [&] {
        return fmt::format("[{},{}]", write_json_text(std::string(url)), write_json_text(trigger));
    });
}

void clip_now_all_platforms(app::App& app, const game::EventContext& context) {
    app::note_stand_in(app, "clip_now_all_platforms", [&] { return "[" + write_json_text(context) + "]"; });
}

void clip_now_on_platform(app::App& app, config::PlatformId platform, const game::EventContext& context) {
    app::note_stand_in(app, "clip_now_on_platform", [&] {
        return fmt::format("[{},{}]", write_json_text(std::string(config::platform_id_name(platform))),
                           write_json_text(context));
    });
}

}  // namespace qivo::streaming::alerts
