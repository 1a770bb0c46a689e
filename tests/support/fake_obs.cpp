/*
 * Plays the obs-websocket side of a connection over an in-memory model of scenes, inputs and scene
 * items. A session runs serve: hello, identify, a password check if one is set, then a loop that
 * logs each request, runs the script registered for its id, if any, and otherwise lets
 * World::handle read or change the model. The FakeObs methods let the test arrange and inspect the
 * same World while sessions run. Both sides therefore take World::mu around shared state, whereas
 * World's own methods take no lock and need the caller to hold it.
 */
#include "support/fake_obs.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/digest.hpp"

namespace qivo::testing {

using nlohmann::json;

namespace {

// A 1x1 PNG, what every source shows unless the test says otherwise.
constexpr std::string_view kTinyPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Encodes the bytes just as sha256 returns them; the cast only views them as chars. The result is
// text, which lets serve feed it into a second round.
std::string digest_base64(std::string_view text) {
    const auto digest = sha256(text);
    return base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// A refused request. send_answer puts `code` in the requestStatus and leaves the comment field out
// when `comment` is empty.
struct Failure {
    int code = 0;
    std::string comment;
};

// The full set of keys a new item starts with. Later changes are merged over it, so a transform
// still has the keys that nobody set. Nothing computes one value from another: width stays 0 after
// a change of scaleX unless it is written too.
json default_transform() {
    return json{{"alignment", 5},        {"boundsAlignment", 0},  {"boundsHeight", 0.0},  {"boundsType", "OBS_BOUNDS_NONE"},
                {"boundsWidth", 0.0},    {"cropBottom", 0},       {"cropLeft", 0},        {"cropRight", 0},
                {"cropTop", 0},          {"height", 0.0},         {"positionX", 0.0},     {"positionY", 0.0},
                {"rotation", 0.0},       {"scaleX", 1.0},         {"scaleY", 1.0},        {"sourceHeight", 0.0},
                {"sourceWidth", 0.0},    {"width", 0.0}};
}

}  // namespace

// The model shared by FakeObs and the sessions. Its parts refer to each other by name, looked up
// on each use, as pointers into the vectors would not outlive an insert or an erase.
struct FakeObs::World {
    // `source` may name an input, a scene or a group. The item's place in its scene's vector is
    // its sceneItemIndex, so the index is not stored.
    struct Item {
        std::int64_t id = 0;
        std::string source;
        bool enabled = true;
        json transform = default_transform();
    };
    // Groups live in the same list as scenes, told apart by the flag, so one lookup by name finds
    // both.
    struct Scene {
        std::string name;
        bool group = false;
        std::vector<Item> items;
    };
    struct Input {
        std::string name;
        std::string kind;
        json settings = json::object();
        // Kept by something besides scene items (a test's input made
        // without a scene, like OBS's global audio sources): it outlives
        // its last scene item. Every other input is deleted with it.
        bool held = false;
    };

    mutable std::mutex mu;
    // serve copies these when a session starts. A later change reaches a running session only
    // through request_delay, which is read again for each request.
    FakeObsOptions options;
    std::vector<Scene> scenes;
    std::vector<Input> inputs;
    // Counts up across all scenes and never goes back, so an id is unique in the World and is not
    // reused after a removal. As it starts at 1, add_input can return 0 for no item.
    std::int64_t next_item = 1;
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::string program = "Scene";
    // Empty: not in studio mode.
    std::string preview;
    std::string collection = "Untitled";
    // One list for the whole World: every dshow_input answers with the same devices.
    json device_items = json::array();
    // Keyed by request id. An entry stays after use, so it applies again to a later request with
    // the same id.
    std::map<std::string, FakeObsScript, std::less<>> scripts;
    std::vector<FakeObsRequest> log;
    // The "d" of the latest identify as text: empty before the first one, "null" if the message
    // had no "d" or was not a JSON object.
    std::string identify;

    // Finds groups too, and the first match if names repeat. The pointer is into `scenes`, so it
    // holds only until a scene is added or erased.
    Scene* scene(std::string_view name) {
        auto it = std::find_if(scenes.begin(), scenes.end(), [&](const Scene& s) { return s.name == name; });
        return it == scenes.end() ? nullptr : &*it;
    }
    Input* input(std::string_view name) {
        auto it = std::find_if(inputs.begin(), inputs.end(), [&](const Input& i) { return i.name == name; });
        return it == inputs.end() ? nullptr : &*it;
    }
    // Scenes, groups and inputs share one set of names, so CreateScene and CreateInput refuse a
    // name that any of them has.
    bool source_exists(std::string_view name) { return scene(name) || input(name); }

