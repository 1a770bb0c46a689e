#pragma once
// An obs-websocket 5 server on 127.0.0.1 for tests of the OBS client, on the
// scripted WebSocket peer: a small OBS with scenes, groups (a group's name is
// a scene name that GetSceneList does not list, which lists the scenes
// bottom to top: the one added last first), inputs (each deleted with its
// last scene item, as OBS 29 does), scene items with
// transforms, the canvas, the program and preview scenes and a PNG per
// source. It answers the request types the program sends with the keys and
// status codes of the obs-websocket 5.1 that Debian's OBS ships, checks the
// password (close 4009 "Authentication failed."), and logs every request.
//
// Per request id a test can script what happens instead of (or before) the
// answer: text frames (strays, events, text that is not JSON), binary
// frames, pings, a hook (for example one that moves a ManualClock), a delay,
// and then the answer, another answer, silence, a close frame or a TCP drop.
//
// JSON crosses this interface as text, so that the header stays light.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ws_peer.hpp"

namespace qivo::testing {

struct FakeObsOptions {
    // None: the Hello carries no "authentication" and Identify is not checked.
    std::optional<std::string> password{};
    std::string salt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";
    std::string challenge = "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=";
    // None: the Hello has no "obsWebSocketVersion".
    std::optional<std::string> version = "5.1.0";
    // Sent as the first message in place of the Hello.
    std::optional<std::string> hello_text{};
    // Sent in answer to Identify in place of Identified.
    std::optional<std::string> identified_text{};
    // How long every request waits before its answer (a slow OBS).
    std::chrono::milliseconds request_delay{0};
};

// What the fake does with a request of a given id.
struct FakeObsScript {
    enum class End { Answer, Silence, Close, Drop };
    std::vector<std::string> texts_before{};     // text frames sent as they are
    std::vector<std::string> binaries_before{};  // binary frames
    std::vector<std::string> pings_before{};     // ping payloads
    std::function<void()> hook{};              // run before the end
    // When set, the script applies only to the requests whose "requestData"
    // (compact JSON text, "null" when absent) it accepts.
    std::function<bool(const std::string&)> when{};
    std::chrono::milliseconds delay{0};
    End end = End::Answer;
    // The "d" of the RequestResponse as JSON text, in place of the fake's own
    // answer (its "requestId" is not filled in).
    std::optional<std::string> answer{};
};

struct FakeObsRequest {
    std::string type;
    std::string id;
    std::string data;  // "requestData" as compact JSON text, "null" when absent
};

class FakeObs {
public:
    explicit FakeObs(FakeObsOptions options = {});
    ~FakeObs();
    FakeObs(const FakeObs&) = delete;
    FakeObs& operator=(const FakeObs&) = delete;

    std::uint16_t port() const;

    // --- the OBS it plays (a fresh one holds the scene "Scene", the program
    // scene, a 1920x1080 canvas and the collection "Untitled") -------------
    void add_scene(std::string_view name);
    void add_group(std::string_view name);
    // An input, and an item of it in `scene` when one is named; the item id.
    // As in OBS, an input goes with its last scene item; one made without a
    // scene is kept by something else and stays.
    std::int64_t add_input(std::string_view name, std::string_view kind, std::string_view scene = {},
                           std::string_view settings_json = "{}");
    // Another item of an existing source (input or group) in a scene.
    std::int64_t add_item(std::string_view scene, std::string_view source);
    void set_program_scene(std::string_view name);
    void set_request_delay(std::chrono::milliseconds delay);
    // Studio mode with this preview scene (none: studio mode off).
    void set_preview_scene(std::string_view name);
    void remove_scene(std::string_view name);
    // An item's visibility, and transform keys merged into its transform.
    void set_item(std::string_view scene, std::int64_t item_id, bool enabled, std::string_view transform_json = "{}");
    void set_canvas(std::uint32_t width, std::uint32_t height);
    // The property items GetInputPropertiesListPropertyItems gives for
    // "video_device_id" (a JSON array as text).
    void set_device_items(std::string_view items_json);
    void script(std::string_view request_id, FakeObsScript script);

    // --- what it saw -------------------------------------------------------
    std::vector<FakeObsRequest> requests() const;
    std::vector<std::string> request_ids() const;
    // The "d" of the last Identify, as compact JSON text.
    std::string identify() const;
    // Every frame read from clients: requests, pongs, close frames.
    std::vector<WsPeerFrame> frames() const;
    std::vector<WsPeerFrame> close_frames() const;
    std::size_t connections() const;
    // Waits until `n` connections have ended.
    bool wait_for_ended(std::size_t n) const;
    // The state as JSON text: {"inputs": {name: {"kind", "settings"}},
    // "scenes": {name: [{"id", "source", "enabled", "transform"}]},
    // "program": name}.
    std::string state() const;
    // An input's settings as JSON text ("null" when there is none).
    std::string input_settings(std::string_view name) const;

    struct World;

private:
    std::shared_ptr<World> world_;
    std::unique_ptr<WsPeer> peer_;
};

}  // namespace qivo::testing
