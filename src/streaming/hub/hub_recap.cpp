// Stand-in until the stream hub is built: it notes its call.
#include "streaming/hub/hub_recap.hpp"

#include "app/stand_in_db.hpp"

namespace qivo::streaming::hub {

void publish_hub_recap(app::App& app, std::string recap_json) {
    app::note_db_stand_in(app, "publish_hub_recap", [&] { return "[" + recap_json + "]"; });
}

}  // namespace qivo::streaming::hub