    // As OBS does: an input goes with its last scene item (in a scene or a
    // group) unless something else keeps it.
    void drop_if_unused(const std::string& source) {
        // The name may be that of a scene or a group; those have no Input and are left alone.
        Input* i = input(source);
        if (!i || i->held) return;
        for (const Scene& s : scenes)
            for (const Item& item : s.items)
                if (item.source == source) return;
        // `i` points into this vector, so its distance from data() is its index.
        inputs.erase(inputs.begin() + (i - inputs.data()));
    }

    // Appends, which gives the new item the highest index. `source` is not looked up here;
    // CreateSceneItem does that before the call.
    std::int64_t add_item(Scene& s, std::string_view source, bool enabled = true) {
        Item item;
        item.id = next_item++;
        item.source = std::string(source);
        item.enabled = enabled;
        s.items.push_back(std::move(item));
        return s.items.back().id;
    }

    // --- argument checks, as obs-websocket words them ------------------
    static std::optional<Failure> text_field(const json& data, const char* key, bool allow_empty = false) {
        // `data` is null when the request had no requestData, and reading a missing key of a const
        // json is undefined, so these checks must come before data[key]. After a nullopt the
        // caller can read the field as a string.
        if (!data.is_object() || !data.contains(key))
            return Failure{300, std::string("Your request is missing the `") + key + "` field."};
        if (!data[key].is_string())
            return Failure{401, std::string("The field value of `") + key + "` must be a string."};
        if (!allow_empty && data[key].get<std::string>().empty())
            return Failure{403, std::string("The field value of `") + key + "` must not be empty."};
        return std::nullopt;
    }
    // Checks only the lower bound, so a caller that needs an upper one must apply it. Fractions
    // pass too: 1.5 read as an integer later gives 1.
    static std::optional<Failure> number_field(const json& data, const char* key, double minimum) {
        if (!data.is_object() || !data.contains(key))
            return Failure{300, std::string("Your request is missing the `") + key + "` field."};
        if (!data[key].is_number())
            return Failure{401, std::string("The field value of `") + key + "` must be a number."};
        // std::to_string writes a double with six decimals, so -1 against a minimum of 0 is
        // reported as below `0.000000`.
        if (data[key].get<double>() < minimum)
            return Failure{402, std::string("The field value of `") + key + "` is below the minimum of `" +
                                    std::to_string(minimum) + "`"};
        return std::nullopt;
    }
    // An empty object passes, and the merge that follows then changes nothing.
    static std::optional<Failure> object_field(const json& data, const char* key) {
        if (!data.is_object() || !data.contains(key))
            return Failure{300, std::string("Your request is missing the `") + key + "` field."};
        if (!data[key].is_object())
            return Failure{401, std::string("The field value of `") + key + "` must be an object."};
        return std::nullopt;
    }
    static Failure not_found(std::string_view name) {
        return Failure{600, "No source was found by the name of `" + std::string(name) + "`."};
    }

    // A scene (or, with `groups`, a group) named by data[key].
    std::variant<Scene*, Failure> scene_arg(const json& data, const char* key, bool groups) {
        if (auto f = text_field(data, key)) return *f;
        const std::string name = data[key];
        Scene* s = scene(name);
        // 600 is for a name nobody has. An input's name gives 602, as the source exists but is of
        // the wrong kind, and so does a group's when `groups` is false.
        if (!s) return input(name) ? Failure{602, "The specified source is not a scene."} : not_found(name);
        if (s->group && !groups) return Failure{602, "The specified source is not a scene. (Is group)"};
        return s;
    }
    // The mirror of scene_arg: the name of a scene or group gives 602, an unknown one 600.
    std::variant<Input*, Failure> input_arg(const json& data) {
        if (auto f = text_field(data, "inputName")) return *f;
        const std::string name = data["inputName"];
        Input* i = input(name);
        if (!i) return scene(name) ? Failure{602, "The specified source is not an input."} : not_found(name);
        return i;
    }
    // Looks only in the named scene or group, though ids are unique in the World: item 3 of
    // another scene gives 600. The pointer is into that scene's items and ends with the next
    // insert or erase there.
    std::variant<Item*, Failure> item_arg(const json& data) {
        auto s = scene_arg(data, "sceneName", true);
        if (auto* f = std::get_if<Failure>(&s)) return *f;
        if (auto f = number_field(data, "sceneItemId", 0)) return *f;
        const auto id = data["sceneItemId"].get<std::int64_t>();
        for (Item& item : std::get<Scene*>(s)->items)
            if (item.id == id) return &item;
        return Failure{600, "No scene items were found in scene `" + std::get<Scene*>(s)->name + "` with the ID `" +
                                std::to_string(id) + "`."};
    }

