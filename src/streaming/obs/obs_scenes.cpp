/*
 * Reads and changes the scenes of a running OBS through obs-websocket. Each operation opens one
 * session with connect and hands it to the building blocks, which find the managed source by input
 * kind and name, create it, place it or send it new settings. Nothing is remembered between calls:
 * OBS's own input and item lists are read again each time, so a source created here must carry a
 * name that its marker matches. Errors travel up as ObsWsError values, the command functions turn
 * them into user text, and the bound lambdas turn that into replies.
 */
#include "streaming/obs/obs_scenes.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "streaming/obs/obs_commands.hpp"
#include "streaming/obs/obs_devices.hpp"
#include "streaming/obs/obs_ws_answers.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;

namespace {

// Handed to obs_ws_connect for each session opened through connect below, so a whole operation
// with its many requests shares one figure.
constexpr std::chrono::seconds kBudget{10};

// Joins several lambdas into one callable, so that std::visit can pick the branch by the type the
// variant holds. The using line brings the inherited call operators into one overload set; without
// it a call would be ambiguous between the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the lambda types from the braces, since those types have no names that could be written
// out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Keeps the budget the same for all operations here; only the localhost fallback is left to the
// caller.
ObsWsResult<ObsWsSession> connect(const ObsWsContext& context, const ObsWsLogin& login, bool fallback) {
    return obs_ws_connect(context, login.host, login.port, login.password, fallback, kBudget);
}

// Reads one side of the canvas. A value above 32 bits gives the fallback too, because the cast
// would cut it: 4294967296 would become 0.
std::uint32_t canvas_side(const json& answer, std::string_view key, std::uint32_t fallback) {
    auto value = answer_unsigned(answer, key);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return fallback;
    return static_cast<std::uint32_t>(*value);
}

// The names of the scenes OBS lists, in its order (entries without a
// non-empty "sceneName" skipped).
ObsWsResult<std::vector<std::string>> scene_names(ObsWsSession& session) {
    auto answer = obs_ws_request(session, "GetSceneList", "scenes", nullptr);
    if (!answer) return std::unexpected(answer.error());
    std::vector<std::string> names;
    // An answer without the array gives an empty list, not an error, so callers then simply have
    // no scenes to walk.
    if (const json* scenes = answer_array(*answer, "scenes"))
        for (const json& scene : *scenes)
            if (auto name = answer_text(scene, "sceneName"); name && !name->empty()) names.push_back(std::move(*name));
    return names;
}

// Null for both browser alternatives, so it also serves as the test for a device target. The
// pointer refers into the target and is valid only as long as that is.
const CaptureDevice* capture_device(const ObsSourceTarget& target) { return std::get_if<CaptureDevice>(&target); }

std::string error_text(const ObsWsError& error) { return obs_ws_error_message(error); }

ObsWsLogin login_of(const std::string& host, std::uint16_t port, const std::optional<std::string>& password) {
    return ObsWsLogin{host, port, password};
}

}  // namespace

// Everything that is not a capture device counts as a browser source. A new variant alternative
// would land there without a compile error, so this choice needs a look whenever ObsSourceTarget
// grows.
std::string_view source_input_kind(const ObsSourceTarget& target) {
    return capture_device(target) ? "dshow_input" : "browser_source";
}

// Only a BrowserPage uses the canvas; the other two alternatives carry all they need. A new
// alternative without a branch here does not compile.
json source_input_settings(const ObsSourceTarget& target, const ObsCanvas& canvas) {
    return std::visit(Overloaded{
                          [&](const BrowserPage& t) {
                              // The page is laid out at the canvas size, the same box fill_canvas
                              // gives the item, so on a 2560 x 1440 canvas it is drawn without
                              // scaling. OBS keeps the page loaded while it is hidden and reloads
                              // it when it becomes active.
                              return json{{"url", t.url},
                                          {"width", canvas.width},
                                          {"height", canvas.height},
                                          {"shutdown", false},
                                          {"restart_when_active", true}};
                          },
                          [](const SizedBrowserPage& t) {
                              // The page brings its own size and frame rate. OBS uses "fps" only
                              // while "fps_custom" is true, so the two belong together. Here the
                              // page is not reloaded when it becomes active.
                              return json{{"url", t.url},       {"width", t.width},         {"height", t.height},
                                          {"fps_custom", true}, {"fps", t.fps},             {"shutdown", false},
                                          {"restart_when_active", false}};
                          },
                          [](const CaptureDevice& t) {
                              // Only the device id varies with the target; the other two values
                              // are the same for each device.
                              return json{{"video_device_id", t.device_id}, {"res_type", 0}, {"buffering", 2}};
                          },
                      },
                      target);
}

