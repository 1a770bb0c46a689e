#include "streaming/hub/hub_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/hub/page_config.hpp"

namespace qivo::streaming::hub {

void bind_hub_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("streaming_hub_catalog", [](CallContext& c) -> Reply {
        nlohmann::json list = streaming_hub_catalog(engine::engine_effective_config(c.app()));
        return Answer::of(list);
    });
}

}  // namespace qivo::streaming::hub
