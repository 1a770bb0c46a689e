#pragma once
// The deck companion: phones and tablets on the local network show the
// user's button deck and press its buttons. The front end owns the layout
// and runs the actions; the program relays. This is its shared state: the
// token every deck request carries, the approved devices, the devices with
// an open connection, and the outbound channel of ready-written wire
// messages that every device connection reads.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/broadcast_channel.hpp"
#include "core/hub_token.hpp"
#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::hub {

// Messages kept for a slow device connection; one more unread ends it.
inline constexpr std::size_t kDeckChannelCapacity = 128;

inline constexpr std::string_view kDeckCompanionKey = "deckCompanion";
inline constexpr std::string_view kDeckDevicesKey = "deckCompanionDevices";
inline constexpr std::string_view kDeckLayoutKey = "deck";

inline constexpr std::string_view kDeckDevicesEvent = "deck:companion_devices";
inline constexpr std::string_view kDeckPressEvent = "deck:companion_press";
inline constexpr std::string_view kDeckConfigRequestEvent = "deck:config_request";
inline constexpr std::string_view kDeckConfigEvent = "deck:config";
inline constexpr std::string_view kDeckLiveDataEvent = "deck:live_data";

// One wire message as it goes on the socket: to every connection, or only to
// those of the device `target`.
struct DeckOutbound {
    std::string text;
    std::optional<std::string> target;
};

using DeckChannel = BroadcastChannel<DeckOutbound>;

// Devices not approved yet that are kept connected, and the connections
// each may hold: a newer one takes the place of the oldest, so devices that
// nobody approves never crowd the user's list or the approved devices out.
inline constexpr std::size_t kDeckMaxPendingDevices = 4;
inline constexpr std::size_t kDeckMaxPendingConnections = 2;

struct ConnectedDevice {
    std::string name;  // given by the device's latest connection
    // Its open connections by id, each with what closes it.
    std::map<std::uint64_t, std::function<void()>> connections;
    std::uint64_t since = 0;  // the id of its first connection open now
};

// One entry of the device list the front end is shown.
struct DeckDeviceEntry {
    std::string id;
    std::string name;
    bool approved = false;
    bool operator==(const DeckDeviceEntry&) const = default;
};

class DeckHub {
public:
    DeckHub(std::string token, bool enabled, std::set<std::string, std::less<>> approved);
    DeckHub(const DeckHub&) = delete;
    DeckHub& operator=(const DeckHub&) = delete;

    DeckChannel outbound{kDeckChannelCapacity};
    // Open device connections (not distinct devices).
    std::atomic<std::uint64_t> client_count{0};
    // Whether new page loads and connections are let in.
    std::atomic<bool> enabled;
    // Device sockets taken in and not yet ended, handshakes included; the
    // routes bound it.
    std::atomic<std::size_t> sockets{0};
    // How long a write to a peer may make no progress: one that stopped
    // reading is dropped, and what it was sent is freed.
    std::chrono::milliseconds write_bound{5'000};
    // The one writer of the stored record "deckCompanion": held across a
    // change of the token or the switch, the read of the record and its
    // save, so that the file always ends with the newest state. Taken before
    // any other lock of the hub.
    mutable std::mutex record_mu;
    // The device token (empty only when none could be made: it then accepts
    // nothing); a new one ends the sockets opened with the old.
    HubToken token;

private:
    friend bool deck_hub_is_approved(const DeckHub& hub, std::string_view device_id);
    friend std::set<std::string, std::less<>> deck_hub_approved(const DeckHub& hub);
    friend void deck_hub_set_approved(DeckHub& hub, std::set<std::string, std::less<>> approved);
    friend std::uint64_t deck_hub_register_device(DeckHub& hub, std::string_view device_id, std::string_view name,
                                                  std::function<void()> close);
    friend void deck_hub_unregister_device(DeckHub& hub, std::string_view device_id, std::uint64_t connection);
    friend std::vector<DeckDeviceEntry> deck_hub_devices(const DeckHub& hub);

    // Taken before connected_mu_ when both are held (the device list only).
    mutable std::mutex approved_mu_;
    std::set<std::string, std::less<>> approved_;
    mutable std::mutex connected_mu_;
    std::map<std::string, ConnectedDevice, std::less<>> connected_;
    std::uint64_t next_connection_ = 0;
};

// Reads the stored records (a new token when none is stored, or none can be
// read), writes "deckCompanion" back at once, registers the hub and installs
// its listeners of "deck:config", "deck:live_data" and the viewer counts.
std::shared_ptr<DeckHub> init_deck_hub(app::App& app);

// Byte for byte, in constant time; an empty stored token accepts nothing.
inline bool deck_hub_check_token(const DeckHub& hub, std::string_view candidate) { return hub.token.ok(candidate); }
inline std::string deck_hub_token(const DeckHub& hub) { return hub.token.value(); }
inline void deck_hub_set_token(DeckHub& hub, std::string token) { hub.token.set(std::move(token)); }

bool deck_hub_is_approved(const DeckHub& hub, std::string_view device_id);
std::set<std::string, std::less<>> deck_hub_approved(const DeckHub& hub);
void deck_hub_set_approved(DeckHub& hub, std::set<std::string, std::less<>> approved);

// A device connection's start, with what closes it (called on any thread,
// without the hub's locks), and its end. Returns the connection's id. A
// device that is not approved keeps at most kDeckMaxPendingConnections, and
// at most kDeckMaxPendingDevices such devices are kept: the oldest
// connection, the oldest pending device, is closed to make room.
std::uint64_t deck_hub_register_device(DeckHub& hub, std::string_view device_id, std::string_view name,
                                       std::function<void()> close = {});
void deck_hub_unregister_device(DeckHub& hub, std::string_view device_id, std::uint64_t connection);
// Each connected device once, in no particular order.
std::vector<DeckDeviceEntry> deck_hub_devices(const DeckHub& hub);

// {"type":"<type>","payload":<payload_json>} to every connection, the
// payload inserted as it is; no work at all without a connection.
void deck_hub_send_raw(DeckHub& hub, std::string_view type, std::string_view payload_json);
// {"payload":…,"type":…} to the connections of one device.
void deck_hub_send_to_device(DeckHub& hub, std::string_view device_id, std::string_view type,
                             const nlohmann::json& payload);
// The text deck_hub_send_raw sends.
std::string deck_raw_message(std::string_view type, std::string_view payload_json);

// Emits "deck:companion_devices" with the current list (its outcome ignored).
void emit_deck_devices(app::App& app, const DeckHub& hub);
// Writes "deckCompanion" from the token and the switch and saves the store,
// under the record lock; the store's error text when it cannot. An empty
// token is never written.
Status save_deck_companion(app::App& app, const DeckHub& hub);
// Turns the companion on or off and saves the record; the save's outcome.
Status deck_hub_set_enabled(app::App& app, DeckHub& hub, bool enabled);
// A new token, saved before it is put in use; when none can be made or the
// save fails, the old one stays in use and stored, and the failure (the
// save's error text) comes back.
Result<std::string> deck_hub_renew_token(app::App& app, DeckHub& hub);

}  // namespace qivo::streaming::hub
