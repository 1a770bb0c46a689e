#include "core/marked_line_tail.hpp"

#include "core/text.hpp"

namespace qivo {

void MarkedLineTail::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, nl);
        if (!overlong_) {
            if (partial_.size() + piece.size() > max_line_) {
                overlong_ = true;
                partial_.clear();
                partial_.shrink_to_fit();
            } else {
                partial_.append(piece);
            }
        }
        if (nl == std::string_view::npos) return;
        end_line();
        bytes.remove_prefix(nl + 1);
    }
}

void MarkedLineTail::end_line() {
    if (!overlong_ && trim_ws(partial_).starts_with(marker_)) marked_.swap(partial_);
    partial_.clear();
    overlong_ = false;
}

std::string MarkedLineTail::text() const {
    std::string out;
    if (!marked_.empty()) {
        out = marked_;
        out += '\n';
    }
    if (!overlong_) out += partial_;
    return out;
}

}  // namespace qivo