    json item_json(const Item& item, std::size_t index) {
        json out = {{"sceneItemId", item.id},         {"sceneItemIndex", index},       {"sourceName", item.source},
                    {"sceneItemEnabled", item.enabled}, {"sceneItemLocked", false},   {"sceneItemBlendMode", "OBS_BLEND_NORMAL"},
                    {"sceneItemTransform", item.transform}};
        // An input has a kind and a null isGroup; a scene or group has a null kind and a boolean
        // isGroup.
        if (const Input* i = input(item.source)) {
            out["inputKind"] = i->kind;
            out["isGroup"] = nullptr;
            out["sourceType"] = "OBS_SOURCE_TYPE_INPUT";
        } else {
            const Scene* s = scene(item.source);
            out["inputKind"] = nullptr;
            out["isGroup"] = s && s->group;
            out["sourceType"] = "OBS_SOURCE_TYPE_SCENE";
        }
        return out;
    }

    // Whether `source` shows in `scene_name`, directly or through a group,
    // by visible items only.
    bool shows_in(std::string_view scene_name, std::string_view source, int depth = 0) {
        Scene* s = scene(scene_name);
        // add_item lets two scenes contain each other, so the depth ends the recursion: depths 0
        // to 8 are searched, nine levels in all.
        if (!s || depth > 8) return false;
        // A scene counts as shown in itself, so GetSourceActive is true for the program scene.
        if (scene_name == source) return true;
        // A hidden item is skipped before the descent, so a visible input in a hidden group does
        // not count. The descent enters nested scenes as well as groups.
        for (const Item& item : s->items)
            if (item.enabled &&
                (item.source == source || (scene(item.source) && shows_in(item.source, source, depth + 1))))
                return true;
        return false;
    }

    // Consulted by CreateInput only; FakeObs::add_input takes whatever kind the test names.
    static bool known_kind(std::string_view kind) {
        static const char* kinds[] = {"browser_source", "dshow_input", "image_source", "color_source_v3",
                                      "ffmpeg_source",  "text_ft2_source_v2", "v4l2_input", "xshm_input"};
        return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return kind == k; });
    }

