#pragma once
// JSON text read into one flat list of values, for a reader that walks the
// text's values once and keeps none of them (the game link's posts, merged
// into the stored state). Nothing is allocated per value: strings and member
// names are views of the text, except those written with escapes, which are
// kept in the document. The text must outlive the document.
//
// The grammar, the nesting bound and the error messages are parse_json's
// (json_parse.hpp). Object members stay in text order and a repeated key stays
// repeated; `FlatJson::find` gives the last one, as parse_json keeps it.
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_view.hpp"
#include "core/result.hpp"

namespace qivo {

// One value of the text. A container's contents follow it: `end` is the
// index one past its last value (one past itself for a scalar), so that the
// next member of its parent is at `end`.
struct FlatJsonValue {
    JsonKind kind = JsonKind::null;
    std::uint32_t end = 0;
    std::string_view key;   // the member's name, for a member of an object
    std::string_view text;  // a string's value
    union {
        bool boolean;
        std::int64_t integer;
        std::uint64_t unsigned_integer;
        double number;
    };
    FlatJsonValue() : integer(0) {}
};

class FlatJson {
public:
    FlatJson() = default;
    // Moved, never copied: the views of escaped strings point into it.
    FlatJson(FlatJson&&) noexcept = default;
    FlatJson& operator=(FlatJson&&) noexcept = default;
    FlatJson(const FlatJson&) = delete;
    FlatJson& operator=(const FlatJson&) = delete;

    // The values in text order; the whole text's value is the first.
    const std::vector<FlatJsonValue>& values() const { return values_; }
    const FlatJsonValue& at(std::size_t index) const { return values_[index]; }

    // Visits the members of the object (or the elements of the array) at
    // `index`, in text order, by index.
    template <class Visit>
    void for_each_child(std::size_t index, Visit&& visit) const {
        const std::size_t end = values_[index].end;
        for (std::size_t i = index + 1; i < end; i = values_[i].end) visit(i);
    }

    // The index of member `key` of the object at `index` (its last one when
    // repeated); none for a non-object or a missing member.
    std::optional<std::size_t> find(std::size_t index, std::string_view key) const;
    // The same along a path of member names from the whole text's value.
    std::optional<std::size_t> find_path(std::initializer_list<std::string_view> path) const;
    // The string at a path; none for anything else.
    std::optional<std::string_view> text_at(std::initializer_list<std::string_view> path) const;

private:
    friend struct FlatJsonBuilder;
    std::vector<FlatJsonValue> values_;
    // Strings written with escapes, read out.
    std::forward_list<std::string> unescaped_;
};

Result<FlatJson> parse_json_flat(std::string_view text);

}  // namespace qivo
