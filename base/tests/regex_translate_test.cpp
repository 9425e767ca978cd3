// The shared translator of regular expressions into RE2 syntax, in its two dialects: what each
// writes for the constructs where RE2 means something else, and what the strict one refuses.
#include "base/regex_translate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

base::RegexDialect fo() { return {}; }

base::RegexDialect xsd() {
  base::RegexDialect d;
  d.whole_text = true;
  d.anchors = false;
  d.strict = false;
  return d;
}

struct Case {
  const char* name;
  base::RegexDialect dialect;
  const char* pattern;
  const char* expected;  // the translation, or "error: " and the message
};

std::string translated(const Case& c) {
  auto t = base::translate_regex(c.pattern, c.dialect);
  return t ? t->re2 : "error: " + t.error();
}

const Case kCases[] = {
    // Anchors: string ends for F&O (never before a final newline), characters for XSD.
    {"fo_anchors", fo(), "^a$", "\\A\\x{61}\\z"},
    {"fo_anchor_repeated", fo(), "^?a", "(?:\\A)?\\x{61}"},
    {"xsd_carets_are_characters", xsd(), "a^b$", "^a\\^b\\$$"},
    // "." leaves out CR as well as LF in both.
    {"fo_dot", fo(), ".", "[^\\n\\r]"},
    {"xsd_dot", xsd(), ".", "^[^\\n\\r]$"},
    // \s is the four XML blanks (RE2's takes form feed too); classes are computed.
    {"fo_blank", fo(), "\\s", "[\\x{9}\\x{A}\\x{D}\\x{20}]"},
    {"fo_class_with_blank", fo(), "[a\\s-]", "[\\x{9}\\x{A}\\x{D}\\x{20}\\-a]"},
    {"fo_negated_class", fo(), "[^a-c]", "[\\x{0}-`d-\\x{D7FF}\\x{E000}-\\x{10FFFF}]"},
    {"xsd_subtraction", xsd(), "[a-z-[aeiou]]", "^[b-df-hj-np-tv-z]$"},
    {"xsd_name_escapes", xsd(), "\\i\\c*", "^[A-Za-z_:][A-Za-z0-9._:\\-]*$"},
    // XSD leaves to RE2 what it does not understand; F&O refuses it with a reason.
    {"xsd_malformed_class_copied", xsd(), "[abc", "^[abc$"},
    {"xsd_trailing_backslash", xsd(), "abc\\", "^abc\\$"},
    {"fo_unterminated_class", fo(), "[abc", "error: unterminated character class at offset 4"},
    {"fo_empty_class", fo(), "[]a]", "error: an empty character class at offset 1"},
    {"fo_hyphen", fo(), "[--a]",
     "error: \"-\" must be escaped inside a character class at offset 2"},
    {"fo_escape_range", fo(), "[\\d-a]", "error: a class escape cannot start a range at offset 3"},
    {"fo_decreasing_range", fo(), "[b-a]",
     "error: a character range must not decrease at offset 4"},
    {"fo_subtraction", fo(), "[a-[b]]", "error: character class subtraction is not supported"},
    {"fo_category", fo(), "\\p{Lu}", "error: the category escape \\p{...} is not supported"},
    {"fo_word", fo(), "[\\w]", "error: the class escape \\w is not supported"},
    {"fo_back_reference", fo(), "(a)\\1", "error: a back-reference is not supported"},
    {"fo_digit_in_class_is_no_reference", fo(), "[\\1]", "error: invalid escape \\1 at offset 2"},
    {"fo_reluctant", fo(), "a*?", "error: a reluctant quantifier is not supported"},
    {"fo_stacked_quantifiers", fo(), "a*+",
     "error: a quantifier cannot follow a quantifier at offset 2"},
    {"fo_unmatched_paren", fo(), "a)", "error: unmatched \")\" at offset 1"},
    {"fo_lookahead", fo(), "(?=a)", "error: the group construct \"(?\" is not supported"},
    {"fo_slash_escape", fo(), "\\/", "error: invalid escape \\/ at offset 1"},
    {"fo_long_repetition_of_nothing", fo(), "(a?){1001}",
     "error: a repetition count above 1000 of what may match nothing is not supported"},
};

