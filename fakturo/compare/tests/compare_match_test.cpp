// Looking for one value in page texts: the text forms, the digit bound, the word window and
// every kind of value.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakturo/compare/compare.hpp"

namespace fakturo {
namespace {

// Checks the search for one value in page texts bottom up: first the lower-case text forms, then
// the digit bound, then the word window, and last the whole match for every kind of value. The
// first three tests loop over local tables and put the row's name into the failure message. The
// last is a parameterized suite: each row's pages are turned into PageText values, searched for
// the row's value, and the status, page and matched text compared. The rows share no state, so a
// new row can go anywhere in its table.
TEST(TextForms, LowerCaseAndWhiteSpace) {
  struct Case {
    const char* name;
    // Both forms start from the same text. The normal form trims the ends and leaves one blank per
    // run of white space, so a no-break space followed by a blank becomes one blank; the compact
    // form drops white space altogether. Lower-casing can lengthen the text: U+0130 becomes "i"
    // plus U+0307, three UTF-8 bytes instead of two, so an offset in a form is not an offset in
    // the page.
    std::string text, normal, compact;
  } cases[] = {
      {"no_break_and_thin_spaces", "  MUSTER\u00a0 GMBH\u2009&\u202fCo\t\n", "muster gmbh & co",
       "mustergmbh&co"},
      {"full_lower_case_mapping", "STRASSE ÄÖÜ \u0130", "strasse äöü i\u0307", "strasseäöüi\u0307"},
      {"only_white_space", " \u00a0\n", "", ""},
      {"line_separator", "a\u2028b", "a b", "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_text(c.text), c.normal) << c.name;
    EXPECT_EQ(compact_text(c.text), c.compact) << c.name;
  }
}

TEST(ContainsNumberBounded, DigitsMustNotTouchTheNeedle) {
  struct Case {
    const char* name;
    std::string haystack, needle;
    // With the bound, a hit fails if a digit touches it, or if a point or comma joins it to a
    // further digit: "19,5" fails, "19, und" passes. An empty needle is not found in either mode,
    // unlike with std::string::find. In "11a1a1" the hit of "1a1" at 1 follows a digit, and the
    // accepted one at 3 overlaps it, so a search resuming behind the first hit would miss it.
    bool bounded, expected;
  } cases[] = {
      {"empty_needle", "abc", "", false, false},
      {"empty_needle_bounded", "abc", "", true, false},
      {"digit_before", "119", "19", true, false},
      {"digit_after", "190", "19", true, false},
      {"grouped_before", "1.190", "19", true, false},
      {"decimal_after", "19,5", "19", true, false},
      {"point_at_end", "19.", "19", true, true},
      {"comma_then_blank", "19, und", "19", true, true},
      {"parentheses", "(19)", "19", true, true},
      {"percent", "19 %", "19", true, true},
      {"letters_around", "a19b", "19", true, true},
      {"unbounded_substring", "119", "19", false, true},
      {"later_occurrence_accepted", "119 und 19", "19", true, true},
      // After a rejected occurrence the search resumes one character on, so overlapping
      // occurrences are seen: "1919x" has "19" at 0 (digit after) and at 2 (digit before).
      {"overlapping_all_rejected", "1919", "19", true, false},
      {"overlap_second_accepted", "11a1a1", "1a1", true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(contains_number_bounded(c.haystack, c.needle, c.bounded), c.expected) << c.name;
}

TEST(WordsInOrderWithin, WindowLimitsWhereEachWordStarts) {
  using W = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string page;
    W words;
    // Counted from the start of the first word, limit included: after "anna" and six dots
    // "schmidt" starts at 10 and fits a window of 10, after seven dots it starts at 11 and fails.
    // In the second_occurrence row the first "anna" is 111 characters from "schmidt", the second
    // only 5.
    std::size_t window;
    bool expected;
  } cases[] = {
      {"in_order", "anna b. schmidt", {"anna", "schmidt"}, 56, true},
      {"wrong_order", "schmidt anna", {"anna", "schmidt"}, 56, false},
      {"too_far", "anna " + std::string(100, 'x') + " schmidt", {"anna", "schmidt"}, 56, false},
      // The start of the last word counts, not its end.
      {"starts_at_window_edge",
       "anna" + std::string(6, '.') + "schmidt",
       {"anna", "schmidt"},
       10,
       true},
      {"starts_past_window_edge",
       "anna" + std::string(7, '.') + "schmidt",
       {"anna", "schmidt"},
       10,
       false},
      // A later occurrence of the first word may succeed where the first one failed.
      {"second_occurrence",
       "anna " + std::string(100, 'x') + " anna schmidt",
       {"anna", "schmidt"},
       20,
       true},
      // Each word is searched from the end of the one before: "aa" twice needs four a's.
      {"words_do_not_overlap", "aaa", {"aa", "aa"}, 50, false},
      {"no_words", "anna", {}, 50, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(words_in_order_within(c.page, c.words, c.window), c.expected) << c.name;
}

struct MatchCase {
  const char* name;
  std::vector<std::string> pages;
  // Amounts, dates and rates are given in plain form, as "1234.5" or "2024-03-05". A value that
  // does not read as its kind, such as "12,50" or "Hoch", is searched for as text instead; a blank
  // one is missing.
  std::string value;
  ValueKind kind;
  MatchStatus status;
  // Counted from 1, and absent exactly in the rows whose status is missing.
  std::optional<std::uint32_t> page;
  // For texts and identifiers this is the value as the caller gave it, even if the page writes it
  // differently. Amounts, dates and rates report the written form that hit, so 1234.5 gives
  // "1.234,50"; dates come lower-cased and without blanks, as in "5.märz2024". A partial text
  // match has none, a partial rate has its bare number.
  std::optional<std::string> matched;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MatchCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MatchValue : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchValue, StatusPageAndMatchedText) {
  const MatchCase& c = GetParam();
  std::vector<PageText> pages;
  // The position in this vector gives the page number, so the order of the row's pages must be
  // kept.
  for (const std::string& p : c.pages) pages.push_back(PageText::of(p));
  const MatchOutcome m = match_value_in_pages(pages, c.value, c.kind);
  // Expectations rather than assertions, so a wrong status still lets the page and the matched
  // text be reported.
  EXPECT_EQ(m.status, c.status);
  EXPECT_EQ(m.page, c.page);
  EXPECT_EQ(m.matched, c.matched);
}

// The first page that decides wins, even with a partial match: two of three words on page 1 beat
// all three on page 2. Full words in the wrong order or too far apart are also only partial.
constexpr auto kText = ValueKind::text;
// The digit bound applies only when the identifier is all digits once blanks are dropped: "12345"
// is not found in "123456", but "1.234" is found in "1.2345". All pages are tried in normal form
// before any in compact form, so "DE 123" is reported on page 2 although "de12 3" on page 1
// matches compactly.
constexpr auto kId = ValueKind::identifier;
// The sign is read around the hit. Behind it a three-letter code may stand before the minus, so
// "20,00 EUR-" is negative, but "20,00 Euro-" is not, nor is "20,00 - 5,00", where a number
// follows the minus. Two decimals are rounded half away from zero: 1234.565 finds "1.234,57".
constexpr auto kAmount = ValueKind::amount;
constexpr auto kAnySign = ValueKind::amount_any_sign;
constexpr auto kDate = ValueKind::date;
// Decimals are cut, not rounded: 7.25 finds "7,2 %". Without a percent sign "19 auf" is only
// partial, and a page ending in "19" is missing.
constexpr auto kRate = ValueKind::percent;
constexpr auto kFound = MatchStatus::found;
constexpr auto kPartial = MatchStatus::partial;
constexpr auto kMissing = MatchStatus::missing;
// The amount stands there only with the other sign. The first such page is remembered, and a later
// page with the right sign still turns the result into found.
constexpr auto kConflict = MatchStatus::conflict;
// One name serves both optional columns, since nullopt converts to an optional of either type.
const std::nullopt_t none = std::nullopt;

// 51 negative hits of 5,00 come first on the page; a positive one after them is not looked at.
std::string negative_fives(int n) {
  std::string page;
  // The blank keeps the hits apart; without it the last two would run together as "-5,005,00".
  for (int i = 0; i < n; ++i) page += "-5,00 ";
  // The positive amount is hit n + 1: with 50 negatives it is the 51st and is still seen, with 51
  // it is the 52nd and the result stays a conflict.
  return page + "5,00";
}

const MatchCase kMatchCases[] = {
    // Texts.
    {"text_no_break_space",
     {"Firma MUSTER\u00a0 GMBH"},
     "Muster GmbH",
     kText,
     kFound,
     1,
     "Muster GmbH"},
    {"text_compact_on_page_1_before_normal_on_page_2",
     {"MusterG mbH", "Muster GmbH"},
     "Muster GmbH",
     kText,
     kFound,
     1,
     "Muster GmbH"},
    {"text_single_long_word",
     {"Anschrift: Musterstraße 7"},
     "Musterstraße 12",
     kText,
     kFound,
     1,
     "Musterstraße 12"},
    {"text_half_the_words_partial_on_page_2",
     {"nichts", "Schmidt, Anna"},
     "Anna Beispiel Schmidt",
     kText,
     kPartial,
     2,
     none},
    {"text_first_deciding_page_wins",
     {"Anna Schmidt", "Anna Beispiel, Schmidt"},
     "Anna Beispiel Schmidt",
     kText,
     kPartial,
     1,
     none},
    {"text_all_words_in_order",
     {"Anna Beispiel, Schmidt"},
     "Anna Beispiel Schmidt",
     kText,
     kFound,
     1,
     "Anna Beispiel Schmidt"},
    {"text_all_words_wrong_order", {"Schmidt, Anna"}, "Anna Schmidt", kText, kPartial, 1, none},
    {"text_all_words_too_far_apart",
     {"Anna " + std::string(60, 'x') + " Schmidt"},
     "Anna Schmidt",
     kText,
     kPartial,
     1,
     none},
    {"text_piece_stripped_to_word",
     {"Muster GmbH & Co. KG"},
     "Muster (GmbH)",
     kText,
     kFound,
     1,
     "Muster (GmbH)"},
    {"text_too_few_words", {"Anna"}, "Anna Beispiel Schmidt", kText, kMissing, none, none},
    {"text_only_short_words", {"x"}, "A B", kText, kMissing, none, none},
    {"text_no_pages", {}, "Muster GmbH", kText, kMissing, none, none},
    {"text_blank_value", {"Seite"}, "\u00a0", kText, kMissing, none, none},
    {"id_blank_value", {"Seite"}, " ", kId, kMissing, none, none},
    {"amount_blank_value", {"Seite 1"}, " ", kAmount, kMissing, none, none},

    // Identifiers.
    {"id_digit_after", {"Nr. 123456"}, "12345", kId, kMissing, none, none},
    {"id_point_at_end", {"Nr.12345."}, "12345", kId, kFound, 1, "12345"},
    {"id_decimal_after", {"Kunde 4711,00"}, "4711", kId, kMissing, none, none},
    {"id_comma_dash", {"Kunde 4711,-"}, "4711", kId, kFound, 1, "4711"},
    {"id_compact_form",
     {"USt-IdNr. DE123456789"},
     "DE 123 456 789",
     kId,
     kFound,
     1,
     "DE 123 456 789"},
    {"id_not_all_digits_is_substring", {"1.2345"}, "1.234", kId, kFound, 1, "1.234"},
    {"id_letters_substring", {"XAB-123"}, "AB-12", kId, kFound, 1, "AB-12"},
    {"id_normal_pages_before_compact", {"de12 3", "DE 123"}, "DE 123", kId, kFound, 2, "DE 123"},
    {"id_compact_bounded_when_digits", {"1 2 3 4 5 6"}, "12 345", kId, kMissing, none, none},
    {"id_compact_found_when_digits", {"Nr. 12 345 vom"}, "1 2345", kId, kFound, 1, "1 2345"},

    // Amounts.
    {"amount_german_form", {"Summe 1.234,50 EUR"}, "1234.5", kAmount, kFound, 1, "1.234,50"},
    {"amount_negative_by_trailing_minus",
     {"Gutschrift 50,00 €-"},
     "-50.00",
     kAmount,
     kFound,
     1,
     "50,00"},
    {"amount_other_sign_conflict", {"Betrag -50,00"}, "50.00", kAmount, kConflict, 1, "50,00"},
    {"amount_any_sign_ignores_it", {"Betrag -50,00"}, "50.00", kAnySign, kFound, 1, "50,00"},
    {"amount_parenthesis_is_negative", {"(50,00)"}, "-50.00", kAmount, kFound, 1, "50,00"},
    {"amount_minus_before_currency", {"-€ 50,00"}, "-50.00", kAmount, kFound, 1, "50,00"},
    // Only three characters before the hit are looked at; the compact form brings the minus
    // of "- € 50,00" near enough, while "$€$" keeps it fourth in both forms.
    {"amount_minus_fourth_before", {"-$€$50,00"}, "-50.00", kAmount, kConflict, 1, "50,00"},
    {"amount_minus_near_in_compact_form", {"- € 50,00"}, "-50.00", kAmount, kFound, 1, "50,00"},
    {"amount_en_dash_before", {"\u201350,00"}, "-50.00", kAmount, kFound, 1, "50,00"},
    {"amount_minus_sign_after", {"50,00 \u2212"}, "-50.00", kAmount, kFound, 1, "50,00"},
    {"amount_currency_code_then_minus", {"20,00 EUR-"}, "-20.00", kAmount, kFound, 1, "20,00"},
    {"amount_minus_then_number_is_no_sign",
     {"Rabatt 20,00 - 5,00"},
     "-20.00",
     kAmount,
     kConflict,
     1,
     "20,00"},
    {"amount_four_letters_not_skipped", {"20,00 Euro-"}, "-20.00", kAmount, kConflict, 1, "20,00"},
    {"amount_found_beats_earlier_conflict",
     {"-50,00", "50,00"},
     "50.00",
     kAmount,
     kFound,
     2,
     "50,00"},
    {"amount_first_conflict_remembered",
     {"x", "-50,00", "-50,00"},
     "50.00",
     kAmount,
     kConflict,
     2,
     "50,00"},
    {"amount_whole_without_decimals", {"Menge 5 Stück"}, "5.00", kAmount, kFound, 1, "5"},
    {"amount_halves_away_from_zero", {"1.234,57"}, "1234.565", kAmount, kFound, 1, "1.234,57"},
    {"amount_three_decimals", {"1234,565"}, "1234.565", kAmount, kFound, 1, "1234,565"},
    {"amount_four_decimals", {"1.234,5650"}, "1234.565", kAmount, kFound, 1, "1.234,5650"},
    {"amount_not_whole_no_integer_form", {"1235"}, "1234.565", kAmount, kMissing, none, none},
    {"amount_blank_grouping_kept_in_matched",
     {"Summe 1 234,50"},
     "1234.50",
     kAmount,
     kFound,
     1,
     "1 234,50"},
    {"amount_swiss_grouping", {"CHF 1'234.50"}, "1234.5", kAmount, kFound, 1, "1'234.50"},
    {"amount_english_grouping",
     {"USD 1,234,567.00"},
     "1234567",
     kAmount,
     kFound,
     1,
     "1,234,567.00"},
    {"amount_compact_pass_reports_listed_form",
     {"Summe 1 234 , 50"},
     "1234.5",
     kAmount,
     kFound,
     1,
     "1 234,50"},
    {"amount_inside_larger_number", {"1.234,50"}, "34.50", kAmount, kMissing, none, none},
    {"amount_unreadable_as_text", {"12,50 EUR"}, "12,50", kAmount, kFound, 1, "12,50"},
    {"amount_positive_hit_after_51_negative_unseen",
     {negative_fives(51)},
     "5.00",
     kAmount,
     kConflict,
     1,
     "5,00"},
    {"amount_positive_hit_after_50_negative_seen",
     {negative_fives(50)},
     "5.00",
     kAmount,
     kFound,
     1,
     "5,00"},

    // Dates.
    {"date_german_month_name",
     {"Datum: 5. März 2024"},
     "2024-03-05",
     kDate,
     kFound,
     1,
     "5.märz2024"},
    {"date_two_digit_form", {"01.12.2024"}, "2024-12-01", kDate, kFound, 1, "01.12.2024"},
    {"date_digit_before", {"101.12.2024"}, "2024-12-01", kDate, kMissing, none, none},
    {"date_english_month_name", {"March 5, 2024"}, "2024-03-05", kDate, kFound, 1, "march5,2024"},
    {"date_short_year", {"am 5.3.24 geliefert"}, "2024-03-05", kDate, kFound, 1, "5.3.24"},
    {"date_without_separators", {"Beleg 20240305"}, "2024-03-05", kDate, kFound, 1, "20240305"},
    {"date_us_order", {"03/05/2024"}, "2024-03-05", kDate, kFound, 1, "03/05/2024"},
    {"date_other_form_as_text", {"05.03.2024"}, "05.03.2024", kDate, kFound, 1, "05.03.2024"},
    {"date_page_two", {"nichts", "05.03.2024"}, "2024-03-05", kDate, kFound, 2, "05.03.2024"},

    // Rates.
    {"rate_blank_percent", {"MwSt 19 %"}, "19.00", kRate, kFound, 1, "19 %"},
    {"rate_without_blank", {"MwSt 19%"}, "19", kRate, kFound, 1, "19%"},
    {"rate_cut_not_rounded", {"USt 7,2 %"}, "7.25", kRate, kFound, 1, "7,2 %"},
    {"rate_two_decimals", {"7,25%"}, "7.250", kRate, kFound, 1, "7,25%"},
    {"rate_bare_number_partial", {"MwSt 19 auf"}, "19.00", kRate, kPartial, 1, "19"},
    {"rate_bare_number_at_end", {"MwSt 19"}, "19.00", kRate, kMissing, none, none},
    {"rate_digit_before", {"119 %"}, "19", kRate, kMissing, none, none},
    {"rate_unreadable_as_text", {"Satz: HOCH"}, "Hoch", kRate, kFound, 1, "hoch"},
};

// The row's name becomes the test's name, so it must be unique and made of letters, digits and
// underscores; GoogleTest aborts at registration otherwise.
INSTANTIATE_TEST_SUITE_P(Cases, MatchValue, testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fakturo