    // One request: its responseData, or a failure.
    std::variant<json, Failure> handle(const std::string& type, const json& data) {
        // The caller must hold mu. Each branch checks its arguments before it changes anything, so
        // a failure leaves the model as it was. A null json means success with nothing to return,
        // and send_answer then leaves responseData out.
        if (type == "GetVideoSettings")
            return json{{"baseWidth", width},     {"baseHeight", height},     {"outputWidth", width},
                        {"outputHeight", height}, {"fpsNumerator", 30},       {"fpsDenominator", 1}};
        if (type == "GetCurrentProgramScene") return json{{"currentProgramSceneName", program}};
        if (type == "GetCurrentPreviewScene") {
            if (preview.empty()) return Failure{506, ""};
            return json{{"currentPreviewSceneName", preview}};
        }
        if (type == "GetSceneCollectionList")
            return json{{"currentSceneCollectionName", collection}, {"sceneCollections", json::array({collection})}};
        if (type == "GetSceneList") {
            // Bottom to top, as OBS lists them: the scene added last first.
            json list = json::array();
            // Counts listed scenes only, so groups leave no gap: with "Scene", a group and "Other"
            // added in that order, "Other" gets 0 and "Scene" gets 1.
            std::size_t index = 0;
            for (auto s = scenes.rbegin(); s != scenes.rend(); ++s)
                if (!s->group) list.push_back({{"sceneIndex", index++}, {"sceneName", s->name}});
            return json{{"currentProgramSceneName", program}, {"currentPreviewSceneName", nullptr}, {"scenes", list}};
        }
        if (type == "CreateScene") {
            if (auto f = text_field(data, "sceneName")) return *f;
            const std::string name = data["sceneName"];
            if (source_exists(name)) return Failure{601, "A source already exists by that scene name."};
            scenes.push_back(Scene{name, false, {}});
            return json();
        }
        if (type == "SetCurrentProgramScene") {
            auto s = scene_arg(data, "sceneName", false);
            if (auto* f = std::get_if<Failure>(&s)) return *f;
            program = std::get<Scene*>(s)->name;
            return json();
        }
        if (type == "GetSceneItemList" || type == "GetGroupSceneItemList") {
            const bool group_request = type == "GetGroupSceneItemList";
            // Groups are let through here for both requests, so that each can refuse the other's
            // kind below with its own wording.
            auto s = scene_arg(data, "sceneName", true);
            if (auto* f = std::get_if<Failure>(&s)) return *f;
            Scene* scene = std::get<Scene*>(s);
            if (group_request && !scene->group) return Failure{602, "The specified source is not a group. (Is scene)"};
            if (!group_request && scene->group) return Failure{602, "The specified source is not a scene. (Is group)"};
            json items = json::array();
            for (std::size_t i = 0; i < scene->items.size(); ++i) items.push_back(item_json(scene->items[i], i));
            return json{{"sceneItems", items}};
        }
        if (type == "GetSceneItemTransform" || type == "SetSceneItemTransform" || type == "SetSceneItemEnabled" ||
            type == "SetSceneItemIndex" || type == "RemoveSceneItem") {
            auto found = item_arg(data);
            if (auto* f = std::get_if<Failure>(&found)) return *f;
            Item* item = std::get<Item*>(found);
            if (type == "GetSceneItemTransform") return json{{"sceneItemTransform", item->transform}};
            if (type == "SetSceneItemTransform") {
                if (auto f = object_field(data, "sceneItemTransform")) return *f;
                // Merges key by key: {"positionX": 10} moves the item and keeps its rotation and
                // scale. Keys and values are stored as sent.
                for (auto& [key, value] : data["sceneItemTransform"].items()) item->transform[key] = value;
                return json();
            }
            if (type == "SetSceneItemEnabled") {
                if (!data.contains("sceneItemEnabled"))
                    return Failure{300, "Your request is missing the `sceneItemEnabled` field."};
                if (!data["sceneItemEnabled"].is_boolean())
                    return Failure{401, "The field value of `sceneItemEnabled` must be boolean."};
                item->enabled = data["sceneItemEnabled"];
                return json();
            }
            // Has to come before the erase below, or a bad index would fail the request after the
            // item was taken out.
            if (type == "SetSceneItemIndex")
                if (auto f = number_field(data, "sceneItemIndex", 0)) return *f;
            // item_arg has accepted this sceneName and found the id in that scene, so neither this
            // lookup nor the next can come up empty.
            Scene* s = scene(data["sceneName"].get<std::string>());
            auto it = std::find_if(s->items.begin(), s->items.end(), [&](const Item& i) { return i.id == item->id; });
            // The copy is needed because the erase ends both `it` and `item`, which refer to the
            // same element.
            Item moved = *it;
            s->items.erase(it);
            if (type == "RemoveSceneItem") {
                // Only after the erase: the item itself would otherwise still count as a use and
                // keep its input.
                drop_if_unused(moved.source);
                return json();
            }
            // The size is taken after the erase, so the limit is the end of the shortened list:
            // with 3 items, index 5 becomes min(5, 2) = 2, the last place.
            const auto index = std::min<std::size_t>(data["sceneItemIndex"].get<std::size_t>(), s->items.size());
            s->items.insert(s->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(moved));
            return json();
        }
        if (type == "CreateSceneItem") {
            auto s = scene_arg(data, "sceneName", true);
            if (auto* f = std::get_if<Failure>(&s)) return *f;
            if (auto f = text_field(data, "sourceName")) return *f;
            const std::string source = data["sourceName"];
            if (!source_exists(source)) return not_found(source);
            // Left out means visible. If the field is there, only a JSON true does: null, 1 or a
            // string makes the item hidden.
            const bool enabled = !data.contains("sceneItemEnabled") || data["sceneItemEnabled"] == true;
            return json{{"sceneItemId", add_item(*std::get<Scene*>(s), source, enabled)}};
        }
        if (type == "GetInputList") {
            json list = json::array();
            // An inputKind that is missing or not a string means no filter, and all inputs are
            // listed.
            const bool filtered = data.is_object() && data.contains("inputKind") && data["inputKind"].is_string();
            for (const Input& i : inputs)
                if (!filtered || data["inputKind"] == i.kind)
                    list.push_back({{"inputKind", i.kind}, {"inputName", i.name}, {"unversionedInputKind", i.kind}});
            return json{{"inputs", list}};
        }
        if (type == "GetInputSettings" || type == "SetInputSettings" || type == "RemoveInput" ||
            type == "GetInputPropertiesListPropertyItems") {
            auto found = input_arg(data);
            if (auto* f = std::get_if<Failure>(&found)) return *f;
            Input* i = std::get<Input*>(found);
            if (type == "GetInputSettings") return json{{"inputKind", i->kind}, {"inputSettings", i->settings}};
            if (type == "SetInputSettings") {
                if (auto f = object_field(data, "inputSettings")) return *f;
                for (auto& [key, value] : data["inputSettings"].items()) i->settings[key] = value;
                return json();
            }
            if (type == "RemoveInput") {
                // A copy, since the erase on the next line destroys the Input while its name is
                // still needed to find its items.
                const std::string name = i->name;
                inputs.erase(inputs.begin() + (i - inputs.data()));
                // Here the input takes its items with it, from scenes and groups alike and whether
                // or not it is held; drop_if_unused goes the other way, from items to input.
                for (Scene& s : scenes)
                    std::erase_if(s.items, [&](const Item& item) { return item.source == name; });
                return json();
            }
            if (auto f = text_field(data, "propertyName")) return *f;
            // The one property with a list in this model; other kinds and names are answered as
            // not found.
            if (i->kind != "dshow_input" || data["propertyName"] != "video_device_id")
                return Failure{600, "Unable to find a property by that name."};
            return json{{"propertyItems", device_items}};
        }
        if (type == "CreateInput") {
            auto s = scene_arg(data, "sceneName", true);
            if (auto* f = std::get_if<Failure>(&s)) return *f;
            if (auto f = text_field(data, "inputName")) return *f;
            if (auto f = text_field(data, "inputKind")) return *f;
            const std::string name = data["inputName"];
            if (source_exists(name)) return Failure{601, "A source already exists by that input name."};
            if (!known_kind(data["inputKind"].get<std::string>()))
                return Failure{605,
                               "Your specified input kind is not supported by OBS. Check that your specified kind is "
                               "properly versioned and that any necessary plugins are loaded."};
            // `held` keeps its default of false, so an input made by a request is deleted with its
            // last scene item.
            Input created{name, data["inputKind"], json::object()};
            if (data.contains("inputSettings") && data["inputSettings"].is_object())
                created.settings = data["inputSettings"];
            // The scene pointer in `s` survives this, as only `inputs` grows.
            inputs.push_back(std::move(created));
            const bool enabled = !data.contains("sceneItemEnabled") || data["sceneItemEnabled"] == true;
            return json{{"sceneItemId", add_item(*std::get<Scene*>(s), name, enabled)}};
        }
        if (type == "GetSourceActive" || type == "GetSourceScreenshot") {
            if (auto f = text_field(data, "sourceName")) return *f;
            const std::string source = data["sourceName"];
            if (!source_exists(source)) return not_found(source);
            if (type == "GetSourceActive")
            {
                // Active means in the program scene; showing also counts the preview scene, if
                // there is one.
                const bool active = shows_in(program, source);
                return json{{"videoActive", active},
                            {"videoShowing", active || (!preview.empty() && shows_in(preview, source))}};
            }
            // The same picture for each source; the size and format in the request are not read.
            return json{{"imageData", "data:image/png;base64," + std::string(kTinyPngBase64)}};
        }
        return Failure{204, "Your request type is not valid."};
    }
};