class TranslateTest : public ::testing::TestWithParam<Case> {};

TEST_P(TranslateTest, Writes) { EXPECT_EQ(translated(GetParam()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Dialects, TranslateTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TranslateRegex, StrictDialectCountsWhatTheEngineNeeds) {
  auto t = base::translate_regex("(a|bc)(?:d){2}x{1001}", fo());
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->groups, 1);
  EXPECT_EQ(t->min_chars, 1u + 2u + 1001u);
  EXPECT_TRUE(t->oversized);
  EXPECT_EQ(t->re2, "(\\x{61}|\\x{62}\\x{63})(?:\\x{64}){2}\\x{78}{1000}");
}

TEST(TranslateRegex, DigitsAreTheUnicodeCategory) {
  auto t = base::translate_regex("\\d", fo());
  ASSERT_TRUE(t);
  // ASCII and Arabic-Indic digits, no letters.
  EXPECT_EQ(t->re2.substr(0, 6), "[0-9\\x");
  EXPECT_NE(t->re2.find("\\x{660}-\\x{669}"), std::string::npos);
}

base::RegexDialect fo_ascii() {
  base::RegexDialect d;
  d.ascii = true;
  return d;
}

// The ASCII translation keeps a class's ASCII members only, names no code above Latin-1's, and
// tells when it left something out; its errors, groups and counts are the full translation's.
struct AsciiCase {
  const char* name;
  const char* pattern;
  const char* expected;  // the ASCII translation, or "error: " and the message
  bool beyond_ascii;
};

const AsciiCase kAsciiCases[] = {
    {"digits", "^\\d+$", "\\A[0-9]+\\z", true},
    {"not_digits", "\\D", "[\\x{0}-/:-\\x{7F}]", true},
    {"blanks_are_ascii", "\\s", "[\\x{9}\\x{A}\\x{D}\\x{20}]", false},
    {"not_blanks", "\\S", "[\\x{0}-\\x{8}\\x{B}\\x{C}\\x{E}-\\x{1F}!-\\x{7F}]", true},
    {"dot", ".", "[^\\n\\r]", true},
    {"negated_class", "[^a]", "[\\x{0}-`b-\\x{7F}]", true},
    {"class_beyond_ascii_only", "[\xC4\x80-\xC8\x80]", "[^\\x00-\\x{FF}]", true},
    {"escape_of_no_xpath", "\\x{41}", "error: invalid escape \\x at offset 1", false},
    {"literal_beyond_ascii", "a\xC3\xA9", "\\x{61}[^\\x00-\\x{FF}]", true},
    {"class_of_letters_beyond_ascii", "[\xC3\xA9\xC3\xA8]", "[^\\x00-\\x{FF}]", true},
    {"mixed_class", "[a\xC3\xA9]", "[a]", true},
    {"ascii_literals", "(\\r?\\n)#.{0}", "(\\x{D}?\\x{A})\\x{23}[^\\n\\r]{0}", true},
    {"iban", "^[A-Z]{2}[0-9]{2}[a-zA-Z0-9]{0,30}$", "\\A[A-Z]{2}[0-9]{2}[0-9A-Za-z]{0,30}\\z",
     false},
    {"unterminated_class", "[a", "error: unterminated character class at offset 2", false},
    {"unsupported_escape", "\\w", "error: the class escape \\w is not supported", false},
};

// A test of existence leaves out what may occur zero times at either end of each branch of the
// whole pattern; anchored ends, required atoms and inner groups stay.
TEST(TranslateRegex, TestOfExistenceLeavesOutOptionalEnds) {
  const struct {
    const char* name;
    const char* pattern;
    const char* test;  // the ASCII translation's test_re2
  } cases[] = {
      {"star_ends", ".*([0-9].*){3,}.*", "([0-9][^\\n\\r]*){3,}"},
      {"anchored_ends_stay", "^.*a.*$", "\\A[^\\n\\r]*\\x{61}[^\\n\\r]*\\z"},
      {"question_and_zero_counts", "a?b{0,3}c{0}d(e)?", "\\x{64}"},
      {"required_counts_stay", "a+b{1,2}c", "\\x{61}+\\x{62}{1,2}\\x{63}"},
      {"inner_optional_stays", "(a*b*)c", "(\\x{61}*\\x{62}*)\\x{63}"},
      {"each_branch", "a*b|c?d*e|f", "\\x{62}|\\x{65}|\\x{66}"},
      {"branch_left_empty", "x|y*", "\\x{78}|"},
      {"all_optional_is_the_pattern", "a*", "\\x{61}*"},
      {"optional_anchor", "^?a$?", "\\x{61}"},
      {"required_middle_optional_kept", "ab?c", "\\x{61}\\x{62}?\\x{63}"},
      {"email", "^[^@\\s]+@([^@.\\s]+\\.)+[^@.\\s]+$", ""},
  };
  for (const auto& c : cases) {
    auto ascii = base::translate_regex(c.pattern, fo_ascii());
    auto full = base::translate_regex(c.pattern, fo());
    ASSERT_TRUE(ascii && full) << c.name;
    // An empty expectation: the test is the translation itself.
    EXPECT_EQ(ascii->test_re2, *c.test ? std::string(c.test) : ascii->re2) << c.name;
    if (!ascii->beyond_ascii) {
      EXPECT_EQ(full->test_re2, ascii->test_re2) << c.name;
    }
  }
  // Whole-text patterns of XML Schema do not search: the test is the translation.
  auto whole = base::translate_regex("a*b", xsd());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->test_re2, whole->re2);
}