// Only the name is lower-cased, so the marker and the exclusions must already be in lower case to
// match. With the HUD marker, "My Qivo HUD" matches, while "Qivo Lens 2" contains "qivo" but fails
// on the exclusion "qivo lens".
bool source_name_matches(std::string_view name, std::string_view marker, const std::vector<std::string>& exclusions) {
    const std::string lower = to_lower_full(name);
    if (lower.find(marker) == std::string::npos) return false;
    return std::none_of(exclusions.begin(), exclusions.end(), [&](const std::string& excluded) {
        // An empty exclusion is skipped because an empty string is found in each name and would
        // rule them all out.
        return !excluded.empty() && lower.find(excluded) != std::string::npos;
    });
}

// The excluded names contain "qivo" themselves, so the marker alone would take those sources for
// the HUD. kHudSourceName becomes "qivo hud" in lower case and passes, which lets a later call
// find the input an earlier one created.
SourceMarker hud_source_marker() { return SourceMarker{"qivo", {"qivo lens", "qivo virtualcam", "qivo remote"}}; }

// --- building blocks ---------------------------------------------------------

ObsWsResult<ObsCanvas> obs_video_size(ObsWsSession& session) {
    // The base size is asked for, not the scaled output size, because OBS places scene items in
    // base canvas units.
    auto answer = obs_ws_request(session, "GetVideoSettings", "vid", nullptr);
    if (!answer) return std::unexpected(answer.error());
    return ObsCanvas{canvas_side(*answer, "baseWidth", 1920), canvas_side(*answer, "baseHeight", 1080)};
}

// The search covers the inputs of all scenes, so it also finds one that none of the chosen scenes
// shows yet.
std::optional<std::string> find_source_input(ObsWsSession& session, const ObsSourceTarget& target,
                                             const SourceMarker& marker) {
    auto answer = obs_ws_request(session, "GetInputList", "inputs", nullptr);
    if (!answer) return std::nullopt;
    const json* inputs = answer_array(*answer, "inputs");
    if (!inputs) return std::nullopt;
    const std::string_view kind = source_input_kind(target);
    for (const json& input : *inputs) {
        // OBS may report a kind with a version suffix, so the unversioned field is accepted as
        // well. An absent field compares unequal, and an entry with neither is skipped.
        if (answer_text(input, "inputKind") != kind && answer_text(input, "unversionedInputKind") != kind) continue;
        auto name = answer_text(input, "inputName");
        if (name && source_name_matches(*name, marker.marker, marker.exclusions)) return name;
    }
    return std::nullopt;
}

// Looks in one scene only. The id it gives is valid together with that scene's name, since OBS
// numbers items per scene.
std::optional<std::int64_t> find_scene_source_item(ObsWsSession& session, std::string_view scene,
                                                   const ObsSourceTarget& target, const SourceMarker& marker) {
    auto answer = obs_ws_request(session, "GetSceneItemList", "items", json{{"sceneName", scene}});
    if (!answer) return std::nullopt;
    const json* items = answer_array(*answer, "sceneItems");
    if (!items) return std::nullopt;
    const std::string_view kind = source_input_kind(target);
    for (const json& item : *items) {
        if (answer_text(item, "inputKind") != kind) continue;
        auto name = answer_text(item, "sourceName");
        if (!name || !source_name_matches(*name, marker.marker, marker.exclusions)) continue;
        // A matching item without a readable id is passed over and the search goes on.
        if (auto id = answer_integer(item, "sceneItemId")) return id;
    }
    return std::nullopt;
}

