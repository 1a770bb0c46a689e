#pragma once
// The reader of Valve's text KeyValues files (libraryfolders.vdf, app
// manifests, loginusers.vdf, cs2_video.txt ...), used by the whole program.
//
// What it accepts:
// - valid UTF-8 text; keys and values are double-quoted strings; a block is a
//   key followed by its children in braces, nested to any depth;
// - inside quoted strings the escapes \\ \" \n \r \t; any other backslash
//   sequence fails the parse;
// - one outermost key with a block, white space around it and nothing else.
//
// Records are read from a parsed block through `Fields`: a record names the
// keys it reads (matched exactly, case-sensitively) and every other key is
// skipped; a named key given twice, a required key missing, or a block where
// a text is expected (or the reverse) fails the whole read. A block read as
// a map keeps every key; a key repeated in a map keeps its last value.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace qivo::game::vdf {

namespace detail {
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;
struct Item {
    std::string key;
    std::string text;  // the value of a text entry
    bool block = false;
    std::uint32_t first_child = kNone;
    std::uint32_t next_sibling = kNone;
};
}  // namespace detail

class Children;

// One key of a parsed file with its value (a text or a block). A view into
// its Document, valid while the Document lives.
class Node {
public:
    Node(const detail::Item* items, std::uint32_t index) : items_(items), index_(index) {}
    std::string_view key() const { return items_[index_].key; }
    bool is_block() const { return items_[index_].block; }
    // The value of a text entry; empty for a block.
    const std::string& text() const { return items_[index_].text; }
    // The entries of a block in file order, repeats included; none for a text.
    Children children() const;

private:
    const detail::Item* items_;
    std::uint32_t index_;
};

class Children {
public:
    class iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const detail::Item* items, std::uint32_t index) : items_(items), index_(index) {}
        Node operator*() const { return Node(items_, index_); }
        iterator& operator++() {
            index_ = items_[index_].next_sibling;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& other) const { return index_ == other.index_; }

    private:
        const detail::Item* items_ = nullptr;
        std::uint32_t index_ = detail::kNone;
    };

    Children(const detail::Item* items, std::uint32_t first) : items_(items), first_(first) {}
    iterator begin() const { return iterator(items_, first_); }
    iterator end() const { return iterator(items_, detail::kNone); }
    bool empty() const { return first_ == detail::kNone; }

private:
    const detail::Item* items_;
    std::uint32_t first_;
};

inline Children Node::children() const { return Children(items_, items_[index_].first_child); }

// A parsed file. Its nodes live in one flat table, so neither parsing nor
// freeing recurses, however deep the nesting.
class Document {
public:
    // The outermost key (its name is not used by readers) with its block.
    Node root() const { return Node(items_.data(), 0); }

private:
    friend Result<Document> parse(std::string_view text);
    std::vector<detail::Item> items_;
};

// Parses a whole file's text. The failure text names the line.
Result<Document> parse(std::string_view text);

// The keys a record reads from one block.
class Fields {
public:
    // Picks the keys in `names` out of `block`; other keys are skipped. A
    // named key given twice fails with "duplicate field `k`".
    static Result<Fields> pick(Node block, std::initializer_list<std::string_view> names);

    // A required text: missing fails with "missing field `k`", a block in its
    // place with "invalid type: block, expected a text for `k`".
    Result<std::string> text(std::string_view name) const;
    // An optional text: absent gives nothing.
    Result<std::optional<std::string>> optional_text(std::string_view name) const;
    // An optional block: absent gives nothing, a text in its place fails.
    Result<std::optional<Node>> optional_block(std::string_view name) const;

private:
    std::optional<Node> find(std::string_view name) const;
    std::vector<Node> found_;
};

// A block read as a map from its keys (byte order) to the values that
// `read_value(Node)` gives (a Result); the first failing value fails the map.
template <class F>
auto read_map(Node block, F read_value)
    -> Result<std::map<std::string, typename std::invoke_result_t<F&, Node>::value_type>> {
    using T = typename std::invoke_result_t<F&, Node>::value_type;
    if (!block.is_block()) return fail("invalid type: text, expected a block");
    std::map<std::string, T> out;
    for (Node child : block.children()) {
        auto value = read_value(child);
        if (!value) return fail(std::move(value.error()));
        out.insert_or_assign(std::string(child.key()), std::move(*value));
    }
    return out;
}

// A block of key and text pairs read as a map; a nested block fails.
Result<std::map<std::string, std::string>> read_text_map(Node block);

}  // namespace qivo::game::vdf
