// Matching of texts and identifiers, and the dispatch by kind.
#include <vector>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "match_detail.hpp"

namespace fakturo {
namespace {

using compare_detail::missing;
using compare_detail::outcome_on;

// Pieces shorter than this many characters are no words of a text.
constexpr std::size_t kMinWordChars = 3;

bool is_alphanumeric(char32_t c) {
  if (base::is_alphabetic(c)) return true;
  const base::GeneralCategory g = base::general_category(c);
  return g == base::GeneralCategory::Nd || g == base::GeneralCategory::Nl ||
         g == base::GeneralCategory::No;
}

// The piece without the characters at either end that are not alphanumeric.
std::string_view strip_non_alphanumeric(std::string_view piece) {
  std::size_t begin = 0, end = piece.size();
  while (begin < end) {
    std::size_t next = begin;
    // Bytes that do not decode count as U+FFFD, which is neither letter nor number, so they are
    // stripped like punctuation.
    const char32_t c = base::decode_utf8(piece, next).value_or(base::kReplacementChar);
    if (is_alphanumeric(c)) break;
    begin = next;
  }
  while (end > begin) {
    // To read the last character, step back over the UTF-8 continuation bytes (10xxxxxx) to its
    // first byte and decode forwards from there. "straße)," loses two characters this way and ends
    // at its "e".
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(piece[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    const char32_t c = base::decode_utf8(piece, next).value_or(base::kReplacementChar);
    if (is_alphanumeric(c)) break;
    end = start;
  }
  return piece.substr(begin, end - begin);
}

// The words of a value in normal form: its blank-separated pieces of at least three
// characters, stripped of what is not alphanumeric at their ends.
std::vector<std::string> text_words(std::string_view normal) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  // After the last piece `pos` is size + 1, which ends the loop. An empty text gives one empty
  // piece, which the length test drops.
  while (pos <= normal.size()) {
    std::size_t blank = normal.find(' ', pos);
    if (blank == std::string_view::npos) blank = normal.size();
    const std::string_view piece = normal.substr(pos, blank - pos);
    // The length is taken before stripping: "co." has three characters and yields "co", while "ag"
    // is dropped.
    if (base::utf8_length(piece) >= kMinWordChars) {
      const std::string_view word = strip_non_alphanumeric(piece);
      if (!word.empty()) words.emplace_back(word);
    }
    pos = blank + 1;
  }
  return words;
}

MatchOutcome match_text(std::span<const PageText> pages, std::string_view value) {
  const std::string vn = normalize_text(value);
  const std::string vc = compact_text(value);
  if (vn.empty()) return missing();  // blank: it would occur everywhere
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The compact form finds a value that the page spaces out, such as "M u s t e r" for "Muster".
    if (pages[i].normal.find(vn) != std::string::npos ||
        pages[i].compact.find(vc) != std::string::npos)
      return outcome_on(i, MatchStatus::found, std::string(value));
  }
  const std::vector<std::string> words = text_words(vn);
  if (words.empty()) return missing();
  // Counted in bytes: "anna beispiel schmidt" has 21, so its last word may start up to 83 bytes
  // after its first.
  const std::size_t window = 3 * vn.size() + 20;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::size_t present = 0;
    for (const std::string& w : words)
      if (pages[i].normal.find(w) != std::string::npos) ++present;
    if (present == words.size()) {
      if (words_in_order_within(pages[i].normal, words, window))
        return outcome_on(i, MatchStatus::found, std::string(value));
      return outcome_on(i, MatchStatus::partial, std::nullopt);
    }
    // Two of three words suffice (4 >= 3), one of three does not (2 < 3). The first page that
    // reaches half decides; later pages are not looked at.
    if (2 * present >= words.size()) return outcome_on(i, MatchStatus::partial, std::nullopt);
  }
  return missing();
}

MatchOutcome match_identifier(std::span<const PageText> pages, std::string_view value) {
  const std::string vn = normalize_text(value);
  // Digits alone could sit inside a longer number, so "10115" must not be found in "7101158".
  // Values with other characters are searched plainly.
  const bool normal_bounded = compare_detail::all_digits(vn);
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (contains_number_bounded(pages[i].normal, vn, normal_bounded))
      return outcome_on(i, MatchStatus::found, std::string(value));
  // This pass starts only after the normal form failed on all pages, so a normal hit on a later
  // page wins over a compact hit on an earlier one. The digit test is repeated because "123 456"
  // becomes all digits only here.
  const std::string vc = compact_text(value);
  const bool compact_bounded = compare_detail::all_digits(vc);
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (contains_number_bounded(pages[i].compact, vc, compact_bounded))
      return outcome_on(i, MatchStatus::found, std::string(value));
  return missing();
}

}  // namespace

MatchOutcome match_value_in_pages(std::span<const PageText> pages, std::string_view value,
                                  ValueKind kind) {
  switch (kind) {
    case ValueKind::text:
      return match_text(pages, value);
    case ValueKind::identifier:
      return match_identifier(pages, value);
    case ValueKind::amount:
    case ValueKind::amount_any_sign:
    case ValueKind::date:
    case ValueKind::percent:
      break;
  }
  // Amounts, dates and percentages share one matcher, which still needs the kind to tell them
  // apart.
  return compare_detail::match_number_value(pages, value, kind);
}

}  // namespace fakturo