// obs-websocket lays these settings over the existing ones by default, so keys that are not sent
// keep the values they have in OBS.
void update_source_input(ObsWsSession& session, const ObsSourceTarget& target, std::string_view input_name,
                         const ObsCanvas& canvas) {
    (void)obs_ws_request(session, "SetInputSettings", "seturl",
                         json{{"inputName", input_name}, {"inputSettings", source_input_settings(target, canvas)}});
}

// known_input is both input and output, and callers pass the same variable for scene after scene.
// With scenes A and B and no input yet, A gets CreateInput and stores the name, then B gets a
// second item of that same input. A second CreateInput would fail, as input names are unique in
// OBS.
ObsWsResult<std::int64_t> create_source_item(ObsWsSession& session, std::string_view scene,
                                             std::optional<std::string>& known_input, const ObsSourceTarget& target,
                                             const ObsCanvas& canvas, std::string_view source_name) {
    ObsWsResult<json> answer;
    if (!known_input) {
        answer = obs_ws_request(session, "CreateInput", "ci",
                                json{{"sceneName", scene},
                                     {"inputName", source_name},
                                     {"inputKind", source_input_kind(target)},
                                     {"inputSettings", source_input_settings(target, canvas)},
                                     {"sceneItemEnabled", true}});
        // Stored only on success, so a failed creation does not leave a name that OBS does not
        // know.
        if (answer) known_input = std::string(source_name);
    } else {
        answer = obs_ws_request(session, "CreateSceneItem", "csi",
                                json{{"sceneName", scene}, {"sourceName", *known_input}, {"sceneItemEnabled", true}});
    }
    if (!answer) return std::unexpected(answer.error());
    return answer_integer(*answer, "sceneItemId").value_or(0);
}

// With stretch bounds OBS works out the scale from the box, whatever the source's own size or
// shape: a 1280 x 720 device on a 1920 x 1080 canvas is enlarged 1.5 times. The item keeps filling
// the canvas if the source's resolution changes later.
void fill_canvas(ObsWsSession& session, std::string_view scene, std::int64_t item_id, const ObsCanvas& canvas) {
    (void)obs_ws_request(session, "SetSceneItemTransform", "fill",
                         json{{"sceneName", scene},
                              {"sceneItemId", item_id},
                              {"sceneItemTransform",
                               {{"positionX", 0.0},
                                {"positionY", 0.0},
                                {"boundsType", "OBS_BOUNDS_STRETCH"},
                                {"boundsWidth", static_cast<double>(canvas.width)},
                                {"boundsHeight", static_cast<double>(canvas.height)},
                                {"boundsAlignment", 0}}}});
}

// Returns the error, unlike the helpers that drop it, so each caller can decide whether a failure
// matters. The id must come from the same scene.
ObsWsResult<void> set_item_enabled(ObsWsSession& session, std::string_view scene, std::int64_t item_id, bool visible) {
    auto answer = obs_ws_request(session, "SetSceneItemEnabled", "swen",
                                 json{{"sceneName", scene}, {"sceneItemId", item_id}, {"sceneItemEnabled", visible}});
    if (!answer) return std::unexpected(answer.error());
    return {};
}

// --- operations --------------------------------------------------------------

