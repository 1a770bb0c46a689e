#include "game/vdf.hpp"

#include <fmt/format.h>

#include "game/text_file.hpp"

namespace qivo::game::vdf {

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<std::vector<detail::Item>> run() {
        skip_ws();
        if (at_end()) return error("empty input");
        if (peek() != '"') return error("expected a quoted key");
        auto key = read_string();
        if (!key) return fail(std::move(key.error()));
        skip_ws();
        if (at_end() || peek() != '{') return error("expected a block after the outermost key");
        ++pos_;
        items_.push_back(detail::Item{std::move(*key), {}, true});
        // Each open block with its last child so far, to link the next one.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> open{{0, detail::kNone}};
        while (!open.empty()) {
            skip_ws();
            if (at_end()) return error("unexpected end of input inside a block");
            const char c = peek();
            if (c == '}') {
                ++pos_;
                open.pop_back();
                continue;
            }
            if (c != '"') return error(fmt::format("unexpected character '{}'", c));
            auto child_key = read_string();
            if (!child_key) return fail(std::move(child_key.error()));
            skip_ws();
            if (at_end()) return error("unexpected end of input after a key");
            detail::Item item;
            item.key = std::move(*child_key);
            if (peek() == '"') {
                auto value = read_string();
                if (!value) return fail(std::move(value.error()));
                item.text = std::move(*value);
            } else if (peek() == '{') {
                ++pos_;
                item.block = true;
            } else {
                return error(fmt::format("unexpected character '{}' after a key", peek()));
            }
            if (items_.size() >= detail::kNone - 1) return error("too many entries");
            const auto index = static_cast<std::uint32_t>(items_.size());
            const bool is_block = item.block;
            items_.push_back(std::move(item));
            auto& [parent, last] = open.back();
            if (last == detail::kNone) items_[parent].first_child = index;
            else items_[last].next_sibling = index;
            last = index;
            if (is_block) open.emplace_back(index, detail::kNone);
        }
        skip_ws();
        if (!at_end()) return error("unexpected text after the outermost block");
        return std::move(items_);
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_ws() {
        while (!at_end()) {
            const char c = peek();
            if (c == '\n') ++line_;
            else if (c != ' ' && c != '\t' && c != '\r') return;
            ++pos_;
        }
    }

    std::unexpected<std::string> error(std::string_view what) const {
        return fail(fmt::format("line {}: {}", line_, what));
    }

    // A quoted string starting at the opening quote.
    Result<std::string> read_string() {
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            // Copy the run up to the next quote or backslash at once.
            const std::size_t stop = text_.find_first_of("\"\\", pos_);
            if (stop == std::string_view::npos) return error("unterminated quoted string");
            const std::string_view run = text_.substr(pos_, stop - pos_);
            for (char c : run)
                if (c == '\n') ++line_;
            out.append(run);
            pos_ = stop;
            if (text_[pos_] == '"') {
                ++pos_;
                return out;
            }
            if (pos_ + 1 >= text_.size()) return error("unterminated quoted string");
            switch (text_[pos_ + 1]) {
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                default: return error(fmt::format("unknown escape '\\{}'", text_[pos_ + 1]));
            }
            pos_ += 2;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::vector<detail::Item> items_;
};

}  // namespace

Result<Document> parse(std::string_view text) {
    if (!is_valid_utf8(text)) return fail("input is not valid UTF-8");
    auto items = Parser(text).run();
    if (!items) return fail(std::move(items.error()));
    Document doc;
    doc.items_ = std::move(*items);
    return doc;
}

Result<Fields> Fields::pick(Node block, std::initializer_list<std::string_view> names) {
    if (!block.is_block()) return fail("invalid type: text, expected a block");
    Fields fields;
    for (Node child : block.children()) {
        bool named = false;
        for (std::string_view name : names) named = named || child.key() == name;
        if (!named) continue;
        if (fields.find(child.key())) return fail(fmt::format("duplicate field `{}`", child.key()));
        fields.found_.push_back(child);
    }
    return fields;
}

std::optional<Node> Fields::find(std::string_view name) const {
    for (const Node& n : found_)
        if (n.key() == name) return n;
    return std::nullopt;
}

Result<std::string> Fields::text(std::string_view name) const {
    auto value = optional_text(name);
    if (!value) return fail(std::move(value.error()));
    if (!*value) return fail(fmt::format("missing field `{}`", name));
    return std::move(**value);
}

Result<std::optional<std::string>> Fields::optional_text(std::string_view name) const {
    auto node = find(name);
    if (!node) return std::optional<std::string>{};
    if (node->is_block()) return fail(fmt::format("invalid type: block, expected a text for `{}`", name));
    return std::optional<std::string>(node->text());
}

Result<std::optional<Node>> Fields::optional_block(std::string_view name) const {
    auto node = find(name);
    if (!node) return std::optional<Node>{};
    if (!node->is_block()) return fail(fmt::format("invalid type: text, expected a block for `{}`", name));
    return node;
}

Result<std::map<std::string, std::string>> read_text_map(Node block) {
    return read_map(block, [](Node value) -> Result<std::string> {
        if (value.is_block())
            return fail(fmt::format("invalid type: block, expected a text for `{}`", value.key()));
        return value.text();
    });
}

}  // namespace qivo::game::vdf
