/*
 * Each table row pairs a JSON value with the exact bytes that framed_json must return for it. One
 * parameterized test runs over the rows, so a new case needs only a new row.
 */
#include "app/output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

using nlohmann::json;

struct FramingCase {
  // Becomes part of the gtest test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  json value;
  std::string text;
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the struct's
// contents.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

// Builds a JSON string value from raw bytes, bypassing nlohmann's own UTF-8 checks.
json raw_string(std::string bytes) { return json(std::move(bytes)); }

// Invalid UTF-8 becomes U+FFFD: the cut-off sequence E2 82 gives one, C0 80 gives two. Literals
// are split after hex escapes because a following "b" or "c" would be read as another hex digit.
// The explicit length 4 keeps the leading NUL, which would otherwise end the string.
const FramingCase kCases[] = {
    {"null", nullptr, "null"},
    {"booleans", json::array({true, false}), "[true,false]"},
    {"unsigned", json(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
    {"negative", json(-42), "-42"},
    {"empty_containers", json{{"a", json::array()}, {"b", json::object()}}, R"({"a":[],"b":{}})"},
    {"quote_and_backslash", raw_string("say \"hi\" \\ bye"), R"("say \"hi\" \\ bye")"},
    {"named_controls", raw_string("\b\t\n\f\r"), R"("\b\t\n\f\r")"},
    {"other_controls_lower_hex", raw_string(std::string("\x00\x01\x1f\x0b", 4)),
     R"("\u0000\u0001\u001f\u000b")"},
    {"slash_and_del_unescaped", raw_string("a/b\x7f"), "\"a/b\x7f\""},
    {"non_ascii_as_utf8", raw_string("Prüfung – € 😀"), "\"Prüfung – € 😀\""},
    {"invalid_utf8_replaced",
     raw_string("a\xff"
                "b\xe2\x82"
                "c\xc0\x80"),
     "\"a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"
     "c\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"keys_in_byte_order",
     json{{"ruleSets", 1}, {"ruleSet", 2}, {"b", 3}, {"Z", 4}, {"\xC3\xA4", 5}, {"z", 6}, {"_", 7}},
     "{\"Z\":4,\"_\":7,\"b\":3,\"ruleSet\":2,\"ruleSets\":1,\"z\":6,\"\xC3\xA4\":5}"},
    {"core_before_error", json{{"error", "x"}, {"core", "v1.0.4"}},
     R"({"core":"v1.0.4","error":"x"})"},
    {"nested_sorted",
     json{{"outer", {{"y", nullptr}, {"x", json::array({json{{"b", 1}, {"a", 2}}})}}}},
     R"({"outer":{"x":[{"a":2,"b":1}],"y":null}})"},
    {"invalid_key_repaired_and_sorted", json{{"\xff", 1}, {"\xEF\xBF\xBC", 2}},
     "{\"\xEF\xBF\xBC\":2,\"\xEF\xBF\xBD\":1}"},
};

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, WritesCompactSortedEscapedUtf8) {
  // Compares strings, not parsed JSON, so key order, spacing and escape style count.
  EXPECT_EQ(fakturo::framed_json(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Framing, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