ObsWsResult<ObsSceneReport> read_obs_scenes(const ObsWsContext& context, const ObsWsLogin& login,
                                            const ObsSourceTarget& target, const SourceMarker& marker, bool fallback) {
    // The report sends only Get requests and changes nothing in OBS. Canvas, current scene and
    // scene list are required, and a failure of one ends the report.
    auto session = connect(context, login, fallback);
    if (!session) return std::unexpected(session.error());
    auto canvas = obs_video_size(*session);
    if (!canvas) return std::unexpected(canvas.error());
    auto current = obs_ws_request(*session, "GetCurrentProgramScene", "cur", nullptr);
    if (!current) return std::unexpected(current.error());

    ObsSceneReport report;
    report.canvas_width = canvas->width;
    report.canvas_height = canvas->height;
    // Two field names are tried in turn, and "Scene" stands in when the answer has neither.
    report.current_scene = answer_text(*current, "currentProgramSceneName")
                               .or_else([&] { return answer_text(*current, "sceneName"); })
                               .value_or("Scene");
    // The collection name is optional: if this request fails, the field stays empty and the report
    // goes on.
    if (auto collections = obs_ws_request(*session, "GetSceneCollectionList", "gscl", nullptr))
        report.scene_collection = answer_text(*collections, "currentSceneCollectionName").value_or("");
    auto names = scene_names(*session);
    if (!names) return std::unexpected(names.error());
    for (std::string& name : *names) {
        // Must run before the next line moves the name away. It costs one request per scene, and a
        // failed lookup is reported as no source.
        const bool has = find_scene_source_item(*session, name, target, marker).has_value();
        report.scenes.push_back(SceneEntry{std::move(name), has});
    }
    session->close();
    report.ws_version = session->version();
    return report;
}

ObsWsResult<ApplyScenesResult> sync_browser_source_scenes(const ObsWsContext& context, const ObsWsLogin& login,
                                                          const ObsSourceTarget& target,
                                                          const std::vector<std::string>& chosen,
                                                          const SourceMarker& marker, std::string_view source_name,
                                                          bool fallback) {
    auto session = connect(context, login, fallback);
    if (!session) return std::unexpected(session.error());
    auto canvas = obs_video_size(*session);
    if (!canvas) return std::unexpected(canvas.error());
    // Looked up before anything is created, so an existing input is reused even if no chosen scene
    // has it yet.
    std::optional<std::string> input = find_source_input(*session, target, marker);
    // All items of an input share its settings, so one request updates the source in each scene
    // that shows it.
    if (input) update_source_input(*session, target, *input, *canvas);
    auto names = scene_names(*session);
    if (!names) return std::unexpected(names.error());

    // The chosen scenes first, then the others: OBS deletes an input with its
    // last scene item, so removing first could delete the very input that
    // the chosen scenes were to get.
    ApplyScenesResult result{canvas->width, canvas->height, 0, 0, 0};
    // Counts the chosen scenes that already had the source; they are part of the total but not of
    // scenes_added.
    std::uint32_t kept = 0;
    auto is_chosen = [&](const std::string& name) {
        return std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    };
    // The loop walks the names OBS reports, not the chosen ones, so a chosen scene that no longer
    // exists is skipped silently and not created.
    for (const std::string& name : *names) {
        if (!is_chosen(name)) continue;
        if (auto item = find_scene_source_item(*session, name, target, marker)) {
            // An item that is already there is stretched again, which undoes a manual move and
            // follows a changed canvas size.
            fill_canvas(*session, name, *item, *canvas);
            ++kept;
            continue;
        }
        auto created = create_source_item(*session, name, input, target, *canvas, source_name);
        // Stops before the removal loop, so a failed creation takes the source out of no scene.
        // Items added up to then stay.
        if (!created) return std::unexpected(created.error());
        fill_canvas(*session, name, *created, *canvas);
        ++result.scenes_added;
    }
    for (const std::string& name : *names) {
        if (is_chosen(name)) continue;
        if (auto item = find_scene_source_item(*session, name, target, marker)) {
            (void)obs_ws_request(*session, "RemoveSceneItem", "rsi", json{{"sceneName", name}, {"sceneItemId", *item}});
            ++result.scenes_removed;
        }
    }
    // Comes after the loops because input may have been empty until create_source_item filled it
    // in.
    if (const CaptureDevice* device = capture_device(target); device && input)
        rebind_capture_input(*session, *input, device->device_id);
    // With the source in A and C, and A and B chosen, one scene is kept, one added and one
    // removed, so the count is 2.
    result.scene_count = kept + result.scenes_added;
    return result;
}

