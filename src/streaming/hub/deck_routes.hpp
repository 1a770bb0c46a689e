#pragma once
// The deck companion's routes on the local server: the page a phone opens
// ("/deck") and its socket ("/deck/ws"), one connection per open page. A
// connection registers its device, sends the first snapshot, relays the
// hub's messages (the layout and live values only to approved devices) and
// hands approved presses to the front end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "game/http_router.hpp"
#include "streaming/hub/deck_hub.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::hub {

// Most device connections open at once; a further upgrade answers 503.
inline constexpr std::size_t kDeckMaxConnections = 64;
// Largest message a device may send; a larger one ends its connection.
inline constexpr std::size_t kDeckMaxDeviceMessage = 64 * 1024;
// Device ids and names are cut to this many characters.
inline constexpr std::size_t kDeckDeviceTextMax = 64;

// The query of both routes; a missing key is the empty text, other keys are
// ignored.
struct DeckQuery {
    std::string token;
    std::string device;
    std::string name;
};

// Reads a request target's query; a key given twice fails with "Failed to
// deserialize query string: duplicate field `<key>`".
Result<DeckQuery> read_deck_query(std::string_view target);

// "dev_" and 12 lower-case hexadecimal digits from the OS random source.
Result<std::string> new_device_id();
// The query's device id: its first 64 characters, untrimmed (empty: the
// caller makes one).
std::string deck_device_id(std::string_view query_device);
// The query's name without control characters (Cc), trimmed, cut to 64
// characters; "Device" when nothing is left.
std::string deck_device_name(std::string_view query_name);

// A message of a device, tagged by "t".
struct DevicePress {
    std::string page_id;
    std::uint64_t slot_index = 0;
};
struct DevicePing {};
using DeviceMsg = std::variant<DevicePress, DevicePing>;

// One text frame as a device message: a single JSON object read strictly
// (a repeated key fails); anything else fails.
Result<DeviceMsg> parse_device_msg(std::string_view text);

// Reacts to one text frame of a device: an approved press goes to the front
// end, an unapproved one is answered "unapproved"; everything else is
// dropped without reply.
void handle_device_message(app::App& app, DeckHub& hub, std::string_view device_id, std::string_view text);

// Whether an item of the outbound channel goes out on a connection of
// `device_id`: a targeted one to its device only; "config" and "live" only
// while the device is approved; everything else to all.
bool deck_item_is_for(const DeckHub& hub, std::string_view device_id, const DeckOutbound& item);

// The snapshot's values: the stored layout (null when absent or unreadable),
// the game link flag, the viewer counts (null without streaming state).
nlohmann::json load_deck_layout(app::App& app);
bool deck_gsi_connected(app::App& app);
nlohmann::json deck_viewer_counts(app::App& app);
// The first message of a connection.
std::string deck_snapshot_text(app::App& app, bool approved);

// The page served on "/deck" when the front end has none of its own.
std::string_view builtin_deck_page();

// "/deck" and "/deck/ws"; without a hub both answer 503.
game::Router deck_hub_router(app::App& app, std::shared_ptr<DeckHub> hub);

}  // namespace qivo::streaming::hub
