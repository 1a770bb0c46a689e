#pragma once
// Checks shared by the tests of JSON records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json_record.hpp"

namespace qivo::testing {

// The text form of a T read from JSON text, or the failure text.
template <class T>
std::string record_outcome(std::string_view text) {
    auto r = read_json<T>(JsonView(json::parse(text)));
    return r ? write_json_text(*r) : r.error();
}

// A default T changed by `change` (for records whose designated
// initializers would have to name every member).
template <class T, class F>
T changed(F change) {
    T value{};
    change(value);
    return value;
}

// Both written forms of `value` read back as `value`.
template <class T>
void expect_both_forms_read_back(const T& value) {
    auto from_value = read_json<T>(JsonView(to_json_value(value)));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, value);
    auto from_text = read_json_text<T>(write_json_text(value));
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, value);
}

}  // namespace qivo::testing
