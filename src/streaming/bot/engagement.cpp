#include "streaming/bot/engagement.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::bot {

// The engagement worker and the stored prediction come with the chat bot;
// until then both steps are only noted for tests.

void load_active_prediction(app::App& app) { app::note_stand_in(app, "load_active_prediction"); }

Status spawn_engagement_worker(app::App& app, engine::SharedJobQueue<EngagementJob>) {
    app::note_stand_in(app, "spawn_engagement_worker");
    return {};
}

}  // namespace qivo::streaming::bot
