#include "streaming/config/rule_conditions.hpp"

#include <charconv>
#include <cmath>
#include <tuple>
#include <type_traits>

#include "core/text.hpp"
#include "streaming/config/template_render.hpp"

namespace qivo::streaming::config {

std::optional<double> numeric_var_lookup(const game::EventContext& context, std::string_view name) {
    std::optional<double> out;
    const auto visit = [&](const auto& field) {
        if (field.key != name) return false;
        using M = typename std::remove_cvref_t<decltype(field)>::member_type;
        if constexpr (std::is_arithmetic_v<typename M::value_type>) {
            if (const auto& value = context.*(field.member)) out = static_cast<double>(*value);
        }
        return true;
    };
    std::apply([&](const auto&... fields) { (void)(visit(fields) || ...); },
               record_decl_v<game::EventContext>.fields);
    return out;
}

std::optional<double> parse_condition_number(std::string_view text) {
    // from_chars takes a "-" but no "+"; one "+" goes before the digits.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // A result out of range is no number either; "nan(...)" is refused.
    if (ec != std::errc() || ptr != end || text.find('(') != std::string_view::npos) return std::nullopt;
    return value;
}

bool eval_rule_condition(const RuleCondition& condition, const game::EventContext& context) {
    const std::string_view field = trim_ws(condition.field);
    const std::string_view value = trim_ws(condition.value);
    const std::optional<double> number = numeric_var_lookup(context, field);
    if (number) {
        if (const std::optional<double> wanted = parse_condition_number(value)) {
            const double a = *number;
            const double b = *wanted;
            if (std::isnan(a) || std::isnan(b)) return false;
            switch (condition.op) {
                case CondOp::gt: return a > b;
                case CondOp::gte: return a >= b;
                case CondOp::lt: return a < b;
                case CondOp::lte: return a <= b;
                case CondOp::eq: return std::fabs(a - b) < kConditionTolerance;
                case CondOp::neq: return std::fabs(a - b) >= kConditionTolerance;
            }
            return false;
        }
    }
    // The text form is only needed when the numbers do not decide.
    const std::optional<std::string> text = template_var_lookup(context, field);
    if (!text) return false;
    switch (condition.op) {
        case CondOp::eq: return *text == value;
        case CondOp::neq: return *text != value;
        default: return false;
    }
}

}  // namespace qivo::streaming::config
