/*
 * Applies the XSD facet rules to restricted simple types and to the simple content of complex
 * types. check_facet_restriction compares one step's facets with its base's and returns the merged
 * set, while check_facet_values_in_base tests the enumeration values and bounds the step wrote
 * against the base's value space. Both lean on the text comparison functions, which choose a
 * parser by built-in type code, and on nearest_builtin_code and simple_content_facets to find that
 * code. Rule breaks come back as a FacetViolation, which simple_restriction_error or
 * simple_content_restriction_error turns into a SchemaError, or directly as a SchemaError. A check
 * stops at the first break it finds, so the order of the tests decides which message the user
 * sees.
 */
#include "schema/derivation/facets.hpp"

#include <algorithm>
#include <cmath>

#include "base/text_template.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "corvel/types/datatype.hpp"
#include "corvel/types/exact_decimal.hpp"
#include "corvel/types/facets.hpp"
#include "corvel/types/simple_value.hpp"
#include "corvel/types/value_equality.hpp"

namespace corvel {
namespace {

// The type groups below are written as numeric ranges over this value, so renumbering BuiltInType
// changes which facets apply and how texts are compared.
std::uint8_t num(BuiltInType code) { return code_of(code); }
// Both ends are included: in(c, 14, 23) holds for 14 and for 23.
bool in(BuiltInType code, std::uint8_t lo, std::uint8_t hi) {
  return num(code) >= lo && num(code) <= hi;
}

// The final empty return is reached only by a value outside the enumerators; the names go into
// violation messages, not into comparisons.
const char* white_space_name(WhiteSpace w) {
  switch (w) {
    case WhiteSpace::Preserve:
      return "Preserve";
    case WhiteSpace::Replace:
      return "Replace";
    case WhiteSpace::Collapse:
      return "Collapse";
  }
  return "";
}

const char* timezone_name(ExplicitTimezone t) {
  switch (t) {
    case ExplicitTimezone::Required:
      return "Required";
    case ExplicitTimezone::Prohibited:
      return "Prohibited";
    case ExplicitTimezone::Optional:
      return "Optional";
  }
  return "";
}

// Indeterminate yields an empty word. bound_beyond_base skips that result before it builds its
// message, so the sentence does not lose its relation.
const char* relation_word(ValueOrder r) {
  switch (r) {
    case ValueOrder::Less:
      return "less than";
    case ValueOrder::Equal:
      return "equal to";
    case ValueOrder::Greater:
      return "greater than";
    case ValueOrder::Indeterminate:
      break;
  }
  return "";
}

// Only the four kinds listed here have their year read; for other kinds the answer is false, so
// as_date_time() is not called on a value of another kind.
bool has_negative_year(const TypedValue& v) {
  switch (v.kind) {
    case TypedValueKind::DateTime:
    case TypedValueKind::Date:
    case TypedValueKind::GYearMonth:
    case TypedValueKind::GYear:
      return v.as_date_time().year < 0;
    default:
      return false;
  }
}

// compare_facet_texts passes decimal and float texts through here before parsing, so ' 5 ' is read
// as 5.
std::string collapsed(std::string_view text) {
  return normalize_whitespace(text, WhiteSpace::Collapse).str();
}

// The four bounds in the order the restriction rule walks them.
struct BoundRef {
  // A member pointer lets one loop read the same bound from two FacetSets, as in d.*b.field and
  // base.*b.field, without a branch per kind.
  FacetKind kind;
  std::optional<BoundFacet> FacetSet::*field;
};
// Where several bounds are wrong, this order decides which one is reported.
constexpr BoundRef kBounds[] = {
    {FacetKind::MinInclusive, &FacetSet::min_inclusive},
    {FacetKind::MaxInclusive, &FacetSet::max_inclusive},
    {FacetKind::MinExclusive, &FacetSet::min_exclusive},
    {FacetKind::MaxExclusive, &FacetSet::max_exclusive},
};

// Which comparison results of (derived bound, base bound) break the restriction, per pair.
constexpr unsigned kLess = 1, kEqual = 2, kGreater = 4;
// Returns a mask of the results that are errors; the caller ANDs it with bit() of the actual
// result. A derived maxInclusive 12 over a base maxInclusive 10 compares Greater (4), the mask is
// kGreater, and the step fails. A derived maxExclusive 10 over the same base compares Equal (2),
// which is outside the mask, so it passes.
unsigned failing(FacetKind d, FacetKind b) {
  auto col = [&]() -> int {
    switch (b) {
      case FacetKind::MinInclusive:
        return 0;
      case FacetKind::MinExclusive:
        return 1;
      case FacetKind::MaxInclusive:
        return 2;
      // Any kind that is not one of the other three lands in the maxExclusive column, and the row
      // choice below does the same, so callers must pass bound kinds only.
      default:
        return 3;
    }
  }();
  // Rows are the derived kind and columns the base kind, both in the order minInclusive,
  // minExclusive, maxInclusive, maxExclusive. This differs from the order of kBounds, so an index
  // into kBounds cannot be used here.
  static constexpr unsigned kTable[4][4] = {
      // base: minInclusive, minExclusive, maxInclusive, maxExclusive
      {kLess, kLess | kEqual, kGreater, kEqual | kGreater},  // derived minInclusive
      {kLess, kLess, kEqual | kGreater, kEqual | kGreater},  // derived minExclusive
      {kLess, kLess | kEqual, kGreater, kEqual | kGreater},  // derived maxInclusive
      {kLess | kEqual, kLess | kEqual, kGreater, kGreater},  // derived maxExclusive
  };
  int row = d == FacetKind::MinInclusive   ? 0
            : d == FacetKind::MinExclusive ? 1
            : d == FacetKind::MaxInclusive ? 2
                                           : 3;
  return kTable[row][col];
}

// Indeterminate maps to 0, which no mask contains: two bounds that cannot be ordered do not count
// as a violation.
unsigned bit(ValueOrder r) {
  switch (r) {
    case ValueOrder::Less:
      return kLess;
    case ValueOrder::Equal:
      return kEqual;
    case ValueOrder::Greater:
      return kGreater;
    case ValueOrder::Indeterminate:
      break;
  }
  return 0;
}

std::string u64(std::uint64_t v) { return std::to_string(v); }

const char* bound_code(FacetKind k) {
  switch (k) {
    case FacetKind::MinInclusive:
      return "minInclusive-valid-restriction";
    case FacetKind::MaxInclusive:
      return "maxInclusive-valid-restriction";
    case FacetKind::MinExclusive:
      return "minExclusive-valid-restriction";
    default:
      return "maxExclusive-valid-restriction";
  }
}

std::string display_name(const SchemaSet& set, const SimpleTypeDef& t) {
  return component_name(set, t.name, t.target_namespace);
}

// False as well when the set has no key for the built-in code.
bool derived_from_code(const SchemaSet& set, SimpleTypeKey k, BuiltInType code) {
  auto base = builtin_type_key(builtin_types(set), code);
  return base && is_simple_type_derived_from(set, k, *base);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The stricter XML Schema 1.0 reading of anyURI enumeration values (RFC 2396 escapes).
bool strict_uri_text(std::string_view v) {
  // The general anyURI test comes first; what follows only narrows it.
  if (!is_valid_any_uri(v)) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' || v[i] == '^') return false;
    // A percent sign needs two hex digits after it. In '%4' the index test gives 0 + 2 >= 2 and
    // rejects before v[2] could be read; in '%41' it gives 2 >= 3, so both digits are looked at.
    if (v[i] == '%' && (i + 2 >= v.size() || !is_hex(v[i + 1]) || !is_hex(v[i + 2]))) {
      return false;
    }
  }
  return true;
}

// Keeps just the success flag; callers that need the parsed value call validate_simple_value
// themselves.
bool valid_in(SchemaSet& set, std::string_view text, TypeKey type) {
  return static_cast<bool>(validate_simple_value(text, type, set));
}

// The result is a view into the argument's storage, so the text behind it must outlive the result.
// A text of blanks alone becomes empty.
std::string_view trim_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The QName path of the enumeration check: the base is xs:QName or xs:NOTATION derived.
std::optional<SchemaError> check_qname_enumeration(SchemaSet& set, const SimpleTypeDef& t,
                                                   SimpleTypeKey base) {
  const EnumerationFacet& e = *t.facets.enumeration;
  std::string name = display_name(set, t);
  auto fail = [&](std::string message) {
    return structural(set, std::move(message), t.source, "enumeration-valid-restriction");
  };
  // Sorting makes the reported value the smallest offending text, whatever order the facet stores
  // them in.
  std::vector<std::string> texts = sorted_enumeration_texts(e);
  // Blank values are refused before the base is looked at, so they fail even when the base has no
  // enumeration.
  for (const std::string& text : texts) {
    if (trim_space(text).empty()) {
      return fail("Enumeration value '' in type '" + name +
                  "' is not in the value space of the base type");
    }
  }
  auto base_facets = effective_facets(set, base);
  // A base without an enumeration limits nothing further here, and the step's names are accepted.
  if (!base_facets->enumeration) return std::nullopt;
  auto compiled = compiled_enumeration(set, base);
  if (!compiled) return std::nullopt;
  // Part of the lookup key below, so a NOTATION name and a QName with the same namespace and local
  // part stay different entries.
  bool notation = derived_from_code(set, base, BuiltInType::Notation);
  const auto& base_texts = base_facets->enumeration->texts;
  for (const std::string& text : texts) {
    bool has_record = false;
    bool ok = true;
    // One text may have several records, since the same 'p:a' can be written where p is bound to
    // different namespaces. Each record with this text has to pass; the first that does not
    // settles the text as bad.
    for (const EnumerationValue& v : e.values) {
      if (v.text != text) continue;
      has_record = true;
      std::string_view trimmed = trim_space(v.text);
      std::string_view local = trimmed;
      // A name without a prefix takes the default namespace in scope where the value was written,
      // which may be absent. A prefixed name replaces this below.
      std::optional<NameId> ns = v.namespace_bindings.default_namespace;
      bool resolved = true;
      if (auto colon = trimmed.find(':'); colon != std::string_view::npos) {
        std::string_view prefix = trimmed.substr(0, colon);
        local = trimmed.substr(colon + 1);
        // Looks the prefix up without adding it to the name table. A prefix the table does not
        // know stays unbound.
        auto pid = find_name(set.name_table, prefix, hash_name(set.name_table, prefix));
        std::optional<NameId> bound;
        if (pid) {
          for (const auto& [p, n] : v.namespace_bindings.pairs) {
            if (p == *pid) {
              bound = n;
              break;
            }
          }
          // The xml prefix is bound by the Namespaces standard without a declaration, so it
          // resolves even when the recorded pairs do not list it. A recorded pair is found first
          // and wins.
          if (!bound && *pid == well_known(WellKnownName::Xml)) {
            bound = well_known(WellKnownName::XmlNamespace);
          }
        }
        resolved = bound.has_value();
        ns = bound;
      }
      bool passes;
      if (!resolved) {
        // With no namespace for the prefix there is no key to look up, so the texts themselves are
        // compared, trimmed and as written.
        passes = base_texts.count(std::string(trimmed)) || base_texts.count(text);
      } else {
        auto lid = find_name(set.name_table, local, hash_name(set.name_table, local));
        // Names match by namespace and local part, so 'a:x' in the step equals 'b:x' in the base
        // when both prefixes lead to the same namespace. A local name absent from the name table
        // fails at once.
        passes = lid && compiled->qname_keys.count(QNameEnumKey{notation, ns, *lid});
      }
      if (!passes) {
        ok = false;
        break;
      }
    }
    // Texts without a value record carry no bindings to resolve, so the raw text must occur in the
    // base.
    if (!has_record) ok = base_texts.count(text) > 0;
    if (!ok) {
      return fail("Enumeration value '" + text + "' in type '" + name +
                  "' is not in the base type's enumeration");
    }
  }
  return std::nullopt;
}

std::optional<SchemaError> check_bound_in_base_value_space(SchemaSet& set, const FacetSet& own,
                                                           TypeKey base, const std::string& name,
                                                           const std::optional<SourceRef>& source) {
  std::optional<SimpleContentFacets> base_facets;
  // The flag is separate from the optional because a lookup that found nothing must also count as
  // done; otherwise it would be repeated for the second exclusive bound.
  bool base_facets_known = false;
  for (const BoundRef& b : kBounds) {
    const auto& facet = own.*b.field;
    if (!facet) continue;
    if (valid_in(set, facet->text, base)) continue;
    // An exclusive bound may repeat the base's own, although that value lies outside the base's
    // value space. With base minExclusive 5, a derived minExclusive 5 is not a valid base value,
    // yet it equals the base's bound and is accepted. Inclusive bounds get no such exception.
    if (b.kind == FacetKind::MinExclusive || b.kind == FacetKind::MaxExclusive) {
      if (!base_facets_known) {
        base_facets = simple_content_facets(set, base);
        base_facets_known = true;
      }
      if (base_facets) {
        const auto& same = base_facets->facets.*b.field;
        if (same && facet_texts_equal(base_facets->code, facet->text, same->text)) continue;
      }
    }
    return structural(set,
                      std::string(facet_kind_name(b.kind)) + " value '" + facet->text +
                          "' in type '" + name + "' is not in the value space of the base type",
                      source, bound_code(b.kind));
  }
  return std::nullopt;
}

// Lists have no order, so a list on either side gives Indeterminate. The schema set's XSD version
// selects the comparison mode, unlike compare_facet_texts, which passes a constant.
ValueOrder compare_typed_values(const SchemaSet& set, const TypedValue& a, std::string_view ta,
                                const TypedValue& b, std::string_view tb) {
  const TypedValue* x = &a.unwrapped();
  const TypedValue* y = &b.unwrapped();
  if (x->kind == TypedValueKind::List || y->kind == TypedValueKind::List) {
    return ValueOrder::Indeterminate;
  }
  return compare_values(!is_xsd11(set), *x, ta, *y, tb);
}

}  // namespace

// The table is indexed by the numeric value of FacetKind, so its entries must stay in enumerator
// order, and a new enumerator needs an entry here or the index runs past the end.
const char* facet_kind_name(FacetKind kind) {
  static constexpr const char* kNames[] = {
      "length",      "minLength",      "maxLength",        "pattern",      "enumeration",
      "whiteSpace",  "minInclusive",   "maxInclusive",     "minExclusive", "maxExclusive",
      "totalDigits", "fractionDigits", "explicitTimezone", "assertion"};
  return kNames[static_cast<std::uint8_t>(kind)];
}

// Pairs each facet with whether it is present, for inapplicable_facets. Pattern, enumeration and
// assertion are left out on purpose of the result: the list and union branches there would
// otherwise report them as inapplicable.
std::vector<std::pair<bool, FacetKind>> applicability_facets(const FacetSet& f) {
  return {
      {f.length.has_value(), FacetKind::Length},
      {f.min_length.has_value(), FacetKind::MinLength},
      {f.max_length.has_value(), FacetKind::MaxLength},
      {f.white_space.has_value(), FacetKind::WhiteSpace},
      {f.min_inclusive.has_value(), FacetKind::MinInclusive},
      {f.max_inclusive.has_value(), FacetKind::MaxInclusive},
      {f.min_exclusive.has_value(), FacetKind::MinExclusive},
      {f.max_exclusive.has_value(), FacetKind::MaxExclusive},
      {f.total_digits.has_value(), FacetKind::TotalDigits},
      {f.fraction_digits.has_value(), FacetKind::FractionDigits},
      {f.explicit_timezone.has_value(), FacetKind::ExplicitTimezone},
  };
}

// Returns the names of the present facets that do not fit the type, in input order; empty means
// they all fit. The variety is decided first, so the type code matters for atomic types only.
std::vector<std::string> inapplicable_facets(const std::vector<std::pair<bool, FacetKind>>& facets,
                                             Variety variety, BuiltInType c,
                                             bool any_simple_applies_all) {
  std::vector<std::string> out;
  for (auto [present, kind] : facets) {
    if (!present) continue;
    bool applies;
    if (variety == Variety::List) {
      applies = kind == FacetKind::Length || kind == FacetKind::MinLength ||
                kind == FacetKind::MaxLength || kind == FacetKind::WhiteSpace;
    } else if (variety == Variety::Union) {
      applies = false;
    } else if (c == BuiltInType::AnySimpleType && any_simple_applies_all) {
      applies = true;
    } else {
      switch (kind) {
        case FacetKind::Length:
        case FacetKind::MinLength:
        case FacetKind::MaxLength:
          applies = in(c, 14, 23) || in(c, 53, 60);
          break;
        case FacetKind::WhiteSpace:
          applies = in(c, 13, 57);
          break;
        case FacetKind::MinInclusive:
        case FacetKind::MaxInclusive:
        case FacetKind::MinExclusive:
        case FacetKind::MaxExclusive:
          applies = in(c, 25, 52);
          break;
        case FacetKind::TotalDigits:
        case FacetKind::FractionDigits:
          // The same codes that compare_facet_texts reads as exact decimals; a change to one set
          // should be matched in the other.
          applies = num(c) == 25 || in(c, 28, 40);
          break;
        case FacetKind::ExplicitTimezone:
          applies = in(c, 42, 49) || num(c) == 52;
          break;
        default:
          applies = true;
      }
    }
    if (!applies) out.emplace_back(facet_kind_name(kind));
  }
  return out;
}

// Orders two bound texts by the value space of the type code. Texts that do not parse, NaN, lists
// and unions, and codes outside the handled ranges give Indeterminate, which callers treat as no
// violation; whether a text is valid at all is tested by check_bound_in_base_value_space.
ValueOrder compare_facet_texts(BuiltInType code, std::string_view a, std::string_view b) {
  // These go through exact decimals rather than double, so long digit strings that differ in the
  // last place are still told apart.
  if (num(code) == 25 || in(code, 28, 40)) {
    auto x = parse_exact_decimal(collapsed(a));
    auto y = parse_exact_decimal(collapsed(b));
    if (!x || !y) return ValueOrder::Indeterminate;
    int c = compare_exact_decimals(*x, *y);
    return c < 0 ? ValueOrder::Less : c > 0 ? ValueOrder::Greater : ValueOrder::Equal;
  }
  if (num(code) == 26 || num(code) == 27) {
    // Float texts are parsed as float first and then widened, which loses nothing, so two texts
    // that round to the same float compare Equal here while double could separate them.
    double x, y;
    if (num(code) == 26) {
      auto fx = parse_float(collapsed(a));
      auto fy = parse_float(collapsed(b));
      if (!fx || !fy) return ValueOrder::Indeterminate;
      x = *fx;
      y = *fy;
    } else {
      auto dx = parse_double(collapsed(a));
      auto dy = parse_double(collapsed(b));
      if (!dx || !dy) return ValueOrder::Indeterminate;
      x = *dx;
      y = *dy;
    }
    // NaN makes both < and > false, so without this test it would fall through to Equal.
    if (std::isnan(x) || std::isnan(y)) return ValueOrder::Indeterminate;
    return x < y ? ValueOrder::Less : x > y ? ValueOrder::Greater : ValueOrder::Equal;
  }
  if (in(code, 13, 24) || in(code, 41, 57)) {
    const Datatype* dt = datatype_for(code);
    if (!dt) return ValueOrder::Indeterminate;
    auto x = dt->parse(a);
    auto y = dt->parse(b);
    if (!x || !y) return ValueOrder::Indeterminate;
    if (x->kind == TypedValueKind::List || x->kind == TypedValueKind::Union ||
        y->kind == TypedValueKind::List || y->kind == TypedValueKind::Union) {
      return ValueOrder::Indeterminate;
    }
    // A negative year against a non-negative one is left unordered, so such a pair raises no bound
    // violation.
    if (has_negative_year(*x) != has_negative_year(*y)) return ValueOrder::Indeterminate;
    // The constant false is the value compare_typed_values passes for an XSD 1.1 set; no schema
    // set is available here to ask.
    return compare_values(false, *x, a, *y, b);
  }
  return ValueOrder::Indeterminate;
}

bool facet_texts_equal(BuiltInType code, std::string_view a, std::string_view b) {
  // Identical texts are equal even for a code without a datatype or a text that does not parse;
  // past this point either case means unequal.
  if (a == b) return true;
  const Datatype* dt = datatype_for(code);
  if (!dt) return false;
  auto x = dt->parse(a);
  auto y = dt->parse(b);
  if (!x || !y) return false;
  return values_equal_lexical(*x, a, *y, b);
}

namespace {

using FV = FacetViolation;

// Facets that may not stand together in one restriction step.
std::optional<FacetViolation> conflict_in_step(const FacetSet& d, const FacetSet& b) {
  if (d.min_inclusive && d.min_exclusive) {
    return FV::conflict("cannot have both minInclusive and minExclusive");
  }
  if (d.max_inclusive && d.max_exclusive) {
    return FV::conflict("cannot have both maxInclusive and maxExclusive");
  }
  // length beside minLength is allowed when the minLength merely repeats the base's, the base has
  // no length, and length is not smaller. Base minLength 2 with step length 5 and minLength 2
  // passes; step minLength 3 does not, since it differs from the base's 2.
  if (d.length && d.min_length &&
      !(d.length->value >= d.min_length->value && !b.length && b.min_length &&
        b.min_length->value == d.min_length->value)) {
    return FV::conflict("length and minLength cannot both appear in the same restriction step");
  }
  // The mirror case: over base maxLength 9, a step with length 5 and maxLength 9 passes, while
  // maxLength 8 does not.
  if (d.length && d.max_length &&
      !(d.max_length->value >= d.length->value && !b.length && b.max_length &&
        b.max_length->value == d.max_length->value)) {
    return FV::conflict("length and maxLength cannot both appear in the same restriction step");
  }
  return std::nullopt;
}

// Each bound of the step against each bound of the base.
std::optional<FacetViolation> bound_beyond_base(const FacetSet& d, const FacetSet& b,
                                                BuiltInType code) {
  for (const BoundRef& db : kBounds) {
    const auto& df = d.*db.field;
    if (!df) continue;
    // Bounds of opposite sides are compared too, so a derived minInclusive 12 over a base
    // maxInclusive 10 is caught here although the base has no lower bound.
    for (const BoundRef& bb : kBounds) {
      const auto& bf = b.*bb.field;
      if (!bf) continue;
      ValueOrder r = compare_facet_texts(code, df->text, bf->text);
      if (r == ValueOrder::Indeterminate || !(failing(db.kind, bb.kind) & bit(r))) continue;
      std::string dn = facet_kind_name(db.kind);
      return FV::derivation(dn + " '" + df->text + "' is " + relation_word(r) + " the base's " +
                            facet_kind_name(bb.kind) + " '" + bf->text + "' (" + dn +
                            " valid restriction)");
    }
  }
  return std::nullopt;
}

// length, minLength and maxLength: the base's where the step has none, else no looser.
std::optional<FacetViolation> merge_lengths(FacetSet& m, const FacetSet& b) {
  // length allows no tightening: any other value fails, and fixed only changes which violation is
  // reported.
  if (b.length) {
    if (!m.length) {
      m.length = b.length;
    } else if (m.length->value != b.length->value) {
      if (b.length->fixed) {
        return FV::fixed_override("length", u64(b.length->value), u64(m.length->value));
      }
      return FV::derivation("length " + u64(m.length->value) + " differs from base length " +
                            u64(b.length->value) + " (length valid restriction)");
    }
  }
  if (b.min_length) {
    if (!m.min_length) {
      // Fills the gap in the merged set, so a later conflict with an inherited value shows up in
      // check_facet_consistency.
      m.min_length = b.min_length;
    } else if (b.min_length->fixed) {
      // A fixed facet must be repeated exactly, so even a stricter value fails: over a fixed
      // minLength 2, a step minLength 3 is a fixed override.
      if (m.min_length->value != b.min_length->value) {
        return FV::fixed_override("minLength", u64(b.min_length->value), u64(m.min_length->value));
      }
    } else if (m.min_length->value < b.min_length->value) {
      return FV::derivation("minLength " + u64(m.min_length->value) +
                            " is less restrictive than base minLength " + u64(b.min_length->value));
    }
  }
  if (b.max_length) {
    if (!m.max_length) {
      m.max_length = b.max_length;
    } else if (b.max_length->fixed) {
      if (m.max_length->value != b.max_length->value) {
        return FV::fixed_override("maxLength", u64(b.max_length->value), u64(m.max_length->value));
      }
    } else if (m.max_length->value > b.max_length->value) {
      return FV::derivation("maxLength " + u64(m.max_length->value) +
                            " is less restrictive than base maxLength " + u64(b.max_length->value));
    }
  }
  return std::nullopt;
}

// The step's enumeration values lie in the base's.
std::optional<FacetViolation> merge_enumeration(FacetSet& m, const FacetSet& b, BuiltInType code) {
  if (!b.enumeration) return std::nullopt;
  if (!m.enumeration) {
    m.enumeration = b.enumeration;
    return std::nullopt;
  }
  std::vector<std::string> base_texts = sorted_enumeration_texts(*b.enumeration);
  for (const std::string& v : sorted_enumeration_texts(*m.enumeration)) {
    // The set lookup settles identical spellings cheaply; the scan below compares by value, for
    // texts that are spelled differently but mean the same.
    if (b.enumeration->texts.count(v)) continue;
    bool found = std::any_of(base_texts.begin(), base_texts.end(),
                             [&](const std::string& t) { return facet_texts_equal(code, v, t); });
    if (!found) return FV::derivation("enumeration value '" + v + "' is not in base enumeration");
  }
  return std::nullopt;
}

// whiteSpace may only tighten: preserve, replace, collapse.
std::optional<FacetViolation> merge_white_space(FacetSet& m, const FacetSet& b) {
  if (!b.white_space) return std::nullopt;
  if (!m.white_space) {
    m.white_space = b.white_space;
    return std::nullopt;
  }
  WhiteSpace mw = m.white_space->mode, bw = b.white_space->mode;
  // Tested before the looseness rule, so a fixed base also refuses a tighter mode and reports the
  // override.
  if (b.white_space->fixed && mw != bw) {
    return FV::fixed_override("whiteSpace", white_space_name(bw), white_space_name(mw));
  }
  if ((bw == WhiteSpace::Replace && mw == WhiteSpace::Preserve) ||
      (bw == WhiteSpace::Collapse && mw != WhiteSpace::Collapse)) {
    return FV::derivation(std::string("whiteSpace ") + white_space_name(mw) +
                          " is less restrictive than base " + white_space_name(bw));
  }
  return std::nullopt;
}

// The base's bounds where the step sets neither form of the same side; fixed ones stay.
std::optional<FacetViolation> merge_bounds(FacetSet& m, const FacetSet& b, BuiltInType code) {
  for (const BoundRef& br : kBounds) {
    const auto& bf = b.*br.field;
    if (!bf) continue;
    auto& mf = m.*br.field;
    bool lower = br.kind == FacetKind::MinInclusive || br.kind == FacetKind::MinExclusive;
    // The other form of the same side, inclusive against exclusive. Over base minInclusive 5, a
    // step minExclusive 7 leaves the base bound uncopied; copying it would put both forms in the
    // merged set.
    const auto& counterpart =
        lower ? (br.kind == FacetKind::MinInclusive ? m.min_exclusive : m.min_inclusive)
              : (br.kind == FacetKind::MaxInclusive ? m.max_exclusive : m.max_inclusive);
    if (!mf) {
      if (!counterpart) mf = bf;
    } else if (bf->fixed && !facet_texts_equal(code, mf->text, bf->text)) {
      return FV::fixed_override(facet_kind_name(br.kind), bf->text, mf->text);
    }
  }
  return std::nullopt;
}

// totalDigits or fractionDigits: the base's where the step has none, else no larger.
std::optional<FacetViolation> merge_digits(std::optional<DigitsFacet>& mine,
                                           const std::optional<DigitsFacet>& base_facet,
                                           const char* name) {
  if (!base_facet) return std::nullopt;
  if (!mine) {
    mine = base_facet;
  } else if (base_facet->fixed) {
    if (mine->value != base_facet->value) {
      return FV::fixed_override(name, u64(base_facet->value), u64(mine->value));
    }
  } else if (mine->value > base_facet->value) {
    return FV::derivation(std::string(name) + " " + u64(mine->value) +
                          " is less restrictive than base " + name + " " + u64(base_facet->value));
  }
  return std::nullopt;
}

// A required or prohibited explicitTimezone stays as it is.
std::optional<FacetViolation> merge_explicit_timezone(FacetSet& m, const FacetSet& b) {
  if (!b.explicit_timezone) return std::nullopt;
  if (!m.explicit_timezone) {
    m.explicit_timezone = b.explicit_timezone;
    return std::nullopt;
  }
  ExplicitTimezone mt = m.explicit_timezone->mode, bt = b.explicit_timezone->mode;
  if ((bt == ExplicitTimezone::Required || bt == ExplicitTimezone::Prohibited) && mt != bt) {
    return FV::derivation(std::string("explicitTimezone ") + timezone_name(mt) +
                          " is not a valid restriction of base " + timezone_name(bt));
  }
  // Required and Prohibited bases were settled above, so a differing mode here means an Optional
  // base: it may be narrowed unless it is fixed.
  if (b.explicit_timezone->fixed && mt != bt) {
    return FV::fixed_override("explicitTimezone", timezone_name(bt), timezone_name(mt));
  }
  return std::nullopt;
}

}  // namespace

// Returns the step's facets completed with the base's, or the first violation. The code picks how
// bound and enumeration texts are compared. Neither argument is changed, as merging happens on a
// copy.
base::Result<FacetSet, FacetViolation> check_facet_restriction(const FacetSet& d, const FacetSet& b,
                                                               BuiltInType code) {
  // Must look at the step before merging: afterwards an inherited minLength beside the step's own
  // length would look like two facets written together.
  if (auto v = conflict_in_step(d, b)) return base::Err(*v);
  if (auto v = bound_beyond_base(d, b, code)) return base::Err(*v);
  FacetSet m = d;
  if (auto v = merge_lengths(m, b)) return base::Err(*v);
  // Base patterns are added as whole steps instead of being joined with the step's own, because in
  // XSD patterns of one step are alternatives while different steps must all match.
  for (const PatternStep& step : b.patterns) {
    if (!step.empty()) m.patterns.push_back(step);
  }
  if (auto v = merge_enumeration(m, b, code)) return base::Err(*v);
  if (auto v = merge_white_space(m, b)) return base::Err(*v);
  if (auto v = merge_bounds(m, b, code)) return base::Err(*v);
  if (auto v = merge_digits(m.total_digits, b.total_digits, "totalDigits")) return base::Err(*v);
  if (auto v = merge_digits(m.fraction_digits, b.fraction_digits, "fractionDigits")) {
    return base::Err(*v);
  }
  m.assertions.insert(m.assertions.end(), b.assertions.begin(), b.assertions.end());
  if (auto v = merge_explicit_timezone(m, b)) return base::Err(*v);
  // Runs last because it needs the inherited values. Base maxLength 5 with step minLength 8 passes
  // each merge, and only the merged pair 8 and 5 shows the conflict.
  if (auto v = check_facet_consistency(m, code)) return base::Err(*v);
  return m;
}

// Looks at a single facet set without its base. Bound texts that cannot be ordered pass.
std::optional<FacetViolation> check_facet_consistency(const FacetSet& f, BuiltInType code) {
  using FV = FacetViolation;
  if (f.min_length) {
    if (f.max_length && f.max_length->value < f.min_length->value) {
      return FV::conflict("minLength " + u64(f.min_length->value) + " is greater than maxLength " +
                          u64(f.max_length->value));
    }
    if (f.length && f.length->value < f.min_length->value) {
      return FV::conflict("length " + u64(f.length->value) + " is less than minLength " +
                          u64(f.min_length->value));
    }
  }
  if (f.length && f.max_length && f.max_length->value < f.length->value) {
    return FV::conflict("length " + u64(f.length->value) + " is greater than maxLength " +
                        u64(f.max_length->value));
  }
  if (f.total_digits && f.fraction_digits && f.fraction_digits->value > f.total_digits->value) {
    return FV::conflict("fractionDigits " + u64(f.fraction_digits->value) +
                        " is greater than totalDigits " + u64(f.total_digits->value));
  }
  struct Pair {
    const std::optional<BoundFacet>& low;
    const std::optional<BoundFacet>& high;
    // The results that break the pair. Equal is allowed when both bounds are of the same form, and
    // an error when one is inclusive and the other exclusive: minInclusive 5 with maxInclusive 5
    // still admits 5, while minInclusive 5 with maxExclusive 5 admits nothing.
    unsigned fails;
    const char* message;  // low name, relation, high name
  };
  const Pair pairs[] = {
      {f.min_inclusive, f.max_inclusive, kGreater,
       "minInclusive '{}' is greater than maxInclusive '{}'"},
      {f.min_exclusive, f.max_exclusive, kGreater,
       "minExclusive '{}' is greater than maxExclusive '{}'"},
      {f.min_inclusive, f.max_exclusive, kEqual | kGreater,
       "minInclusive '{}' must be less than maxExclusive '{}'"},
      {f.min_exclusive, f.max_inclusive, kEqual | kGreater,
       "minExclusive '{}' must be less than maxInclusive '{}'"},
  };
  for (const Pair& p : pairs) {
    if (!p.low || !p.high) continue;
    if (!(bit(compare_facet_texts(code, p.low->text, p.high->text)) & p.fails)) continue;
    return FV::conflict(base::fill(p.message, {p.low->text, p.high->text}));
  }
  return std::nullopt;
}

// Empty for a complex base or an unknown key, which callers must handle.
std::optional<FacetSet> restriction_base_facets(SchemaSet& set, TypeKey base) {
  if (!base.is_simple()) return std::nullopt;
  const SimpleTypeDef* t = set.simple_types.get(base.simple_key());
  if (!t) return std::nullopt;
  FacetSet f = *effective_facets(set, base.simple_key());
  // Bounds, lengths and the rest are the effective ones, but the enumeration is the one the base
  // itself declares, so merge_enumeration compares with that step alone.
  f.enumeration = t->facets.enumeration;
  return f;
}

std::vector<std::string> sorted_enumeration_texts(const EnumerationFacet& e) {
  std::vector<std::string> out(e.texts.begin(), e.texts.end());
  std::sort(out.begin(), out.end());
  return out;
}

// Enumeration values are tested first, then each bound, then the order of the bounds. The order
// test skips bounds it cannot read, so the value space test goes before it.
std::optional<SchemaError> check_facet_values_in_base(SchemaSet& set, const SimpleTypeDef& t,
                                                      TypeKey base) {
  std::string name = display_name(set, t);
  // QName and NOTATION values depend on namespace bindings, so they are compared as resolved
  // names, and this path ends here without the bound checks.
  if (base.is_simple() && (derived_from_code(set, base.simple_key(), BuiltInType::QName) ||
                           derived_from_code(set, base.simple_key(), BuiltInType::Notation))) {
    if (!t.facets.enumeration) return std::nullopt;
    return check_qname_enumeration(set, t, base.simple_key());
  }
  if (t.facets.enumeration) {
    std::vector<std::string> texts = sorted_enumeration_texts(*t.facets.enumeration);
    // The stricter URI reading applies to XSD 1.0 sets only and comes before the general value
    // test, so its more specific message wins.
    if (!is_xsd11(set) && base.is_simple() &&
        derived_from_code(set, base.simple_key(), BuiltInType::AnyUri)) {
      for (const std::string& v : texts) {
        if (!strict_uri_text(v)) {
          return structural(set,
                            "Enumeration value '" + v + "' in type '" + name +
                                "' is not a valid xs:anyURI (XSD 1.0 / RFC 2396 lexical rules)",
                            t.source, "enumeration-valid-restriction");
        }
      }
    }
    if (auto bad = first_invalid_enumeration_value(texts, base, set)) {
      return structural(set,
                        "Enumeration value '" + *bad + "' in type '" + name +
                            "' is not in the value space of the base type",
                        t.source, "enumeration-valid-restriction");
    }
  }
  if (auto e = check_bound_in_base_value_space(set, t.facets, base, name, t.source)) return e;
  return check_bound_order_in_base(set, t.facets, base, name, locate(set, t.source));
}

std::optional<SchemaError> check_bound_order_in_base(
    SchemaSet& set, const FacetSet& f, TypeKey base, const std::string& name,
    const std::optional<SourceLocation>& location) {
  // Holds references into f, so the pairs must not outlive the facet set; equal_allowed plays the
  // part that the fails mask has in check_facet_consistency.
  struct Pair {
    FacetKind low_kind;
    const std::optional<BoundFacet>& low;
    FacetKind high_kind;
    const std::optional<BoundFacet>& high;
    bool equal_allowed;
  };
  const Pair pairs[] = {
      {FacetKind::MinInclusive, f.min_inclusive, FacetKind::MaxInclusive, f.max_inclusive, true},
      {FacetKind::MinExclusive, f.min_exclusive, FacetKind::MaxExclusive, f.max_exclusive, true},
      {FacetKind::MinInclusive, f.min_inclusive, FacetKind::MaxExclusive, f.max_exclusive, false},
      {FacetKind::MinExclusive, f.min_exclusive, FacetKind::MaxInclusive, f.max_inclusive, false},
  };
  // The values are read in the nearest type up the chain that does not itself constrain
  // them by enumeration or bounds.
  TypeKey value_type = base;
  // Read in a base with bounds or an enumeration, a text outside them would give no value and its
  // pair would be skipped below. The climb stops at the first type that declares neither, at a
  // type without a base, or after 100 steps.
  for (int step = 0; step < 100 && value_type.is_simple(); ++step) {
    const SimpleTypeDef* t = set.simple_types.get(value_type.simple_key());
    if (!t || !t->base_type) break;
    const FacetSet& own = t->facets;
    if (!own.enumeration && !own.min_inclusive && !own.max_inclusive && !own.min_exclusive &&
        !own.max_exclusive) {
      break;
    }
    value_type = *t->base_type;
  }
  for (const Pair& p : pairs) {
    if (!p.low || !p.high) continue;
    auto a = validate_simple_value(p.low->text, value_type, set);
    auto b = validate_simple_value(p.high->text, value_type, set);
    // A text with no value in that type cannot be ordered; this function leaves the pair
    // unreported.
    if (!a || !b) continue;
    ValueOrder r = compare_typed_values(set, a->value, p.low->text, b->value, p.high->text);
    bool bad = r == ValueOrder::Greater || (!p.equal_allowed && r == ValueOrder::Equal);
    if (!bad) continue;
    return SchemaError(schema_error::Structural{
        std::string(facet_kind_name(p.low_kind)) + " value '" + p.low->text + "' is not below " +
            facet_kind_name(p.high_kind) + " value '" + p.high->text + "' in type '" + name + "'",
        location, "cos-st-restricts"});
  }
  return std::nullopt;
}

// Runs the same restriction check as for atomic types but keeps only its error; the merged set is
// dropped.
std::optional<SchemaError> check_list_union_facets(SchemaSet& set, const SimpleTypeDef& t) {
  if (!t.base_type) return std::nullopt;
  if (auto b = restriction_base_facets(set, *t.base_type)) {
    // Without a single atomic code, enumeration texts cannot be compared by value in the merge.
    // They are validated against the base type in check_facet_values_in_base instead.
    b->enumeration.reset();
    auto r = check_facet_restriction(t.facets, *b, BuiltInType::AnySimpleType);
    if (!r) return simple_restriction_error(set, t, r.error());
  }
  return check_facet_values_in_base(set, t, *t.base_type);
}

SchemaError simple_restriction_error(const SchemaSet& set, const SimpleTypeDef& t,
                                     const FacetViolation& v) {
  return structural(
      set, "Simple type '" + display_name(set, t) + "' has invalid restriction: " + to_string(v),
      t.source, "cos-st-restricts");
}

// Walks nested unions with an explicit stack and stops at the first list found. Unresolved,
// complex and unknown members are skipped, so they count as no list.
bool union_has_list_member(const SchemaSet& set, const SimpleTypeDef& u) {
  // Bounded for safety; cyclic definitions were rejected by the dependency check.
  std::vector<std::pair<const SimpleTypeDef*, int>> stack{{&u, 0}};
  while (!stack.empty()) {
    auto [t, depth] = stack.back();
    stack.pop_back();
    for (const auto& m : t->member_types) {
      if (!m || m->is_complex()) continue;
      const SimpleTypeDef* d = set.simple_types.get(m->simple_key());
      if (!d) continue;
      if (d->variety == Variety::List) return true;
      // A nested union is looked into rather than judged itself: a union of a union with one list
      // member returns true.
      if (d->variety == Variety::Union && depth < 64) stack.push_back({d, depth + 1});
    }
  }
  return false;
}

// Climbs the base chain to the first type that is built in. With include_self false the search
// starts at the base, so a built-in k yields its parent's code and not its own. A missing or
// complex base, or 64 steps without a hit, gives no result.
std::optional<BuiltInType> nearest_builtin_code(const SchemaSet& set, SimpleTypeKey k,
                                                bool include_self) {
  const BuiltinTypes& b = builtin_types(set);
  std::optional<SimpleTypeKey> cur = k;
  if (!include_self) {
    const SimpleTypeDef* t = set.simple_types.get(k);
    if (!t || !t->base_type || !t->base_type->is_simple()) return std::nullopt;
    cur = t->base_type->simple_key();
  }
  for (int step = 0; step < 64 && cur; ++step) {
    if (auto code = b.code_of_key(*cur)) return code;
    const SimpleTypeDef* t = set.simple_types.get(*cur);
    if (!t || !t->base_type || !t->base_type->is_simple()) return std::nullopt;
    cur = t->base_type->simple_key();
  }
  return std::nullopt;
}

// Finds the simple type behind a key and its facets. Complex types are followed recursively, and
// on the way back each restriction lays its own facets over the inner ones, so the outermost step
// is applied last.
std::optional<SimpleContentFacets> simple_content_facets(const SchemaSet& set, TypeKey key,
                                                         std::uint32_t depth) {
  if (depth > 64) return std::nullopt;
  if (key.is_complex()) {
    const ComplexTypeDef* t = set.complex_types.get(key.complex_key());
    if (!t) return std::nullopt;
    // An explicit simple content type goes before the base type. A type that points to itself ends
    // the search; longer cycles end at the depth limit.
    std::optional<TypeKey> next = t->simple_content_type ? t->simple_content_type : t->base_type;
    if (!next || *next == key) return std::nullopt;
    auto inner = simple_content_facets(set, *next, depth + 1);
    if (!inner) return std::nullopt;
    if (const auto* s = std::get_if<SimpleContent>(&t->content);
        s && s->derivation_method == DerivationMethod::Restriction) {
      FacetSet facets = s->facets;
      // Starts from the step's own facets and then takes in the inner ones; the code, variety and
      // atomic flag stay those of the simple type underneath.
      inherit_facets(facets, inner->facets);
      inner->facets = std::move(facets);
    }
    return inner;
  }
  const SimpleTypeDef* t = set.simple_types.get(key.simple_key());
  if (!t) return std::nullopt;
  SimpleContentFacets out;
  out.facets = *effective_facets(set, key.simple_key());
  out.atomic = t->variety == Variety::Atomic;
  out.variety = t->variety;
  // Stays anySimpleType for lists and unions, and for an atomic type with no built-in on its
  // chain.
  out.code = BuiltInType::AnySimpleType;
  if (out.atomic) {
    if (auto c = nearest_builtin_code(set, key.simple_key(), true)) out.code = *c;
  }
  return out;
}

// Returns the first failing text in the order given, so callers pass a sorted list to get a stable
// message.
std::optional<std::string> first_invalid_enumeration_value(const std::vector<std::string>& texts,
                                                           TypeKey type, SchemaSet& set) {
  for (const std::string& t : texts) {
    if (!valid_in(set, t, type)) return t;
  }
  return std::nullopt;
}

// Takes a finished name and location, so no schema set is needed; the error code is the same as
// for simple types.
SchemaError simple_content_restriction_error(const std::string& name,
                                             std::optional<SourceLocation> location,
                                             const FacetViolation& v) {
  return schema_error::Structural{
      "Complex type '" + name + "' has an invalid simple content restriction: " + to_string(v),
      std::move(location), "cos-st-restricts"};
}

// Empty when the base reference holds no name. Global types of the schema set are tried before the
// built-in ones.
std::optional<TypeKey> resolve_inline_base_type(const SchemaSet& set, const SimpleTypeDef& t) {
  const QName* base = type_name(t.base_ref);
  if (!base) return std::nullopt;
  if (auto k = lookup_global_type(set, base->namespace_id, base->local)) return k;
  return lookup_builtin_type(set, QName{well_known(WellKnownName::XsdNamespace), base->local});
}

}  // namespace corvel