namespace {

// Takes a finished outcome that holds its own copies, so it can run without mu.
void send_answer(WsPeerSession& session, const std::string& type, const std::string& id,
                 const std::variant<json, Failure>& outcome) {
    json d = {{"requestType", type}, {"requestId", id}};
    if (const json* data = std::get_if<json>(&outcome)) {
        d["requestStatus"] = {{"result", true}, {"code", 100}};
        // Requests that only change something return a null json, and their answer has no
        // responseData at all instead of a null one.
        if (!data->is_null()) d["responseData"] = *data;
    } else {
        const Failure& f = std::get<Failure>(outcome);
        d["requestStatus"] = {{"result", false}, {"code", f.code}};
        if (!f.comment.empty()) d["requestStatus"]["comment"] = f.comment;
    }
    session.send_text(json{{"op", 7}, {"d", d}}.dump());
}

// Runs one session from hello to its end. mu is taken in short steps and not held over a send, a
// sleep or a script's hook, so the test and other sessions can go on while this one waits.
void serve(FakeObs::World& world, WsPeerSession& session) {
    FakeObsOptions options;
    {
        std::lock_guard lock(world.mu);
        options = world.options;
    }
    // hello_text goes out as it is, in place of the whole hello. The password check below still
    // follows `options`, whatever that text announced.
    if (options.hello_text) {
        session.send_text(*options.hello_text);
    } else {
        json d = {{"rpcVersion", 1}};
        if (options.version) d["obsWebSocketVersion"] = *options.version;
        if (options.password) d["authentication"] = {{"challenge", options.challenge}, {"salt", options.salt}};
        session.send_text(json{{"op", 0}, {"d", d}}.dump());
    }
    // The first frame must be text and is taken as the identify; with another kind, or none, the
    // session ends unanswered.
    auto identify = session.read();
    if (!identify || identify->kind != WsPeerFrame::Kind::Text) return;
    // With exceptions off, malformed text gives a discarded value. That is no object, so `d`
    // becomes null and the session goes on to the password check.
    json message = json::parse(identify->data, nullptr, false);
    const json d = message.is_object() && message.contains("d") ? message["d"] : json();
    {
        // Recorded before the password check, so the identify of a refused client can be read too.
        std::lock_guard lock(world.mu);
        world.identify = d.dump();
    }
    if (options.password) {
        // Two rounds, as obs-websocket defines them: password then salt are hashed and encoded,
        // then that base64 text followed by the challenge goes through the same. The order of each
        // pair matters; swapped, the result differs and a correct client is refused.
        const std::string expected =
            digest_base64(digest_base64(*options.password + options.salt) + options.challenge);
        if (!d.is_object() || !d.contains("authentication") || d["authentication"] != expected) {
            session.close(4009, "Authentication failed.");
            return;
        }
    }
    session.send_text(options.identified_text.value_or(json{{"op", 2}, {"d", {{"negotiatedRpcVersion", 1}}}}.dump()));

    for (;;) {
        auto frame = session.read();
        if (!frame || frame->kind == WsPeerFrame::Kind::Close) return;
        if (frame->kind != WsPeerFrame::Kind::Text) continue;
        json request = json::parse(frame->data, nullptr, false);
        // A message that is not a request is skipped, with neither an answer nor a log entry. A
        // missing "d" is covered: the non-const operator[] inserts a null, which is no object.
        if (!request.is_object() || request.value("op", -1) != 6 || !request["d"].is_object()) continue;
        const json& rd = request["d"];
        const std::string type = rd.value("requestType", "");
        const std::string id = rd.value("requestId", "");
        // Null when the request has no requestData. It is logged as "null", and the argument
        // checks report the field they need as missing.
        const json data = rd.contains("requestData") ? rd["requestData"] : json();

        // The wait comes before the log entry, so a delayed request appears in requests() only
        // once its delay is over.
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(world.mu);
            delay = world.options.request_delay;
        }
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        // Copied out under the lock and run without it, so the test can replace the entry
        // meanwhile.
        std::optional<FakeObsScript> script;
        {
            std::lock_guard lock(world.mu);
            world.log.push_back(FakeObsRequest{type, id, data.dump()});
            // `when` runs with mu held, so it must not call FakeObs methods that lock, such as
            // requests(): std::mutex is not recursive and the session would block on itself.
            // `hook` runs later without the lock and may.
            if (auto it = world.scripts.find(id); it != world.scripts.end())
                if (!it->second.when || it->second.when(data.dump())) script = it->second;
        }
        if (script) {
            // The order is fixed: texts, binary frames, pings, then the hook, then the delay, and
            // only then what `end` says.
            for (const auto& text : script->texts_before) session.send_text(text);
            for (const auto& bytes : script->binaries_before) session.send_binary(bytes);
            for (const auto& payload : script->pings_before) session.send_ping(payload);
            if (script->hook) script->hook();
            if (script->delay.count() > 0) std::this_thread::sleep_for(script->delay);
            switch (script->end) {
            case FakeObsScript::End::Answer:
                break;
            case FakeObsScript::End::Silence:
                // Continues the for loop, not the switch: the request stays unanswered and the
                // session reads the next one.
                continue;
            case FakeObsScript::End::Close:
                session.close(1001, "Going away.");
                return;
            case FakeObsScript::End::Drop:
                session.drop();
                return;
            }
            // Without an answer of its own the script falls through to World::handle, so it can
            // put frames, a hook or a delay before a normal reply.
            if (script->answer) {
                // The text becomes the whole "d", so it must carry its own requestId and
                // requestStatus. The model is not touched, and text that is not JSON throws here.
                json answer = json::parse(*script->answer);
                session.send_text(json{{"op", 7}, {"d", answer}}.dump());
                continue;
            }
        }
        // Computed under the lock and sent after it is released.
        std::variant<json, Failure> outcome;
        {
            std::lock_guard lock(world.mu);
            outcome = world.handle(type, data);
        }
        send_answer(session, type, id, outcome);
    }
}

}  // namespace

