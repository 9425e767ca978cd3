/*
 * Checks two families of white-space functions that must not be mixed up: one follows the Unicode
 * White_Space property and decodes UTF-8, the other knows only the four XML characters and works
 * on bytes. Tables fix the results for trimming, removing, splitting and collapsing. The last
 * sweep moves blanks through a text and compares the word-wise functions with standard searches
 * and with a plain byte-by-byte collapse.
 */
#include "base/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TrimCase {
  const char* name;
  std::string text;
  std::string trimmed;  // trim_white_space
  // Trailing white space stays, so this differs from the full trim wherever the text ends in white
  // space.
  std::string leading;  // trim_leading_white_space
  // White space between words goes too: "  a b  " becomes "ab".
  std::string removed;  // remove_white_space
};

// Trimming from the end has to step back over whole characters: the last byte of U+2028, A8, says
// nothing alone. In "a \x80" the stray byte ends the text, so the blank before it is inside and
// stays when trimming, but goes when removing.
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

// XML white space is the four ASCII characters: other controls and Unicode spaces are text.
struct XmlSpaceCase {
  const char* name;
  std::string text;
  std::string trimmed;  // trim_xml_space
  // True for the empty text as well, since no byte speaks against it.
  bool all_space;       // is_all_xml_space
  // Neighbouring white space makes one gap, and the ends make no empty runs: "\t a  b\r\nc \n"
  // gives three runs, and a text of white space alone gives none.
  std::string runs;     // split_xml_space, joined by "|"
};

const XmlSpaceCase kXmlSpaceCases[] = {
    {"empty", "", "", true, ""},
    {"only_xml_space", " \t\n\r ", "", true, ""},
    {"runs", "\t a  b\r\nc \n", "a  b\r\nc", false, "a|b|c"},
    {"one_run", "abc", "abc", false, "abc"},
    {"vertical_tab_and_form_feed_are_text", "\v a \f", "\v a \f", false, "\v|a|\f"},
    {"no_break_space_is_text", "\xC2\xA0 a", "\xC2\xA0 a", false, "\xC2\xA0|a"},
};

class XmlSpace : public ::testing::TestWithParam<XmlSpaceCase> {};

TEST_P(XmlSpace, TrimsTestsAndSplits) {
  const XmlSpaceCase& c = GetParam();
  // The result is a view, so the text has to outlive it; here the table's string does.
  const std::string_view trimmed = base::trim_xml_space(c.text);
  EXPECT_EQ(trimmed, c.trimmed);
  // A view into the text, also when nothing is left.
  EXPECT_TRUE(trimmed.data() >= c.text.data() &&
              trimmed.data() + trimmed.size() <= c.text.data() + c.text.size());
  EXPECT_EQ(base::is_all_xml_space(c.text), c.all_space);
  std::string runs;
  for (std::string_view run : base::split_xml_space(c.text)) {
    if (!runs.empty()) runs += '|';
    runs += run;
  }
  EXPECT_EQ(runs, c.runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlSpace, ::testing::ValuesIn(kXmlSpaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// XML white space a word at a time, against the rule applied byte by byte.
std::string collapsed_by_bytes(std::string_view text) {
  std::string out;
  // Remembers a white-space run that has not been written. The blank is added only when another
  // byte follows, so a run at the end vanishes.
  bool pending = false;
  for (char c : text) {
    if (base::is_xml_space(c)) {
      // A run before the first byte of output is dropped, because out is still empty. For "  a b
      // " the first run sets false, the middle one gives a single blank, and the last one is never
      // written: "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}

struct CollapseCase {
  const char* name;
  std::string text;
  std::string collapsed;
};

const CollapseCase kCollapseCases[] = {
    {"empty", "", ""},
    {"plain", "abc", "abc"},
    {"single_blanks", "a b c", "a b c"},
    {"ends_trimmed", "  a b  ", "a b"},
    {"runs_joined", "a \t\n\r b", "a b"},
    {"line_breaks_of_wrapped_text", "QUJD\nREVG\r\nR0hJ\n", "QUJD REVG R0hJ"},
    {"other_controls_stay", "a\vb\fc\x01", "a\vb\fc\x01"},
    {"non_ascii_stays",
     "\xC2\xA0"
     "a\xE2\x80\x83",
     "\xC2\xA0"
     "a\xE2\x80\x83"},
    {"long_run_across_words", "abcdefgh" + std::string(19, ' ') + "ijklmnop", "abcdefgh ijklmnop"},
};

TEST(XmlSpace, CollapseAndItsTests) {
  for (const CollapseCase& c : kCollapseCases) {
    // The output starts non-empty to show that the function appends. What is already there must
    // not count as text before the run: "  a b  " gives "xa b", not "x a b".
    std::string out = "x";
    base::append_collapsed_xml_space(out, c.text);
    EXPECT_EQ(out, std::string("x").append(c.collapsed)) << c.name;
    // A text counts as collapsed exactly when collapsing would leave it unchanged, which holds for
    // the empty text too.
    EXPECT_EQ(base::is_collapsed_xml_space(c.text), c.text == c.collapsed) << c.name;
  }
}

// A white-space byte at every offset of the eight-byte steps, alone and doubled.
TEST(XmlSpace, BlanksAtEveryOffsetOfAWord) {
  for (const char* blank : {" ", "\t", "\n", "\r", "  ", " \n"}) {
    // The 24 letters and the blank make 25 or 26 bytes, three whole words and a short tail. The
    // blank thus falls on each place in a word and in the tail, and a doubled one also straddles
    // two words.
    for (std::size_t at = 0; at <= 24; ++at) {
      const std::string text = std::string(at, 'a') + blank + std::string(24 - at, 'a');
      const std::string name =
          std::string("blank ").append(blank).append(" at ") + std::to_string(at);
      // Each text holds a blank, so this is never npos and first + 1 is at most the text's size,
      // the case where a single blank comes last.
      const std::size_t first = text.find_first_of(" \t\n\r");
      EXPECT_EQ(base::find_xml_space(text), first) << name;
      // std::string answers npos when nothing is found, the tested functions answer the size of
      // the text; std::min turns the one into the other.
      EXPECT_EQ(base::find_xml_space(text, first + 1),
                std::min(text.find_first_of(" \t\n\r", first + 1), text.size()))
          << name;
      // Passes over plain blanks and stops at a tab or line break: for " \n" at offset 3 it gives
      // 4, for " " the size of the text.
      EXPECT_EQ(base::find_xml_space_but_blank(text),
                std::min(text.find_first_of("\t\n\r"), text.size()))
          << name;
      std::string out;
      base::append_collapsed_xml_space(out, text);
      EXPECT_EQ(out, collapsed_by_bytes(text)) << name;
      EXPECT_EQ(base::is_collapsed_xml_space(text), out == text) << name;
    }
  }
}

}  // namespace