// A pattern anchored at both ends, of single characters all of a fixed count but one, is
// tested with that count left open and the text's length bounded instead; any other shape
// keeps its test and no bound.
TEST(TranslateRegex, TestOfALongCountLeavesTheBoundToTheLength) {
  const struct {
    const char* name;
    const char* pattern;
    std::uint64_t max_chars;  // 0: none
    const char* test;         // the ASCII translation's test_re2; "" where not checked
  } cases[] = {
      {"iban", "^[A-Z]{2}[0-9]{2}[a-zA-Z0-9]{0,30}$", 34, "\\A[A-Z]{2}[0-9]{2}[0-9A-Za-z]{0,}\\z"},
      {"lower_bound_kept", "^x{3,20}y$", 21, "\\A\\x{78}{3,}\\x{79}\\z"},
      {"dot_and_escapes", "^.\\s{0,9}\\d$", 11, ""},
      {"zero_count_piece", "^a{0}b{0,9}$", 9, ""},
      {"beyond_ascii", "^\xC3\xA9{0,9}x$", 10, ""},
      {"short_range", "^a{0,7}$", 0, ""},
      {"two_ranges", "^a{0,9}b{0,9}$", 0, ""},
      {"open_count", "^a{2,}b{0,9}$", 0, ""},
      {"star", "^a*b{0,9}$", 0, ""},
      {"group", "^(ab){0,9}$", 0, ""},
      {"group_of_one", "^(a){0,9}$", 0, ""},
      {"no_end_anchor", "^a{0,9}b", 0, ""},
      {"no_start_anchor", "a{0,9}b$", 0, ""},
      {"branches", "^a{0,9}$|^b$", 0, ""},
      {"repeated_anchor", "^?a{0,9}$", 0, ""},
      {"anchor_inside", "^a{0,9}$b$", 0, ""},
  };
  for (const auto& c : cases) {
    auto ascii = base::translate_regex(c.pattern, fo_ascii());
    auto full = base::translate_regex(c.pattern, fo());
    ASSERT_TRUE(ascii && full) << c.name;
    EXPECT_EQ(ascii->max_chars.value_or(0), c.max_chars) << c.name;
    EXPECT_EQ(full->max_chars, ascii->max_chars) << c.name;
    if (*c.test) {
      EXPECT_EQ(ascii->test_re2, c.test) << c.name;
    }
    if (c.max_chars) {
      EXPECT_NE(ascii->test_re2, ascii->re2) << c.name;
      EXPECT_NE(full->test_re2, full->re2) << c.name;
    }
  }
  // Whole-text patterns of XML Schema do not search: no bound.
  auto whole = base::translate_regex("a{0,30}", xsd());
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->max_chars);
}