// The World is filled without a lock, which is fine only because the peer, and with it any
// session, starts last. The scene made here matches World's default program scene.
FakeObs::FakeObs(FakeObsOptions options) : world_(std::make_shared<World>()) {
    world_->options = std::move(options);
    world_->scenes.push_back(World::Scene{"Scene", false, {}});
    // The callback holds this pointer and not `this`, so the World lives as long as a session can
    // still use it.
    std::shared_ptr<World> world = world_;
    peer_ = std::make_unique<WsPeer>([world](WsPeerSession& session) { serve(*world, session); });
}

// Ends the peer before the other members go.
FakeObs::~FakeObs() { peer_.reset(); }

std::uint16_t FakeObs::port() const { return peer_->port(); }

// Unlike CreateScene this does not check the name. With a repeated one, lookups find the scene
// added first.
void FakeObs::add_scene(std::string_view name) {
    std::lock_guard lock(world_->mu);
    world_->scenes.push_back(World::Scene{std::string(name), false, {}});
}

// The group exists but is shown nowhere until add_item puts it in a scene.
void FakeObs::add_group(std::string_view name) {
    std::lock_guard lock(world_->mu);
    world_->scenes.push_back(World::Scene{std::string(name), true, {}});
}

// An empty `scene` makes a held input with no item and returns 0. Otherwise `scene` must name a
// scene or group already added, since the result of the lookup is dereferenced as it is.
// `settings_json` must be valid JSON, or parse throws before the input is added.
std::int64_t FakeObs::add_input(std::string_view name, std::string_view kind, std::string_view scene,
                                std::string_view settings_json) {
    std::lock_guard lock(world_->mu);
    world_->inputs.push_back(
        World::Input{std::string(name), std::string(kind), json::parse(settings_json), scene.empty()});
    if (scene.empty()) return 0;
    return world_->add_item(*world_->scene(scene), name);
}

