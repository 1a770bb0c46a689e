#include "game/gsi_merge.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qivo::game {

namespace {

using nlohmann::json;

bool never_stored(std::string_view key) { return key == "auth" || key == "added" || key == "previously"; }

bool replaced_whole(std::string_view key) { return key == "weapons" || key == "round_wins"; }

// The blocks of the state that the hooks read.
constexpr const char* kHookBlocks[] = {"map", "player", "provider", "round"};
bool is_hook_block(std::string_view key) {
    return std::find(std::begin(kHookBlocks), std::end(kHookBlocks), key) != std::end(kHookBlocks);
}

// One member of a post's object and the stored value it lands in.
struct Landing {
    std::size_t source;  // index in the post; kNone when a later member of the same name wins
    json* slot;
};
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

enum class Fill {
    merge,    // members the post does not name stay
    replace,  // the object becomes the post's, member for member
};

// Whether the first and the last `sizeof(Word)` bytes of `a` and `b` (of
// size `n`, at least one word and at most two) are the same: all their bytes.
template <class Word>
bool same_ends(const char* a, const char* b, std::size_t n) {
    Word a0, a1, b0, b1;
    std::memcpy(&a0, a, sizeof(Word));
    std::memcpy(&b0, b, sizeof(Word));
    std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Whether a stored member's name is `key`: the length first, then the bytes
// in at most two word loads for names of up to 16 bytes (most of the game's),
// without a call.
bool same_name(const std::string& name, std::string_view key) {
    const std::size_t n = key.size();
    if (name.size() != n) return false;
    const char* a = name.data();
    const char* b = key.data();
    if (n >= 8 && n <= 16) return same_ends<std::uint64_t>(a, b, n);
    if (n >= 4 && n < 8) return same_ends<std::uint32_t>(a, b, n);
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    return std::memcmp(a, b, n) == 0;
}

// Objects of up to this many members are searched by name in a list of their
// members rather than through the map's ordering, whose every step is a
// comparison call: a post names the members it names last time, mostly in
// the same order.
constexpr std::size_t kScanned = 32;

class FlatMerge {
public:
    explicit FlatMerge(const FlatJson& doc) : doc_(doc) {
        landings_.reserve(64);
        members_.reserve(64);
    }

    // Makes `slot` the value at `index`, bookkeeping left out at any depth,
    // writing over what `slot` holds where its shape allows.
    void assign(json& slot, std::size_t index) {
        const FlatJsonValue& v = doc_.at(index);
        switch (v.kind) {
            case JsonKind::null: slot = nullptr; return;
            case JsonKind::boolean: slot = v.boolean; return;
            case JsonKind::integer: slot = v.integer; return;
            case JsonKind::unsigned_integer: slot = v.unsigned_integer; return;
            case JsonKind::floating: slot = v.number; return;
            case JsonKind::string:
                if (slot.is_string())
                    slot.get_ref<std::string&>().assign(v.text);
                else
                    slot = std::string(v.text);
                return;
            case JsonKind::array: {
                if (!slot.is_array()) slot = json::array();
                auto& items = slot.get_ref<json::array_t&>();
                std::size_t count = 0;
                doc_.for_each_child(index, [&](std::size_t) { ++count; });
                items.resize(count);
                std::size_t k = 0;
                doc_.for_each_child(index, [&](std::size_t i) { assign(items[k++], i); });
                return;
            }
            case JsonKind::object:
                if (!slot.is_object()) slot = json::object();
                fill(slot.get_ref<json::object_t&>(), index, Fill::replace, {});
                return;
        }
    }

    // Writes the members of the object at `index` into `into`, leaving out
    // the bookkeeping members and the member `left_out` (when not empty).
    void fill(json::object_t& into, std::size_t index, Fill mode, std::string_view left_out) {
        const std::size_t base = landings_.size();
        const std::size_t listed = members_.size();
        const bool scanned = into.size() <= kScanned;
        if (scanned)
            for (auto& member : into) members_.push_back(&member);
        // Where the search for the next name starts: after the last found.
        std::size_t next = listed;
        doc_.for_each_child(index, [&](std::size_t i) {
            const std::string_view key = doc_.at(i).key;
            if (never_stored(key) || (!left_out.empty() && key == left_out)) return;
            json* slot = nullptr;
            const std::size_t count = members_.size() - listed;
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t at = next + k < members_.size() ? next + k : next + k - count;
                if (same_name(members_[at]->first, key)) {
                    slot = &members_[at]->second;
                    next = at + 1 < members_.size() ? at + 1 : listed;
                    break;
                }
            }
            if (!slot) {
                auto it = into.lower_bound(key);
                if (it == into.end() || it->first != key)
                    it = into.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(key),
                                           std::forward_as_tuple());
                slot = &it->second;
                // A member added here is found by a later repeat of its name.
                if (scanned && members_.size() - listed < kScanned) members_.push_back(&*it);
            }
            landings_.push_back({i, slot});
        });
        members_.resize(listed);
        const std::size_t kept = drop_repeats(base);
        if (mode == Fill::replace && kept != into.size()) erase_others(into, base);
        for (std::size_t n = base; n < landings_.size(); ++n) {
            const Landing landing = landings_[n];  // a copy: the calls below grow the list
            if (landing.source == kNone) continue;
            json& slot = *landing.slot;
            const FlatJsonValue& v = doc_.at(landing.source);
            if (mode == Fill::merge && !replaced_whole(v.key) && slot.is_object() && v.kind == JsonKind::object)
                fill(slot.get_ref<json::object_t&>(), landing.source, Fill::merge, {});
            else
                assign(slot, landing.source);
        }
        landings_.resize(base);
    }

private:
    // Of members that land in the same slot (a name repeated in one object)
    // the last counts, as when the text is read into a value. Returns the
    // number of slots written.
    std::size_t drop_repeats(std::size_t base) {
        const std::size_t end = landings_.size();
        std::size_t kept = end - base;
        if (kept <= 32) {
            // A slot is compared with the earlier ones only when a bit of
            // its address was seen before; repeats are rare.
            std::uint64_t seen = 0;
            for (std::size_t b = base; b < end; ++b) {
                const auto bits = reinterpret_cast<std::uintptr_t>(landings_[b].slot);
                const std::uint64_t bit = std::uint64_t{1} << ((bits >> 4 ^ bits >> 10) & 63);
                if (seen & bit) {
                    for (std::size_t a = base; a < b; ++a)
                        if (landings_[a].source != kNone && landings_[a].slot == landings_[b].slot) {
                            landings_[a].source = kNone;
                            --kept;
                            break;
                        }
                }
                seen |= bit;
            }
            return kept;
        }
        std::vector<std::pair<json*, std::size_t>> order;
        order.reserve(kept);
        for (std::size_t a = base; a < end; ++a) order.emplace_back(landings_[a].slot, a);
        std::sort(order.begin(), order.end());
        for (std::size_t k = 0; k + 1 < order.size(); ++k)
            if (order[k].first == order[k + 1].first) {
                landings_[order[k].second].source = kNone;
                --kept;
            }
        return kept;
    }