// The ASCII characters every match needs one of, from the pattern itself: the ASCII
// translation's cut classes (\\d, \\S, negations) need nothing, nor anything beyond ASCII.
TEST(TranslateRegex, NeedsTheCharactersEveryMatchHolds) {
  const struct {
    const char* name;
    const char* pattern;
    const char* needs;  // the characters in order, or "-" for none
  } cases[] = {
      {"newline", "(\\r?\\n)", "\n"},
      {"smallest_piece", "[a-c]x[0-9]", "x"},
      {"either_branch", "a|b+|(c)", "abc"},
      {"branch_without", "a|b?", "-"},
      {"optional_pieces", "a?b*c{0,2}", "-"},
      {"counted_pieces", "a{2}b{1,}", "a"},
      {"blanks", "\\s+", "\t\n\r "},
      {"email_at", "^[^@\\s]+@([^@.\\s]+\\.)+[^@.\\s]+$", "@"},
      {"digits_beyond_ascii", "\\d+", "-"},
      {"negated_blank", "\\S", "-"},
      {"negated_class", "[^a]", "-"},
      {"class_with_digit_escape", "[\\da]", "-"},
      {"dot", ".", "-"},
      {"beyond_ascii", "\xC3\xA9", "-"},
      {"class_beyond_ascii", "[a\xC3\xA9]", "-"},
      {"anchors_only", "^$", "-"},
      {"escaped_specials", "\\^\\$\\*", "^"},
      {"group_of_choices", "(ab|cd)e?", "ac"},
  };
  for (const auto& c : cases) {
    for (const base::RegexDialect& d : {fo_ascii(), fo()}) {
      auto t = base::translate_regex(c.pattern, d);
      ASSERT_TRUE(t) << c.name;
      std::string needs = "-";
      if (t->needs) {
        needs.clear();
        for (const auto& [lo, hi] : *t->needs) {
          for (char32_t ch = lo; ch <= hi; ++ch) needs += static_cast<char>(ch);
        }
      }
      EXPECT_EQ(needs, c.needs) << c.name << (d.ascii ? " (ASCII)" : "");
    }
  }
}

class AsciiTranslationTest : public ::testing::TestWithParam<AsciiCase> {};

TEST_P(AsciiTranslationTest, KeepsTheAsciiMembers) {
  const AsciiCase& c = GetParam();
  auto ascii = base::translate_regex(c.pattern, fo_ascii());
  auto full = base::translate_regex(c.pattern, fo());
  ASSERT_EQ(static_cast<bool>(ascii), static_cast<bool>(full));
  if (!ascii) {
    EXPECT_EQ("error: " + ascii.error(), c.expected);
    EXPECT_EQ(ascii.error(), full.error());
    return;
  }
  EXPECT_EQ(ascii->re2, c.expected);
  EXPECT_EQ(ascii->beyond_ascii, c.beyond_ascii);
  EXPECT_EQ(ascii->groups, full->groups);
  EXPECT_EQ(ascii->min_chars, full->min_chars);
  EXPECT_EQ(ascii->oversized, full->oversized);
  for (char ch : ascii->re2) {
    EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << ascii->re2;
  }
  if (!c.beyond_ascii) {
    EXPECT_EQ(ascii->re2, full->re2);
  }
}

INSTANTIATE_TEST_SUITE_P(Strict, AsciiTranslationTest, ::testing::ValuesIn(kAsciiCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
