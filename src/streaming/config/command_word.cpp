#include "streaming/config/command_word.hpp"

#include <algorithm>

#include "core/unicode.hpp"

namespace qivo::streaming::config {

std::string command_word_form(std::string_view name) {
    std::string word = to_lower_full(name);
    std::erase_if(word, [](char c) { return !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'); });
    return word;
}

}  // namespace qivo::streaming::config