// `scene` must exist already, as for add_input. `source` may name an input, a group or another
// scene.
std::int64_t FakeObs::add_item(std::string_view scene, std::string_view source) {
    std::lock_guard lock(world_->mu);
    return world_->add_item(*world_->scene(scene), source);
}

// Sets the name only and does not look it up, unlike the SetCurrentProgramScene request.
void FakeObs::set_program_scene(std::string_view name) {
    std::lock_guard lock(world_->mu);
    world_->program = std::string(name);
}

// Takes effect in open sessions too, from the next request whose delay has not been read yet.
void FakeObs::set_request_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(world_->mu);
    world_->options.request_delay = delay;
}

// An empty name leaves studio mode: GetCurrentPreviewScene then fails with 506.
void FakeObs::set_preview_scene(std::string_view name) {
    std::lock_guard lock(world_->mu);
    world_->preview = std::string(name);
}

// Only the scene and its items go. Inputs it showed stay, as drop_if_unused is not called, and
// program and preview keep their names.
void FakeObs::remove_scene(std::string_view name) {
    std::lock_guard lock(world_->mu);
    std::erase_if(world_->scenes, [&](const World::Scene& s) { return s.name == name; });
}

void FakeObs::set_item(std::string_view scene, std::int64_t item_id, bool enabled, std::string_view transform_json) {
    // Parsed before the lock and before any change, so malformed JSON throws with the item
    // untouched. "{}" changes only `enabled`.
    const json transform = json::parse(transform_json);
    std::lock_guard lock(world_->mu);
    World::Scene* s = world_->scene(scene);
    if (!s) throw std::invalid_argument("FakeObs::set_item: no scene " + std::string(scene));
    for (World::Item& item : s->items) {
        if (item.id != item_id) continue;
        item.enabled = enabled;
        for (const auto& [key, value] : transform.items()) item.transform[key] = value;
    }
}

