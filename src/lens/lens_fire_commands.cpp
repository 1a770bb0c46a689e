#include "lens/lens_fire.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "lens/lens_announce.hpp"
#include "lens/lens_usage.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/engine/lens_catalog.hpp"

// The lens commands of the front end: the catalogue, a manual fire, the
// announcement and the usage counts.
namespace qivo::lens {

void bind_lens_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    using namespace streaming::commands;
    d.bind("streaming_lenses_get_catalog",
           [](CallContext& c) -> Reply { return Answer::value(load_lens_catalog(c.app())); });
    bind_args<LensSyncCatalogArgs>(d, "streaming_lenses_sync_catalog",
                                   [](CallContext& c, LensSyncCatalogArgs args) -> Reply {
                                       sync_lens_catalog(c.app(), args.entries);
                                       return Answer::null();
                                   });
    bind_args<LensFireManualArgs>(d, "streaming_lenses_fire_manual",
                                  [](CallContext& c, LensFireManualArgs args) -> Reply {
                                      streaming_lenses_fire_manual(c.app(), args.id, args.request_id);
                                      return Answer::null();
                                  });
    d.bind("streaming_lenses_announce_now",
           [](CallContext& c) -> Reply { return app::to_reply(streaming_lenses_announce_now(c.app())); });
    d.bind("lens_usage_counts", [](CallContext& c) -> Reply {
        nlohmann::json counts = nlohmann::json::object();
        for (const auto& [id, count] : lens_usage_counts(c.app())) counts[id] = count;
        return Answer::of(counts);
    });
}

}  // namespace qivo::lens
