// Translation of XML Schema patterns into RE2 syntax and matching against pattern steps.
#include <gtest/gtest.h>

#include "corvel/pattern.hpp"
#include "types_helpers.hpp"

namespace corvel {
namespace {

TEST(TranslatePattern, PlainPatternsAndNameEscapes) {
  // A schema pattern has to cover the entire value, so the translation adds both anchors; an empty
  // pattern then accepts only the empty text.
  EXPECT_EQ(translate_pattern("[A-Z]{2}", true), "^[A-Z]{2}$");
  EXPECT_EQ(translate_pattern("", true), "^$");
  // The name escapes expand to the same ASCII classes in both modes, so the flag makes no
  // difference to them.
  for (bool native : {true, false}) {
    EXPECT_EQ(translate_pattern("\\i\\c*", native), "^[A-Za-z_:][A-Za-z0-9._:\\-]*$");
  }
  EXPECT_EQ(translate_pattern("abc\\", true), "^abc\\$");
}

TEST(TranslatePattern, ExplicitClassesOfTheUnicode30Table) {
  const std::string nd(*category_class_text("Nd"));
  const std::string lu(*category_class_text("Lu"));
  EXPECT_EQ(translate_pattern("\\d", false), "^[" + nd + "]$");
  // The negated digit class has a text of its own and is not simply the complement of nd. In the
  // match table below, U+1D7CE fails \d and U+10000 fails \D, so a character outside the basic
  // plane need not belong to either class.
  EXPECT_EQ(translate_pattern("\\D", false), "^[^" + std::string(digit_exclusion_text()) + "]$");
  EXPECT_EQ(translate_pattern("\\p{Lu}", false), "^[" + lu + "]$");
  EXPECT_EQ(translate_pattern("\\P{Lu}", false), "^[^" + lu + "]$");
  EXPECT_EQ(translate_pattern("\\w", false), "^[" + std::string(word_class_text()) + "]$");
}

TEST(CategoryTable, TellingRows) {
  EXPECT_EQ(*category_class_text("Co"), "\uE000-\uF8FF");
  // U+200B is listed here among the spaces, and U+00AD below among the dashes, although later
  // Unicode versions class both as format characters. Regenerating the table from newer data would
  // change which values match.
  EXPECT_EQ(*category_class_text("Zs"), " \u00A0\u1680\u2000-\u200B\u202F\u3000");
  EXPECT_EQ(*category_class_text("Cf"),
            "\u070F\u180B-\u180E\u200C-\u200F\u202A-\u202E\u206A-\u206F\uFEFF\uFFF9-\uFFFB");
  EXPECT_EQ(std::string(*category_class_text("Nd")).substr(0, 3), "0-9");
  EXPECT_NE(std::string(*category_class_text("Pd")).find("\u00AD"), std::string::npos);
  // These two categories have no entry, and the lookup says so with an empty result, not with an
  // empty class text.
  EXPECT_FALSE(category_class_text("Cn"));
  EXPECT_FALSE(category_class_text("Cs"));
  // Group bodies merge the ranges of their categories: Pd starts with "\-" for "-".
  EXPECT_EQ(std::string(*category_class_text("Pd")).substr(0, 2), "\\-");
}

struct MatchCase {
  const char* name;
  const char* pattern;
  bool native;
  std::string text;
  bool matches;
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MatchTest : public ::testing::TestWithParam<MatchCase> {};
TEST_P(MatchTest, FullMatch) {
  const auto& c = GetParam();
  auto re = compile_pattern(c.pattern, c.native);
  // On a failed compile the message shows the translated expression, which is the text that was
  // rejected.
  ASSERT_TRUE(re) << translate_pattern(c.pattern, c.native) << ": " << re.error();
  PatternFacet facet;
  facet.text = c.pattern;
  // The facet is assembled by hand so that it carries the expression compiled in the row's mode.
  facet.compiled = *re;
  PatternStep step{facet};
  EXPECT_EQ(bool(match_patterns({step}, c.text)), c.matches)
      << translate_pattern(c.pattern, c.native);
}

// Negation applies before subtraction: [^cde-[ag]] first admits everything but c, d and e, then
// loses a and g, so "agb" fails and "bfx" passes. Subtractions resolve from the inside: [b-y-[c]]
// omits c, so taking it from a-z leaves a, c and z. "ab" must fail a|b, which requires the anchors
// to enclose the whole alternation. The dot refuses a carriage return, and a caret or dollar in
// the middle of a pattern is an ordinary character.
const MatchCase kMatchCases[] = {
    {"digit_ascii", "\\d+", false, "123", true},
    {"digit_arabic_indic", "\\d", false, "\u0663", true},
    {"digit_arabic_indic_native", "\\d", true, "\u0663", true},
    {"digit_outside_bmp", "\\d", false, "\U0001D7CE", false},
    {"non_digit_outside_bmp", "\\D", false, "\U00010000", false},
    {"non_digit_letter", "\\D", false, "a", true},
    {"word_excludes_punctuation", "\\w", false, "!", false},
    {"word_letter", "\\w", true, "\u00E9", true},
    {"class_subtraction", "[a-z-[aeiou]]+", false, "bcd", true},
    {"class_subtraction_removes", "[a-z-[aeiou]]", false, "e", false},
    {"nested_subtraction", "[a-z-[b-y-[c]]]", false, "c", true},
    {"escape_inside_class", "[\\d\\-]+", false, "1-2", true},
    {"name_escape_inside_class", "[\\i-[:]]", false, ":", false},
    {"negated_class", "[^a]", false, "b", true},
    {"caret_is_literal", "a^b", false, "a^b", true},
    {"dollar_is_literal", "a$", false, "a$", true},
    {"dot_excludes_cr", ".", false, "\r", false},
    {"dot_any_other", ".", false, "\u00E9", true},
    {"block_escape", "\\p{IsBasicLatin}+", false, "abc", true},
    {"block_escape_refuses", "\\p{IsBasicLatin}", true, "\u00E9", false},
    {"category_in_class", "[\\p{Lu}\\d]+", false, "A1", true},
    {"negation_before_subtraction", "[^cde-[ag]]+", false, "agb", false},
    {"negation_before_subtraction_keeps_rest", "[^cde-[ag]]+", false, "bfx", true},
    {"negated_category_in_class", "[\\P{Lu}]", false, "A", false},
    {"private_use", "\\p{IsPrivateUse}", false, "\uE001", true},
    {"control_category", "\\p{Cc}", false, "\x01", true},
    {"hyphen_first_in_class", "[-a]+", false, "-a", true},
    {"anchored", "ab", true, "xaby", false},
    {"alternation_anchored", "a|b", true, "ab", false},
};
INSTANTIATE_TEST_SUITE_P(Patterns, MatchTest, ::testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatchPatterns, EntriesAreAlternativesAndStepsMustAllHold) {
  auto step1 = testing::with_patterns({"a", "b"}).patterns[0];
  auto step2 = testing::with_patterns({"[ab]"}).patterns[0];
  // The first step accepts a or b and the second accepts either letter, so both inputs pass each
  // step. "c" matches neither alternative of the first step, and the message then names only its
  // first entry, 'a'. The entries carry no compiled expression, so matching must also work from
  // their text.
  const std::vector<PatternStep> steps = {step1, step2};
  EXPECT_TRUE(match_patterns(steps, "a"));
  EXPECT_TRUE(match_patterns(steps, "b"));
  const auto miss = match_patterns(steps, "c");
  ASSERT_FALSE(miss);
  EXPECT_EQ(to_string(miss.error()),
            "pattern constraint violation: value 'c' does not match pattern 'a'");
}

// A broken entry has to reject the value: skipping it would let every text through.
TEST(MatchPatterns, AnEntryThatDoesNotCompileMatchesNothing) {
  const auto f = testing::with_patterns({"(a"});
  EXPECT_FALSE(match_patterns(f.patterns, "a"));
  EXPECT_FALSE(compile_pattern("(a", true));
  // A step without entries sets no condition, so the text passes; it is not treated as a list of
  // alternatives that all failed.
  EXPECT_TRUE(match_patterns({PatternStep{}}, "anything"));
}

}  // namespace
}  // namespace corvel