// Never creates an input: no match is a normal false. True means the settings were sent, not that
// OBS accepted them.
ObsWsResult<bool> refresh_source_input(const ObsWsContext& context, const ObsWsLogin& login,
                                       const ObsSourceTarget& target, const SourceMarker& marker) {
    auto session = connect(context, login, true);
    if (!session) return std::unexpected(session.error());
    auto canvas = obs_video_size(*session);
    if (!canvas) return std::unexpected(canvas.error());
    auto input = find_source_input(*session, target, marker);
    if (input) update_source_input(*session, target, *input, *canvas);
    return input.has_value();
}

// Reads no canvas, since only the device id is used.
ObsWsResult<bool> rebind_source_device(const ObsWsContext& context, const ObsWsLogin& login,
                                       const ObsSourceTarget& target, const SourceMarker& marker) {
    auto session = connect(context, login, true);
    if (!session) return std::unexpected(session.error());
    auto input = find_source_input(*session, target, marker);
    const CaptureDevice* device = capture_device(target);
    // A browser target has no device to bind and ends here as false, like a missing input.
    if (!input || !device) return false;
    rebind_capture_input(*session, *input, device->device_id);
    return true;
}

// --- commands ----------------------------------------------------------------

Result<ObsSceneReport> obs_ws_scenes(app::App& app, const ObsWsArgs& args) {
    // A default BrowserPage is enough, as reading the scenes uses the target only for its input
    // kind.
    auto report = read_obs_scenes(obs_ws_context(app), login_of(args.host, args.port, args.password),
                                  BrowserPage{}, hud_source_marker(), true);
    if (!report) return fail(error_text(report.error()));
    return std::move(*report);
}

// args.scenes is the complete wanted set, not an addition: a scene left out loses the source. The
// page URL is asked from the app on each call, so applying again also brings the input's URL up to
// date.
Result<ApplyScenesResult> obs_ws_apply_scenes(app::App& app, const ApplyScenesArgs& args) {
    auto result = sync_browser_source_scenes(obs_ws_context(app), login_of(args.host, args.port, args.password),
                                             BrowserPage{obs_page_url(app)}, args.scenes, hud_source_marker(),
                                             kHudSourceName, true);
    if (!result) return fail(error_text(result.error()));
    return *result;
}

Status obs_switch_scene(app::App& app, std::string_view scene) {
    const std::string_view name = trim_ws(scene);
    // Checked before connecting, so a blank name gets this message even when OBS is not running.
    if (name.empty()) return fail("No OBS scene set on this button.");
    // The login comes from the stored settings, whereas the two commands above get host, port and
    // password from their caller.
    auto session = connect(obs_ws_context(app), read_obs_ws_lenient(app), true);
    if (!session) return fail(error_text(session.error()));
    auto switched = obs_ws_request(*session, "SetCurrentProgramScene", "setscene", json{{"sceneName", name}});
    if (!switched) return fail(error_text(switched.error()));
    return {};
}

// The lambdas capture nothing and take the app from the call context, so the bindings hold no
// reference to it. Arguments that cannot be read are answered with an error before any connection
// is opened.
void bind_obs_ws_commands(app::Dispatcher& d) {
    using app::CallContext;
    using app::Reply;
    bind_obs_ws_settings_commands(d);
    d.bind("obs_ws_scenes", [](CallContext& c) -> Reply {
        auto args = c.record<ObsWsArgs>("args");
        if (!args) return fail(args.error());
        return app::to_reply(obs_ws_scenes(c.app(), *args));
    });
    d.bind("obs_ws_apply_scenes", [](CallContext& c) -> Reply {
        auto args = c.record<ApplyScenesArgs>("args");
        if (!args) return fail(args.error());
        return app::to_reply(obs_ws_apply_scenes(c.app(), *args));
    });
    d.bind("obs_switch_scene", [](CallContext& c) -> Reply {
        return app::to_reply(obs_switch_scene(c.app(), c.arg<std::string>("scene")));
    });
}

}  // namespace qivo::streaming::obs