// GetVideoSettings reports this size as both base and output, so there is no scaling between them.
void FakeObs::set_canvas(std::uint32_t width, std::uint32_t height) {
    std::lock_guard lock(world_->mu);
    world_->width = width;
    world_->height = height;
}

// If the text is not JSON, parse throws before the assignment and the old list stays.
void FakeObs::set_device_items(std::string_view items_json) {
    std::lock_guard lock(world_->mu);
    world_->device_items = json::parse(items_json);
}

// Replaces an earlier script for the same id. It has to be in place before the request is looked
// up, which is after request_delay.
void FakeObs::script(std::string_view request_id, FakeObsScript script) {
    std::lock_guard lock(world_->mu);
    world_->scripts[std::string(request_id)] = std::move(script);
}

// Returns a copy, so the test can go through it while sessions keep adding to the log.
std::vector<FakeObsRequest> FakeObs::requests() const {
    std::lock_guard lock(world_->mu);
    return world_->log;
}

// Takes no lock itself: requests() does, and locking mu in both would block forever.
std::vector<std::string> FakeObs::request_ids() const {
    std::vector<std::string> ids;
    for (const auto& r : requests()) ids.push_back(r.id);
    return ids;
}

std::string FakeObs::identify() const {
    std::lock_guard lock(world_->mu);
    return world_->identify;
}

// Frames come from the peer and not from the World, so mu plays no part here.
std::vector<WsPeerFrame> FakeObs::frames() const { return peer_->frames(); }

std::vector<WsPeerFrame> FakeObs::close_frames() const {
    std::vector<WsPeerFrame> out;
    for (auto& f : frames())
        if (f.kind == WsPeerFrame::Kind::Close) out.push_back(f);
    return out;
}

std::size_t FakeObs::connections() const { return peer_->accepted(); }

bool FakeObs::wait_for_ended(std::size_t n) const { return peer_->wait_for_ended(n); }

// One string for a test to compare before and after. nlohmann sorts object keys, so inputs and
// scenes come in name order whatever order they were made in, while items keep their scene order.
// Canvas, preview, groups' flag and `held` are left out, so a change in those does not show.
std::string FakeObs::state() const {
    std::lock_guard lock(world_->mu);
    json inputs = json::object();
    for (const auto& i : world_->inputs) inputs[i.name] = {{"kind", i.kind}, {"settings", i.settings}};
    json scenes = json::object();
    for (const auto& s : world_->scenes) {
        json items = json::array();
        for (const auto& item : s.items)
            items.push_back(
                {{"id", item.id}, {"source", item.source}, {"enabled", item.enabled}, {"transform", item.transform}});
        scenes[s.name] = items;
    }
    return json{{"inputs", inputs}, {"scenes", scenes}, {"program", world_->program}}.dump();
}

// "null" stands for an unknown input; one without settings gives "{}".
std::string FakeObs::input_settings(std::string_view name) const {
    std::lock_guard lock(world_->mu);
    const World::Input* i = world_->input(name);
    return i ? i->settings.dump() : "null";
}

}  // namespace qivo::testing
