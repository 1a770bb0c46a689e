#include "lens/lens_page.hpp"

#include <array>

#include "core/json_parse.hpp"
#include "core/json_read.hpp"
#include "game/http_router.hpp"

namespace qivo::lens {

namespace {

constexpr std::array<std::string_view, 7> kTags = {"status", "catalog", "applied", "consent",
                                                   "latency", "cameras", "ping"};

// The payload of the variant at `index` of PageMsg.
template <std::size_t I = 0>
Result<PageMsg> read_payload(std::size_t index, JsonView payload) {
    if constexpr (I + 1 < std::variant_size_v<PageMsg>) {
        if (index != I) return read_payload<I + 1>(index, payload);
        using R = std::variant_alternative_t<I, PageMsg>;
        auto read = read_json<R>(payload);
        if (!read) return fail(std::move(read.error()));
        return PageMsg(std::in_place_index<I>, std::move(*read));
    } else {
        return PageMsg(std::in_place_index<I>);  // ping: nothing to read
    }
}

Result<std::size_t> tag_index(JsonView tag) {
    if (tag.kind() != JsonKind::string) return fail(invalid_type(tag, "variant identifier"));
    for (std::size_t i = 0; i < kTags.size(); ++i)
        if (kTags[i] == tag.as_string()) return i;
    return fail(unknown_variant(tag.as_string(), kTags));
}

}  // namespace

Result<PageMsg> parse_page_msg(std::string_view text) {
    auto parsed = parse_json_node(text);
    if (!parsed) return fail(std::move(parsed.error()));
    const JsonNode& root = *parsed;
    constexpr std::size_t kPing = kTags.size() - 1;

    if (root.kind == JsonKind::array) {
        // [tag] for a ping, [tag, payload] otherwise.
        if (root.items.empty()) return fail(invalid_length(0, "tuple struct PageMsg with 2 elements"));
        auto tag = tag_index(root.items[0]);
        if (!tag) return fail(std::move(tag.error()));
        if (*tag == kPing) {
            if (root.items.size() > 2) return fail(invalid_length(root.items.size(), "fewer elements in array"));
            return PageMsg(PagePing{});
        }
        if (root.items.size() != 2) return fail(invalid_length(root.items.size(), "tuple struct PageMsg with 2 elements"));
        return read_payload(*tag, root.items[1]);
    }
    if (root.kind != JsonKind::object) return fail(invalid_type(root, "internally tagged enum PageMsg"));

    const JsonNode* tag_node = nullptr;
    const JsonNode* payload = nullptr;
    bool payload_repeated = false;
    for (std::size_t i = 0; i < root.keys.size(); ++i) {
        if (root.keys[i] == "t") {
            if (tag_node) return fail(duplicate_field("t"));
            tag_node = &root.items[i];
        } else if (root.keys[i] == "payload") {
            payload_repeated = payload_repeated || payload != nullptr;
            payload = &root.items[i];
        }
    }
    if (!tag_node) return fail(missing_field("t"));
    auto tag = tag_index(*tag_node);
    if (!tag) return fail(std::move(tag.error()));
    if (*tag == kPing) return PageMsg(PagePing{});
    if (payload_repeated) return fail(duplicate_field("payload"));
    if (!payload) return fail(missing_field("payload"));
    return read_payload(*tag, *payload);
}

Result<LensWsQuery> read_lens_ws_query(std::string_view target) {
    auto fields = game::read_query_fields(target, {"token", "preview", "vcam", "relay", "view", "popout", "page"});
    if (!fields) return fail(std::move(fields.error()));
    auto take = [&](const char* key) {
        auto it = fields->find(key);
        return it == fields->end() ? std::string() : std::move(it->second);
    };
    LensWsQuery q;
    q.token = take("token");
    q.preview = take("preview");
    q.vcam = take("vcam");
    q.relay = take("relay");
    q.view = take("view");
    q.popout = take("popout");
    q.page = take("page");
    return q;
}

}  // namespace qivo::lens