    // Removes the members of `into` that no member of the post lands in.
    void erase_others(json::object_t& into, std::size_t base) {
        std::vector<const json*> written;
        for (std::size_t n = base; n < landings_.size(); ++n)
            if (landings_[n].source != kNone) written.push_back(landings_[n].slot);
        std::sort(written.begin(), written.end());
        for (auto it = into.begin(); it != into.end();) {
            if (std::binary_search(written.begin(), written.end(), &it->second))
                ++it;
            else
                it = into.erase(it);
        }
    }

    const FlatJson& doc_;
    std::vector<Landing> landings_;
    // The members of the objects being filled, for the search by name.
    std::vector<json::object_t::value_type*> members_;
};

}  // namespace

void merge_json_deep(nlohmann::json& target, const FlatJson& source, std::string_view left_out) {
    if (source.values().empty()) return;
    FlatMerge merge(source);
    if (source.at(0).kind != JsonKind::object) {
        merge.assign(target, 0);
        return;
    }
    // An object post into a state that is not an object replaces it: the
    // same as merging into an empty object.
    if (!target.is_object()) target = json::object();
    merge.fill(target.get_ref<json::object_t&>(), 0, Fill::merge, left_out);
}

void merge_json_deep(nlohmann::json& target, const nlohmann::json& source) {
    const std::string text = source.dump(-1, ' ', false, json::error_handler_t::replace);
    if (auto flat = parse_json_flat(text)) merge_json_deep(target, *flat);
}

