/*
 * Normalizes white space and checks length, pattern, digit, bound and enumeration facets for
 * string, QName and numeric values. Each check returns the first violation it finds, so the order
 * of the tests decides which error is reported. Patterns see the normalized text. Strings and
 * QNames match enumerations by that text, while numeric values may also match by value, through
 * the exact decimal form.
 */
#include "corvel/types/facets.hpp"

#include "base/white_space.hpp"
#include "corvel/pattern.hpp"
#include "corvel/types/exact_decimal.hpp"

namespace corvel {
namespace {

using base::is_xml_space;

// A missing enumeration accepts everything, whereas an enumeration that is set but has no texts
// rejects everything.
base::Status<FacetViolation> check_enumeration_text(const FacetSet& f, std::string_view text) {
  if (f.enumeration && !f.enumeration->texts.count(std::string(text))) {
    return base::Err(FacetViolation::enumeration(std::string(text)));
  }
  return {};
}

}  // namespace

// Text that needs no change is passed on as a view; a new string is built only when characters
// differ.
NormalizedText normalize_whitespace(std::string_view text, WhiteSpace mode) {
  switch (mode) {
    case WhiteSpace::Preserve:
      return NormalizedText(text);
    case WhiteSpace::Replace: {
      // The search returns the text size when it finds nothing, which serves as the end mark here
      // and in the loop.
      std::size_t at = base::find_xml_space_but_blank(text);
      if (at == text.size()) return NormalizedText(text);
      std::string out(text);
      // Each hit is overwritten by one blank, so the length stays the same: "a", tab, tab, "b"
      // becomes "a", two blanks, "b".
      for (; at < out.size(); at = base::find_xml_space_but_blank(out, at + 1)) out[at] = ' ';
      return NormalizedText(std::move(out));
    }
    case WhiteSpace::Collapse: {
      std::size_t b = 0, e = text.size();
      while (b < e && is_xml_space(text[b])) ++b;
      // Text made up only of white space collapses to empty.
      if (b == e) return NormalizedText(std::string_view());
      while (e > b && is_xml_space(text[e - 1])) --e;
      const std::string_view middle = text.substr(b, e - b);
      // Once the ends are trimmed, a middle that is already collapsed can be returned as a slice
      // of the input.
      if (base::is_collapsed_xml_space(middle)) return NormalizedText(middle);
      std::string out;
      out.reserve(middle.size());
      base::append_collapsed_xml_space(out, middle);
      return NormalizedText(std::move(out));
    }
  }
  return NormalizedText(text);
}

bool has_bounds(const FacetSet& f) {
  return f.min_inclusive || f.max_inclusive || f.min_exclusive || f.max_exclusive;
}

// Fills only facets that d lacks, so a value set in d is kept even where b has another. Pattern
// steps with entries and all assertions are appended after those of d.
void inherit_facets(FacetSet& d, const FacetSet& b) {
  const auto take = [](auto& mine, const auto& theirs) {
    if (!mine && theirs) mine = theirs;
  };
  take(d.length, b.length);
  take(d.min_length, b.min_length);
  take(d.max_length, b.max_length);
  take(d.enumeration, b.enumeration);
  take(d.white_space, b.white_space);
  take(d.min_inclusive, b.min_inclusive);
  take(d.max_inclusive, b.max_inclusive);
  take(d.min_exclusive, b.min_exclusive);
  take(d.max_exclusive, b.max_exclusive);
  take(d.total_digits, b.total_digits);
  take(d.fraction_digits, b.fraction_digits);
  take(d.explicit_timezone, b.explicit_timezone);
  for (const auto& step : b.patterns) {
    if (!step.empty()) d.patterns.push_back(step);
  }
  d.assertions.insert(d.assertions.end(), b.assertions.begin(), b.assertions.end());
}

// Stores each literal twice: in texts for lookup by text, and in values for comparison by value.
// The two must stay in step.
EnumerationFacet make_enumeration(std::initializer_list<std::string_view> literals) {
  EnumerationFacet e;
  for (auto literal : literals) {
    e.texts.emplace(literal);
    EnumerationValue v;
    v.text = std::string(literal);
    e.values.push_back(std::move(v));
  }
  return e;
}

// Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10: the bytes E2 82
// AC count as one. The input is not validated.
std::size_t count_characters(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The caller chooses the unit of n and counts it beforehand; unit appears only in the message for
// an exact length. Minimum and maximum are inclusive.
FacetStatus check_length_facets(const FacetSet& f, std::uint64_t n, std::string_view unit) {
  if (f.length && n != f.length->value) {
    return base::Err(FacetViolation::length(std::string(unit) + " length " + std::to_string(n) +
                                            " does not equal required length " +
                                            std::to_string(f.length->value)));
  }
  if (f.min_length && n < f.min_length->value) {
    return base::Err(FacetViolation::min_length(n, f.min_length->value));
  }
  if (f.max_length && n > f.max_length->value) {
    return base::Err(FacetViolation::max_length(n, f.max_length->value));
  }
  return {};
}

FacetStatus check_string_facets(const FacetSet& f, std::string_view input) {
  const NormalizedText normalized =
      f.white_space ? normalize_whitespace(input, f.white_space->mode) : NormalizedText(input);
  const std::string_view text = normalized.view();
  // Counting walks the whole text, so it runs only if a length facet is set.
  if (f.length || f.min_length || f.max_length) {
    if (auto s = check_length_facets(f, count_characters(text), "value"); !s) return s;
  }
  if (auto s = match_patterns(f.patterns, text); !s) return s;
  return check_enumeration_text(f, text);
}

// Works like check_string_facets but leaves the length facets unchecked.
FacetStatus check_qname_facets(const FacetSet& f, std::string_view input) {
  const NormalizedText normalized =
      f.white_space ? normalize_whitespace(input, f.white_space->mode) : NormalizedText(input);
  if (auto s = match_patterns(f.patterns, normalized.view()); !s) return s;
  return check_enumeration_text(f, normalized.view());
}

FacetStatus check_numeric_facets(const FacetSet& f, const TypedValue& value,
                                 std::string_view text) {
  // Digit and bound facets: the 96-bit path where the value fits, else the exact one.
  if (f.total_digits || f.fraction_digits || has_bounds(f)) {
    // Stays a success for kinds without a branch below and for text without an exact form, so
    // digit and bound facets do not reject those.
    FacetStatus s;
    switch (value.kind) {
      case TypedValueKind::Decimal:
        s = check_digit_facets(f, value.as_decimal());
        break;
      case TypedValueKind::Integer: {
        const BigInt& n = value.as_integer();
        // 64-bit values go straight to the decimal, others up to 29 digits through its reader.
        std::optional<base::Decimal> d;
        if (auto small = n.to_int64()) {
          // A 96-bit coefficient has at most 29 digits, so longer integers cannot fit. Some with
          // 29 digits do not fit either, such as 9 * 10^28; d then stays empty and the exact path
          // takes over.
          d = base::Decimal::from_int(*small);
        } else if (n.magnitude().size() <= 29) {
          if (auto read = base::Decimal::parse_exact(n.str())) d = *read;
        }
        s = d ? check_digit_facets(f, *d) : check_exact_digit_facets(f, exact_from_integer(n));
        break;
      }
      case TypedValueKind::Union:
      case TypedValueKind::String:
        if (auto x = exact_form(value)) s = check_exact_digit_facets(f, *x);
        break;
      default:
        break;
    }
    if (!s) return s;
  }
  const NormalizedText normalized =
      f.white_space ? normalize_whitespace(text, f.white_space->mode) : NormalizedText(text);
  if (auto s = match_patterns(f.patterns, normalized.view()); !s) return s;
  if (!f.enumeration) return {};
  // Identical text is accepted at once. It also is the only way to match for values without an
  // exact form.
  if (f.enumeration->texts.count(std::string(text))) return {};
  const auto x = exact_form(value);
  if (x) {
    for (const auto& literal : f.enumeration->values) {
      // Compares by value, so 1.50 matches the literal "1.5": both have integer digits "1" and
      // fraction digits "5". Literals that are not decimals are passed over.
      auto e = parse_exact_decimal(normalize_whitespace(literal.text, WhiteSpace::Collapse).view());
      if (e && *e == *x) return {};
    }
  }
  return base::Err(FacetViolation::enumeration(std::string(text)));
}

}  // namespace corvel
