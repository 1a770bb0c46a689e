/*
 * Connects the status, template preview, crosshair and activity command names to their operations.
 * Commands that only change something answer null, while the others answer with the data they read
 * or rendered. The handlers keep no state of their own; what they read or change is reached
 * through the app of the call.
 */
#include "streaming/engine/bot_status.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/commands/family_bindings.hpp"
#include "streaming/commands/streaming_status.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/viewer_counts.hpp"

namespace qivo::streaming::commands {

void bind_status_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;

    d.bind("streaming_get_status",
           [](CallContext& c) -> Reply { return Answer::value(streaming_get_status(c.app())); });
    d.bind("streaming_resync_bot_status", [](CallContext& c) -> Reply {
        streaming_resync_bot_status(c.app());
        return Answer::null();
    });
    // The preview works from its arguments and sample values alone, so the call context stays
    // unused.
    bind_args<PreviewArgs>(d, "streaming_preview_template", [](CallContext&, PreviewArgs args) -> Reply {
        return Answer::value(streaming_preview_template(args.template_text, args.event, args.streamer));
    });
    bind_args<CrosshairCodeArgs>(d, "streaming_set_crosshair_code", [](CallContext& c, CrosshairCodeArgs args) -> Reply {
        streaming_set_crosshair_code(c.app(), args.code, args.profile);
        return Answer::null();
    });
    // The whole argument record may be absent. A missing record and a record without a limit both
    // reach activity_request_limit as an empty optional, so one place settles the number.
    bind_args<std::optional<RecentActivityArgs>>(
        d, "streaming_recent_activity", [](CallContext& c, std::optional<RecentActivityArgs> args) -> Reply {
            const auto limit = engine::activity_request_limit(args ? args->limit : std::nullopt);
            return Answer::value(engine::recent_activity(c.app(), limit));
        });
    d.bind("streaming_reset_activity", [](CallContext& c) -> Reply {
        engine::reset_activity(c.app());
        return Answer::null();
    });
    // The counts are already JSON text here, hence raw and not value.
    d.bind("streaming_viewer_counts", [](CallContext& c) -> Reply {
        return Answer::raw(engine::viewer_counts_json(engine::current_viewer_counts(c.app())));
    });
}

}  // namespace qivo::streaming::commands
