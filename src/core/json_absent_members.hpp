#pragma once
// The members a record's JSON value leaves out, at any depth, found from the
// record's declaration (core/json_record.hpp): what a save that must take a
// whole record refuses.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json_record.hpp"

namespace qivo {

// A member a record value leaves out: `part` is where the record lies in
// the value looked at ("" for that value itself, else ".betting",
// ".tickets.raffle"...), `key` the member's key.
struct AbsentMember {
    std::string part;
    std::string_view key;
};

// What absent_record_members gives back: the first `kept` members left out,
// in document order, and how many more there were.
struct AbsentMembers {
    static constexpr std::size_t kept = 64;
    std::vector<AbsentMember> members;
    std::size_t more = 0;
    bool empty() const { return members.empty(); }
};

namespace detail {

inline void note_absent(AbsentMembers& out, const std::string& part, std::string_view key) {
    if (out.members.size() < AbsentMembers::kept)
        out.members.push_back({part, key});
    else
        ++out.more;
}

// Notes the members the value `v` of type T leaves out, T being a record or
// an optional record (anything else holds no parts). `part` is where `v`
// lies.
template <class T>
void collect_absent(JsonView v, std::string& part, AbsentMembers& out) {
    if constexpr (JsonRecord<T>) {
        if (!v.is_object() && !v.is_array()) return;  // the reader refuses it
        const std::size_t len = v.is_array() ? v.size() : 0;
        const auto member = [&](const auto& f, std::size_t i) -> std::optional<JsonView> {
            if (v.is_object()) return v.find(f.key);
            if (i < len) return v.element(i);
            return std::nullopt;
        };
        // The record's own members first, then what lies inside those given.
        for_each_field(record_decl_v<T>, [&](const auto& f, std::size_t i) {
            if (!f.omit_if_none && !member(f, i)) note_absent(out, part, f.key);
        });
        for_each_field(record_decl_v<T>, [&](const auto& f, std::size_t i) {
            using M = typename std::remove_cvref_t<decltype(f)>::member_type;
            const std::optional<JsonView> value = member(f, i);
            if (!value) return;
            const std::size_t at = part.size();
            part += '.';
            part += f.key;
            collect_absent<M>(*value, part, out);
            part.resize(at);
        });
    } else if constexpr (is_optional<T>::value) {
        if (!v.is_null()) collect_absent<typename T::value_type>(v, part, out);
    }
}

}  // namespace detail

// The members of record R that `v` leaves out, at any depth of its parts:
// R's own keys that it does not name (in array form, the fields past its
// end), in declaration order, then, member by member, those of each part
// it holds (a record member, or an optional one that is not null), and so
// on down. Entries of lists and maps are not parts: a new entry is the
// caller's own to make and takes the absent values of what it leaves out.
// Fields written only when they hold something (omitted_if_none) never
// count; a value of another type than its field's leaves none out (its
// reader refuses it).
template <JsonRecord R>
AbsentMembers absent_record_members(JsonView v) {
    AbsentMembers out;
    std::string part;
    detail::collect_absent<R>(v, part, out);
    return out;
}

}  // namespace qivo
