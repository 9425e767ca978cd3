// The two text forms of pages and values, the digit-bounded search and the word window.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "bounded_search.hpp"
#include "match_detail.hpp"

namespace fakturo {

std::string normalize_text(std::string_view text) {
  const std::string lower = base::to_lower(text);
  std::string out;
  out.reserve(lower.size());
  bool gap = false;
  for (char32_t c : base::code_points(lower)) {
    if (base::is_white_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    base::append_utf8(out, c);
  }
  return out;
}

std::string compact_text(std::string_view text) {
  const std::string lower = base::to_lower(text);
  std::string out;
  out.reserve(lower.size());
  for (char32_t c : base::code_points(lower))
    if (!base::is_white_space(c)) base::append_utf8(out, c);
  return out;
}

PageText PageText::of(std::string_view page_text) {
  return {normalize_text(page_text), compact_text(page_text)};
}

bool contains_number_bounded(std::string_view haystack, std::string_view needle, bool bounded) {
  if (needle.empty()) return false;
  if (!bounded) return haystack.find(needle) != std::string_view::npos;
  return compare_detail::for_each_bounded_hit(haystack, needle, SIZE_MAX,
                                              [](std::size_t, std::size_t) { return true; });
}

bool words_in_order_within(std::string_view page, std::span<const std::string> words,
                           std::size_t window) {
  if (words.empty()) return false;
  // The last start of each word. The positions reached for a later occurrence of the first
  // word are never smaller than for an earlier one, so once a word has no occurrence left
  // at or after the position, no later occurrence can succeed either.
  std::vector<std::size_t> last(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    last[i] = page.rfind(words[i]);
    if (last[i] == std::string_view::npos) return false;
  }
  const std::string& first = words.front();
  const std::size_t resume = std::max<std::size_t>(first.size(), 1);
  for (std::size_t s = page.find(first); s != std::string_view::npos;
       s = page.find(first, s + resume)) {
    const std::size_t limit = s + window;  // the latest start a word may have
    std::size_t p = s;
    bool passed = true;
    for (std::size_t i = 0; i < words.size() && passed; ++i) {
      if (p > last[i]) return false;
      // Searching only up to the window keeps each occurrence's work small.
      const std::size_t span_end = std::min(page.size(), limit + words[i].size());
      const std::size_t at =
          p > span_end ? std::string_view::npos : page.substr(0, span_end).find(words[i], p);
      if (at == std::string_view::npos) {
        passed = false;
      } else {
        p = at + words[i].size();
      }
    }
    if (passed) return true;
  }
  return false;
}

namespace compare_detail {

std::string without_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

std::size_t digit_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_digit));
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

MatchOutcome outcome_on(std::size_t page_index, MatchStatus status,
                        std::optional<std::string> matched) {
  return {static_cast<std::uint32_t>(page_index + 1), status, std::move(matched)};
}

MatchOutcome missing() { return {std::nullopt, MatchStatus::missing, std::nullopt}; }

}  // namespace compare_detail
}  // namespace fakturo