const nlohmann::json* json_at(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
    const nlohmann::json* at = &root;
    for (std::string_view key : path) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

std::int64_t json_int(const nlohmann::json* value) {
    if (!value) return 0;
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                       : static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return 0;
}

std::int64_t json_int_at(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
    return json_int(json_at(root, path));
}

std::optional<std::string> json_text(const nlohmann::json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get_ref<const std::string&>();
}

std::optional<std::string> json_text_at(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
    return json_text(json_at(root, path));
}

GsiSnapshot gsi_snapshot(const nlohmann::json& state) {
    GsiSnapshot s;
    const nlohmann::json* round = json_at(state, {"round"});
    if (round) {
        s.round_phase = json_text_at(*round, {"phase"});
        s.bomb = json_text_at(*round, {"bomb"});
    }
    s.map_phase = json_text_at(state, {"map", "phase"});
    if (const nlohmann::json* pstate = json_at(state, {"player", "state"})) {
        s.round_kills = json_int_at(*pstate, {"round_kills"});
        s.round_killhs = json_int_at(*pstate, {"round_killhs"});
        s.health = json_int_at(*pstate, {"health"});
    }
    s.mvps = json_int_at(state, {"player", "match_stats", "mvps"});
    if (const nlohmann::json* weapon = active_weapon(state)) {
        s.weapon_name = json_text_at(*weapon, {"name"});
        s.weapon_type = json_text_at(*weapon, {"type"});
        s.weapon_state = json_text_at(*weapon, {"state"});
        s.ammo_clip = json_int_at(*weapon, {"ammo_clip"});
        s.ammo_clip_max = json_int_at(*weapon, {"ammo_clip_max"});
    }
    return s;
}

namespace {

// Makes `to` equal to `from`, writing over what `to` holds where its shape
// allows (objects of the same names, arrays of the same length, strings).
void copy_over(json& to, const json& from) {
    if (to.is_object() && from.is_object()) {
        auto& into = to.get_ref<json::object_t&>();
        const auto& source = from.get_ref<const json::object_t&>();
        if (into.size() == source.size() &&
            std::equal(into.begin(), into.end(), source.begin(),
                       [](const auto& a, const auto& b) { return a.first == b.first; })) {
            auto at = into.begin();
            for (const auto& member : source) copy_over((at++)->second, member.second);
            return;
        }
    } else if (to.is_array() && from.is_array() && to.size() == from.size()) {
        for (std::size_t i = 0; i < from.size(); ++i) copy_over(to[i], from[i]);
        return;
    } else if (to.is_string() && from.is_string()) {
        to.get_ref<std::string&>() = from.get_ref<const std::string&>();
        return;
    }
    to = from;
}

}  // namespace

void gsi_hook_view(const nlohmann::json& state, nlohmann::json& view) {
    if (!state.is_object()) {
        view = state;
        return;
    }
    if (!view.is_object()) view = json::object();
    auto& out = view.get_ref<json::object_t&>();
    for (auto it = out.begin(); it != out.end();)
        it = state.contains(it->first) && is_hook_block(it->first) ? std::next(it) : out.erase(it);
    for (const char* block : kHookBlocks)
        if (auto it = state.find(block); it != state.end()) copy_over(out[block], *it);
}

const nlohmann::json* active_weapon(const nlohmann::json& state) {
    const nlohmann::json* weapons = json_at(state, {"player", "weapons"});
    if (!weapons || !weapons->is_object()) return nullptr;
    for (const auto& weapon : *weapons) {
        if (!weapon.is_object()) continue;
        auto st = weapon.find("state");
        if (st == weapon.end() || !st->is_string()) continue;
        if (st->get_ref<const std::string&>() != "holstered") return &weapon;
    }
    return nullptr;
}

bool is_spectating(const FlatJson& body) {
    const auto provider = body.text_at({"provider", "steamid"});
    const auto player = body.text_at({"player", "steamid"});
    return provider && player && *provider != *player;
}

}  // namespace qivo::game
