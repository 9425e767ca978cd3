// Matching of amounts, dates and rates through their printed renderings.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "bounded_search.hpp"
#include "fakturo/model/values.hpp"
#include "match_detail.hpp"

namespace fakturo::compare_detail {
namespace {

using Candidates = std::vector<std::string>;

// At most this many hits of one candidate are looked at per page and pass.
constexpr std::size_t kMaxHits = 51;
// A candidate takes part in the compact pass only with this many digits.
constexpr std::size_t kMinCompactDigits = 3;

// std::unique drops only neighbouring duplicates, hence the sort. The byte order it leaves is also
// the order in which the searches try the candidates, so it decides which rendering is reported
// when several are on a page.
void sort_unique(Candidates& c) {
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
}

// How amounts are printed: thousands separator and decimal separator.
struct NumberStyle {
  // Put between groups of three digits; empty for no grouping.
  std::string_view thousands;
  std::string_view decimal;
};
constexpr std::array<NumberStyle, 6> kNumberStyles = {{
    {".", ","},  // 1.234,50
    {"", ","},   // 1234,50
    {",", "."},  // 1,234.50
    {"", "."},   // 1234.50
    {"'", "."},  // 1'234.50
    {" ", ","},  // 1 234,50
}};

// Decimals of the amount renderings, in this order; 0 only for whole amounts.
constexpr std::array<std::uint32_t, 4> kAmountDecimals = {2, 0, 3, 4};

// A separator goes before each digit that has a multiple of three digits left, itself included:
// "1234567" gets one at index 1 (six left) and at index 4 (three left), giving "1.234.567". The
// test i > 0 keeps "123" from starting with one.
std::string grouped(std::string_view digits, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.append(separator);
    out.push_back(digits[i]);
  }
  return out;
}

// The candidates carry no sign; search_amount judges the sign from what stands beside the hit. A
// value that is no number is looked for as lower-case text, since the page texts are lower case.
Candidates amount_candidates(std::string_view value) {
  const auto parsed = parse_amount(value);
  if (!parsed) return {base::to_lower(value)};
  const base::Decimal a = parsed->abs();
  Candidates out;
  for (std::uint32_t d : kAmountDecimals) {
    const base::Decimal r = a.round(d);
    // Without decimals the rendering must be exact, or 1234.50 would also be looked for as a whole
    // number. With decimals a rounded form is accepted: 0.1234 is tried as 0,12, 0,123 and 0,1234.
    if (d == 0 && r != a) continue;
    const std::string t = r.to_fixed(d);
    // Without a point, find gives npos: substr then takes the whole text and the fraction stays
    // empty, so no decimal separator is added.
    const std::size_t point = t.find('.');
    const std::string_view whole = std::string_view(t).substr(0, point);
    const std::string_view fraction =
        point == std::string::npos ? std::string_view() : std::string_view(t).substr(point + 1);
    for (const NumberStyle& style : kNumberStyles) {
      std::string c = grouped(whole, style.thousands);
      if (!fraction.empty()) {
        c.append(style.decimal);
        c.append(fraction);
      }
      out.push_back(std::move(c));
    }
  }
  // Styles coincide for whole amounts: 1234 without decimals gives "1234" twice, and 123 gives the
  // same text six times.
  sort_unique(out);
  return out;
}

// Lower case like the prepared pages, and indexed by month minus one.
constexpr std::array<std::string_view, 12> kGermanMonths = {
    "januar", "februar", "märz",      "april",   "mai",      "juni",
    "juli",   "august",  "september", "oktober", "november", "dezember"};
constexpr std::array<std::string_view, 12> kEnglishMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

std::string two_digits(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

// Forms with a month name are built without blanks, such as "5.märz2024", so on a page that prints
// "5. März 2024" they match in the compact pass. Numeric forms can match in the normal pass
// already. Day and month are tried in both orders with slashes, so 2024-03-05 is found as
// 05/03/2024 and as 03/05/2024.
Candidates date_candidates(std::string_view value) {
  Candidates out;
  if (const auto date = parse_date(value)) {
    const std::string d = std::to_string(date->day()), m = std::to_string(date->month());
    const std::string y = std::to_string(date->year());
    const std::string dd = two_digits(date->day()), mm = two_digits(date->month());
    // In C++ the remainder takes the sign of the year, so a negative one is turned positive before
    // it is padded to two digits.
    const int year_mod = date->year() % 100;
    const std::string yy = two_digits(year_mod < 0 ? -year_mod : year_mod);
    const std::string de(kGermanMonths[date->month() - 1]);
    const std::string en(kEnglishMonths[date->month() - 1]);
    out = {dd + "." + mm + "." + y,
           d + "." + m + "." + y,
           dd + "." + mm + "." + yy,
           d + "." + m + "." + yy,
           y + "-" + mm + "-" + dd,
           dd + "/" + mm + "/" + y,
           mm + "/" + dd + "/" + y,
           dd + "-" + mm + "-" + y,
           y + mm + dd,
           d + "." + de + y,
           dd + "." + de + y,
           d + de + y,
           en + d + "," + y,
           d + en + y};
  } else {
    out = {base::to_lower(value)};
  }
  sort_unique(out);
  for (std::string& c : out) c = without_blanks(c);
  return out;
}

std::string with_comma(std::string text) {
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// Each number is tried with point and comma, as it is and with one and two decimals, and with and
// without a blank before the percent sign: 19 gives "19%", "19 %", "19,0%", "19,00 %" and so on.
// For a whole rate the point and comma forms coincide and are merged.
Candidates rate_candidates(std::string_view value) {
  const auto parsed = parse_amount(value);
  if (!parsed) return {base::to_lower(value)};
  const base::Decimal x = parsed->normalized();
  const std::string s = normalized_rate(x), s1 = x.to_fixed(1), s2 = x.to_fixed(2);
  Candidates out;
  for (const std::string& b : {s, with_comma(s), with_comma(s1), s1, with_comma(s2), s2}) {
    out.push_back(b + "%");
    out.push_back(b + " %");
  }
  sort_unique(out);
  return out;
}

bool is_sign_neutral(char32_t c) { return c == U' ' || c == U'€' || c == U'$'; }

// The code point that ends at `pos`, and `pos` moved to its start.
char32_t previous_code_point(std::string_view text, std::size_t& pos) {
  // Needs pos > 0. Steps back over continuation bytes (10xxxxxx), at most to four bytes, the
  // longest UTF-8 sequence; for "€" that is three bytes.
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  // decode_utf8 moves its position forward, so it gets a copy, while pos goes to the start of the
  // character.
  std::size_t next = start;
  const char32_t c = base::decode_utf8(text, next).value_or(base::kReplacementChar);
  pos = start;
  return c;
}

char32_t code_point_at(std::string_view text, std::size_t& pos) {
  return base::decode_utf8(text, pos).value_or(base::kReplacementChar);
}

// Whether the page shows the hit text[s, e) as a negative amount: a minus, an en dash, a
// minus sign or "(" just before it (blanks and currency signs in between), or after it,
// past blanks, currency signs and a currency code of up to three letters, a trailing "-"
// that no number follows, a minus sign or ")".
bool hit_is_negative(std::string_view text, std::size_t s, std::size_t e) {
  // At most three characters before the hit are looked at: in "-€ 50,00" the blank and the euro
  // sign are passed and the minus decides. Any other character ends the look back.
  std::size_t pos = s;
  for (int taken = 0; taken < 3 && pos > 0; ++taken) {
    const char32_t c = previous_code_point(text, pos);
    if (is_sign_neutral(c)) continue;
    if (c == U'-' || c == U'(' || c == U'\u2013' || c == U'\u2212') return true;
    break;
  }

  pos = e;
  // Reads the character at pos without moving pos; next receives the position behind it, which is
  // taken over only when the character is accepted.
  const auto peek = [&](std::size_t& next) {
    next = pos;
    return code_point_at(text, next);
  };
  std::size_t next = 0;
  while (pos < text.size() && is_sign_neutral(peek(next))) pos = next;
  // Passes up to three letters, so in "50,00 eur -" the minus behind the currency code is still
  // reached.
  if (pos < text.size() && base::is_alphabetic(peek(next))) {
    pos = next;
    for (int more = 0; more < 2 && pos < text.size() && base::is_alphabetic(peek(next)); ++more)
      pos = next;
  }
  while (pos < text.size() && base::is_white_space(peek(next))) pos = next;
  if (pos >= text.size()) return false;
  const char32_t c = peek(next);
  if (c == U'\u2212' || c == U')') return true;
  if (c != U'-') return false;
  pos = next;
  while (pos < text.size() && base::is_white_space(peek(next))) pos = next;
  // A minus with a number behind it joins two numbers: in "50,00 - 60,00" it does not make 50,00
  // negative, but in "50,00-" it does.
  return !digit_at(text, pos);
}

// All pages are searched in normal form before any in compact form. A hit with the wrong sign is
// only remembered, because a later one may agree: for -50, "50,00" on page 1 and "-50,00" on page
// 2 give found on page 2. With any_sign every hit agrees, so no conflict arises.
MatchOutcome search_amount(std::span<const PageText> pages, const Candidates& candidates,
                           bool any_sign, bool negative) {
  std::optional<MatchOutcome> conflict;
  for (bool compact : {false, true}) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const std::string& page = compact ? pages[i].compact : pages[i].normal;
      for (const std::string& candidate : candidates) {
        const std::string needle = compact ? without_blanks(candidate) : candidate;
        // Removing white space joins neighbouring texts, so a short number such as "7" would say
        // little there; "7,00" has three digits and takes part.
        if (needle.empty() || (compact && digit_count(needle) < kMinCompactDigits)) continue;
        bool any_hit = false;
        const bool agrees =
            for_each_bounded_hit(page, needle, kMaxHits, [&](std::size_t s, std::size_t e) {
              any_hit = true;
              // Returning false makes the search go on to the next occurrence of the same
              // candidate.
              return any_sign || hit_is_negative(page, s, e) == negative;
            });
        if (agrees) return outcome_on(i, MatchStatus::found, candidate);
        if (any_hit && !conflict) conflict = outcome_on(i, MatchStatus::conflict, candidate);
      }
    }
  }
  return conflict ? *conflict : missing();
}

MatchOutcome search_date_or_rate(std::span<const PageText> pages, const Candidates& candidates,
                                 bool rate) {
  for (std::size_t i = 0; i < pages.size(); ++i)
    for (const std::string& candidate : candidates)
      if (contains_number_bounded(pages[i].normal, candidate, true))
        return outcome_on(i, MatchStatus::found, candidate);
  // Reached only when no page has a candidate in normal form. A rate such as "19%" has too few
  // digits for this pass, while "19,0%" has enough.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    for (const std::string& candidate : candidates) {
      const std::string needle = without_blanks(candidate);
      if (digit_count(needle) < kMinCompactDigits) continue;
      if (contains_number_bounded(pages[i].compact, needle, true))
        return outcome_on(i, MatchStatus::found, candidate);
    }
  }
  if (!rate) return missing();
  // Last resort for rates: the bare number standing between blanks.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    for (const std::string& candidate : candidates) {
      // Each parsed rate is listed with and without the blank; both would give the same bare
      // number.
      if (candidate.find(' ') != std::string::npos) continue;
      std::string number = candidate;
      while (!number.empty() && number.back() == '%') number.pop_back();
      // The blanks belong to the needle, so the digit bound applies outside them: " 19 " is found
      // in "mwst 19 summe" but not in "5 19 kg". The percent sign is missing, so the match is only
      // partial.
      if (contains_number_bounded(pages[i].normal, " " + number + " ", true))
        return outcome_on(i, MatchStatus::partial, number);
    }
  }
  return missing();
}

}  // namespace

MatchOutcome match_number_value(std::span<const PageText> pages, std::string_view value,
                                ValueKind kind) {
  switch (kind) {
    case ValueKind::amount:
    case ValueKind::amount_any_sign: {
      const auto parsed = parse_amount(value);
      // A zero written with a minus counts as not negative, and so does a value that cannot be
      // parsed.
      const bool negative = parsed && parsed->is_negative() && !parsed->is_zero();
      return search_amount(pages, amount_candidates(value), kind == ValueKind::amount_any_sign,
                           negative);
    }
    case ValueKind::date:
      return search_date_or_rate(pages, date_candidates(value), false);
    case ValueKind::percent:
      return search_date_or_rate(pages, rate_candidates(value), true);
    // These kinds are not matched by number renderings and get a missing outcome here.
    case ValueKind::text:
    case ValueKind::identifier:
      break;
  }
  return missing();
}

}  // namespace fakturo::compare_detail
