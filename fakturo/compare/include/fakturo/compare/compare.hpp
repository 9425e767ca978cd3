// The comparison of an invoice's values with the visible text of the PDF's pages.
//
//   std::vector<std::string> pages = ...;              // one text per page, in page order
//   CompareResult r = compare_with_page_texts(xml_result.invoice, pages);
//   r.verdict;                                         // CompareVerdict::match, ...
//   for (const CompareItem& item : r.items) ...        // found on page 1 as "1.234,50"
//
// One value is looked for with match_value_in_pages, by its kind:
//
//   std::vector<PageText> prepared = {PageText::of("Summe 1.234,50 EUR")};
//   MatchOutcome m = match_value_in_pages(prepared, "1234.5", ValueKind::Amount);
//   // m.status == MatchStatus::found, m.page == 1, m.matched == "1.234,50"
//
// Pages and values meet in two forms: the normal form (lower case, white space collapsed to
// single blanks) and the compact form (lower case, no white space). Texts are matched as
// phrases, then word by word; identifiers as exact tokens, bounded by digits when they are all
// digits; amounts, dates and rates through their printed national renderings (1.234,50,
// 5. März 2024, 19 %), amounts with the sign the page shows next to them.
//
// The page texts come from the caller; nothing here reads the PDF. All functions are pure,
// never fail, keep no state and may run on any thread. Positions are byte offsets in UTF-8;
// characters are Unicode scalar values; white space is the Unicode White_Space property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/model/invoice_model.hpp"

namespace fakturo {

// How a value is rendered and matched.
enum class ValueKind : std::uint8_t {
  Text = 0,           // phrase, then word by word
  Identifier = 1,     // exact token, digit-bounded when all digits
  Amount = 2,         // number renderings; the sign on the page must agree
  AmountAnySign = 3,  // number renderings; sign ignored
  Date = 4,           // fourteen date renderings
  Percent = 5,        // rate renderings with a percent sign
};

// The full lower-case mapping of the text with every run of white space replaced by one
// blank and none at either end.
std::string normalize_text(std::string_view text);

// The full lower-case mapping of the text with every white-space character removed.
std::string compact_text(std::string_view text);

// One page prepared for matching, built once per page.
struct PageText {
  std::string normal;   // normalize_text of the page text
  std::string compact;  // compact_text of the page text

  static PageText of(std::string_view page_text);
};

// Whether the needle occurs in the haystack (false for an empty needle). With the bound an
// occurrence counts only when no digit touches it: the character before it is no digit and
// no "." or "," with a digit before that, and likewise after it. So "19" is in "19 %",
// "(19)" and "19." at the end, but not in "119", "190", "1.190" or "19,5".
bool contains_number_bounded(std::string_view haystack, std::string_view needle, bool bounded);

// Whether, for some occurrence of the first word at s, every word follows in order (each
// searched from the end of the one before) and starts at most `window` bytes after s.
bool words_in_order_within(std::string_view page, std::span<const std::string> words,
                           std::size_t window);

// How one value was found in the pages.
enum class MatchStatus : std::uint8_t {
  found,
  partial,  // some of its words, or the number without its full rendering
  missing,
  conflict,  // an amount found only with the other sign
};

// The answer for one value.
struct MatchOutcome {
  std::optional<std::uint32_t> page;  // 1-based page that decided; none for missing
  MatchStatus status = MatchStatus::missing;
  // What was found: the value itself for texts and identifiers, the rendering for the other
  // kinds; none for missing and for a partial text match.
  std::optional<std::string> matched;
};

// Looks for one value in the pages. The value is trimmed and not empty (a blank value is
// missing). A conflict comes only for ValueKind::Amount: the pages show the amount, but only
// with the other sign.
MatchOutcome match_value_in_pages(std::span<const PageText> pages, std::string_view value,
                                  ValueKind kind);

// One compared value.
struct CompareItem {
  std::string group;      // "Kopfdaten", "Parteien", "Beträge", "Zahlung" or "Positionen"
  std::string bt;         // business-term id, such as "BT-1"
  std::string label;      // German label of the value
  std::string xml_value;  // the value as read, trimmed, never empty; cut as value_excerpt cuts
  MatchStatus status = MatchStatus::missing;
  std::optional<std::uint32_t> page;
  std::optional<std::string> matched;  // MatchOutcome::matched, cut as value_excerpt cuts
  bool important = false;              // a mandatory particular of an invoice (§ 14 Abs. 4 UStG)
};

enum class CompareVerdict : std::uint8_t { match, partial, mismatch };

// The whole comparison.
struct CompareResult {
  std::vector<CompareItem> items;  // in the order they were added
  CompareVerdict verdict = CompareVerdict::match;
  std::uint64_t found = 0;              // items found
  std::uint64_t total = 0;              // all items
  std::uint64_t important_missing = 0;  // important items missing
};

// Appends the item for one value, or nothing when the value is absent or blank.
void add_compare_item(std::span<const PageText> pages, std::vector<CompareItem>& items,
                      std::string_view bt, std::string_view label,
                      const std::optional<std::string>& value, ValueKind kind, bool important,
                      std::string_view group);

// Lines of the invoice beyond this many (in the order of flatten_lines) are not compared.
inline constexpr std::size_t MAX_COMPARED_LINES = 500;

// Page text that takes part: the first MAX_COMPARED_PAGE_BYTES of each page, and of all pages
// together the first MAX_COMPARED_TEXT_BYTES (pages are cut at a character boundary; a page
// beyond the total is compared as empty and keeps its number). Every value is searched
// through all of it, so a page-text file of 256 MiB would otherwise keep a run busy for hours;
// a printed page holds a few kilobytes of text.
inline constexpr std::size_t MAX_COMPARED_PAGE_BYTES = 65'536;
inline constexpr std::size_t MAX_COMPARED_TEXT_BYTES = 1'048'576;

// Compares the invoice's head data, parties, amounts, payment data and lines with the page
// texts (page 1 first, within the bounds above) and derives the verdict. An empty page list is
// allowed. In a credit note (a UBL CreditNote, or a credit-note type code in BT-3) the sign that
// the pages print beside an amount is not compared.
CompareResult compare_with_page_texts(const InvoiceModel& model,
                                      std::span<const std::string> pages);

// The verdict of a finished item list: mismatch for an important conflict; otherwise partial
// (or mismatch with three or more important values missing) when there is a conflict, an
// important value is missing or the items score below 18 points on average (20 for found, 10
// for partial); else match.
CompareVerdict compare_verdict(std::span<const CompareItem> items);

}  // namespace fakturo
