#include "base/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TrimCase {
  const char* name;
  std::string text;
  std::string trimmed;  // trim_white_space
  std::string leading;  // trim_leading_white_space
  std::string removed;  // remove_white_space
};

const TrimCase kTrimCases[] = {
    {"empty", "", "", "", ""},
    {"only_white_space", " \t\n\r\v\f", "", "", ""},
    {"ascii_around", "  a b  ", "a b", "a b  ", "ab"},
    {"no_break_space_and_line_separator", "\xC2\xA0 a b \xE2\x80\xA8", "a b", "a b \xE2\x80\xA8",
     "ab"},
    {"en_quad_and_line_separator", "\xE2\x80\x80 a b \xE2\x80\xA8", "a b", "a b \xE2\x80\xA8",
     "ab"},
    {"ideographic_space", "\xE3\x80\x80x\xE3\x80\x80", "x", "x\xE3\x80\x80", "x"},
    {"next_line", "\xC2\x85x", "x", "x", "x"},
    // U+200B is no White_Space character.
    {"zero_width_space_stays", "\xE2\x80\x8B", "\xE2\x80\x8B", "\xE2\x80\x8B", "\xE2\x80\x8B"},
    // Ill-formed bytes read as U+FFFD: no white space, kept as they are.
    {"stray_continuation_byte_at_end", "a \x80", "a \x80", "a \x80", "a\x80"},
    {"truncated_sequence_at_end", " a\xE2\x80", "a\xE2\x80", "a\xE2\x80", "a\xE2\x80"},
    {"truncated_sequence_at_start", "\xE2\x80 a", "\xE2\x80 a", "\xE2\x80 a",
     "\xE2\x80"
     "a"},
    {"white_space_after_ill_formed", "\xFF\xC2\xA0", "\xFF", "\xFF\xC2\xA0", "\xFF"},
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, TrimsAndRemovesWhiteSpace) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(base::trim_white_space(c.text), c.trimmed);
  EXPECT_EQ(base::trim_leading_white_space(c.text), c.leading);
  EXPECT_EQ(base::remove_white_space(c.text), c.removed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trim, ::testing::ValuesIn(kTrimCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
