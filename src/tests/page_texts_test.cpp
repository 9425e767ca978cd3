/*
 * Pins how parse_page_texts turns a JSON array of strings into page texts or an error. Accepted
 * inputs are compared with their decoded strings, refused ones with the complete message, position
 * included. A separate test covers the cap of 500 kept pages. Table rows carry a name that is
 * streamed into the assertions to identify the failing input.
 */
#include "app/page_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ValidCase {
  const char* name;
  std::string input;
  std::vector<std::string> pages;
};

TEST(PageTexts, AcceptsArraysOfStrings) {
  // The text with a NUL is given its length, 3, because construction from the bare literal would
  // stop after the a. The raw UTF-8 literals are split before the e, which the hex escape would
  // otherwise take in as another digit.
  const ValidCase cases[] = {
      {"empty", "[]", {}},
      {"white_space_around", " \t\r\n[ \n ]\r\n", {}},
      {"two_pages", R"(["Seite 1", "Seite 2"])", {"Seite 1", "Seite 2"}},
      {"escapes",
       R"(["\"\\\/\b\f\n\r\t\u00e4\ud83d\ude00"])",
       {"\"\\/\b\f\n\r\t\xC3\xA4\xF0\x9F\x98\x80"}},
      {"nul_escape", R"(["a\u0000b"])", {std::string("a\0b", 3)}},
      {"raw_utf8",
       "[\"Gr\xC3\xBC\xC3\x9F"
       "e\"]",
       {"Gr\xC3\xBC\xC3\x9F"
        "e"}},
      {"empty_strings", R"(["",""])", {"", ""}},
  };
  for (const auto& c : cases) {
    auto r = fakturo::parse_page_texts(c.input);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.pages) << c.name;
  }
}

TEST(PageTexts, KeepsTheFirst500ButChecksAll) {
  // The closing bracket is left off so that both inputs below can extend this prefix.
  std::string many = "[";
  for (int i = 0; i < 600; ++i) many += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
  auto r = fakturo::parse_page_texts(many + "]");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 500u);
  EXPECT_EQ(r->front(), "p0");
  EXPECT_EQ(r->back(), "p499");
  // The 7 is element 601, well past the kept 500, and still makes the whole input fail.
  EXPECT_FALSE(fakturo::parse_page_texts(many + ",7]"));
}

struct BadCase {
  const char* name;
  std::string input;
  const char* message;
};

TEST(PageTexts, RefusesEverythingElseWithPosition) {
  // Lines and columns count from 1, and columns count characters: in the last row two umlauts of
  // two bytes each put the 1 at column 8, where bytes would give 10. A lone surrogate is reported
  // just behind its four digits, at column 9.
  const BadCase cases[] = {
      {"empty_file", "", "unexpected end of input, expected '[' at line 1 column 1"},
      {"object", "{}", "expected '[' at line 1 column 1"},
      {"lone_string", R"("a")", "expected '[' at line 1 column 1"},
      {"byte_order_mark", "\xEF\xBB\xBF[]", "expected '[' at line 1 column 1"},
      {"unclosed", "[", "unexpected end of input, expected a string at line 1 column 2"},
      {"number", "[1]", "expected a string at line 1 column 2"},
      {"number_after_string", R"(["a",1])", "expected a string at line 1 column 6"},
      {"nested_array", R"([["a"]])", "expected a string at line 1 column 2"},
      {"null", "[null]", "expected a string at line 1 column 2"},
      {"trailing_comma", R"(["a",])", "trailing comma before ']' at line 1 column 6"},
      {"leading_comma", "[,\"a\"]", "expected a string at line 1 column 2"},
      {"missing_comma", R"(["a" "b"])", "expected ',' or ']' at line 1 column 6"},
      {"missing_bracket", R"(["a")",
       "unexpected end of input, expected ',' or ']' at line 1 column 5"},
      {"trailing_text", "[] x", "trailing characters after the array at line 1 column 4"},
      {"second_array", "[][]", "trailing characters after the array at line 1 column 3"},
      {"trailing_nul", std::string("[]\0", 3),
       "trailing characters after the array at line 1 column 3"},
      {"raw_line_feed", "[\"a\nb\"]", "control character in a string at line 1 column 4"},
      {"unknown_escape", R"(["\x"])", "invalid escape in a string at line 1 column 4"},
      {"short_unicode_escape", R"(["\u12"])", "invalid \\u escape in a string at line 1 column 7"},
      {"lone_low_surrogate", R"(["\udc00"])", "lone surrogate in a \\u escape at line 1 column 9"},
      {"lone_high_surrogate", R"(["\ud800x"])",
       "lone surrogate in a \\u escape at line 1 column 9"},
      {"invalid_utf8", "[\"\xff\"]", "invalid UTF-8 in a string at line 1 column 3"},
      {"unterminated_string", "[\"abc", "unexpected end of input in a string at line 1 column 6"},
      {"later_line", "[\n  \"a\",\n  2\n]", "expected a string at line 3 column 3"},
      {"columns_count_characters", "[\"\xC3\xA4\xC3\xB6\", 1]",
       "expected a string at line 1 column 8"},
  };
  for (const auto& c : cases) {
    auto r = fakturo::parse_page_texts(c.input);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.message) << c.name;
  }
}

}  // namespace
