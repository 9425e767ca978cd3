// dateTime, time, date, the partial dates, duration, yearMonthDuration, dayTimeDuration and
// dateTimeStamp.
#include "corvel/pattern.hpp"
#include "corvel/types/temporal.hpp"
#include "corvel/types/value_order.hpp"
#include "types/datatype_base.hpp"

namespace corvel::types {
namespace {

using K = TypedValueKind;
using Kind = FacetViolation::Kind;

// How a datatype checks its facets once its value is read.
enum class Style {
  Full,     // time, date, dateTime, duration: timezone, bounds, enumeration, pattern
  Partial,  // the g-types: timezone, bounds, pattern, enumeration by canonical text
  Stamp,    // dateTimeStamp: timezone, bounds, dateTime enumeration, pattern
};

using Reader = base::Result<TypedValue, ValueError> (*)(std::string_view collapsed);

// Because parse is a template argument, each instantiation is a plain function whose address fits
// Reader, so the table can hold it without a closure. The reader's own error passes through
// unchanged.
template <K kind, BuiltInType code, auto parse>
base::Result<TypedValue, ValueError> read_date_time(std::string_view s) {
  auto f = parse(s);
  if (!f) return base::Err(std::move(f).error());
  return TypedValue::date_time(kind, std::move(*f), code);
}

base::Result<TypedValue, ValueError> read_duration(std::string_view s) {
  auto d = parse_duration_lexical(s);
  if (!d) return base::Err(std::move(d).error());
  return TypedValue::duration(K::Duration, *d, BuiltInType::Duration);
}
base::Result<TypedValue, ValueError> read_year_month_duration(std::string_view s) {
  auto d = parse_year_month_duration(s);
  if (!d) return base::Err(std::move(d).error());
  return TypedValue::duration(K::YearMonthDuration, *d, BuiltInType::YearMonthDuration);
}
base::Result<TypedValue, ValueError> read_day_time_duration(std::string_view s) {
  auto d = parse_day_time_duration(s);
  if (!d) return base::Err(std::move(d).error());
  return TypedValue::duration(K::DayTimeDuration, *d, BuiltInType::DayTimeDuration);
}
base::Result<TypedValue, ValueError> read_date_time_stamp(std::string_view s) {
  auto f = parse_datetime_lexical(s);
  if (!f) return base::Err(std::move(f).error());
  return TypedValue::date_time(K::DateTime, std::move(*f), BuiltInType::DateTimeStamp);
}

// One table row drives one datatype. read expects text that is already collapsed. has_timezone
// must stay false for the duration rows, since validate calls as_date_time on the value whenever
// it is set and the facet is present.
struct TemporalRow {
  BuiltInType code;
  Reader read;
  Style style;
  bool has_timezone;
};

// Years are widened to 128 bits before the multiplication, so the total is not computed in the
// narrower field type. The sign is applied last: a negative duration of 1 year and 2 months gives
// -(1 * 12 + 2) = -14. Other fields of the duration are not read.
wide::i128 signed_months(const TypedValue& v) {
  const auto& d = v.as_duration();
  const wide::i128 total = wide::i128{d.years} * 12 + d.months;
  return d.negative ? -total : total;
}

class TemporalDatatype final : public DatatypeBase {
 public:
  // has_timezone also picks the facet names handed to the base class, so the names and the
  // timezone check in validate follow the same flag.
  explicit TemporalDatatype(const TemporalRow& row)
      : DatatypeBase(row.code,
                     row.has_timezone ? FacetNames(kTimezoneFacets) : FacetNames(kOrderedFacets)),
        row_(row) {}

  ValueResult parse(std::string_view text) const override {
    const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
    auto v = row_.read(collapsed.view());
    // The reader for dateTimeStamp uses the dateTime grammar, where the timezone is optional, so
    // its presence is enforced here. Facet literals go through row_.read directly and do not pass
    // this test.
    if (v && row_.code == BuiltInType::DateTimeStamp && !v->as_date_time().timezone) {
      return base::Err(
          ValueError::invalid(name(), std::string(text), "dateTimeStamp requires a timezone"));
    }
    return v;
  }

  // The first failing facet decides the violation that is reported, so the order of the steps is
  // visible to callers: timezone, then bounds, then pattern and enumeration in the order the row's
  // style asks for.
  ValueResult validate(std::string_view text, const FacetSet& facets) const override {
    auto v = parse(text);
    if (!v) return v;
    const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
    if (row_.has_timezone && facets.explicit_timezone) {
      const bool present = v->as_date_time().timezone.has_value();
      const auto mode = facets.explicit_timezone->mode;
      if (mode == ExplicitTimezone::Required && !present) {
        return facet_error(
            FacetViolation::explicit_timezone("timezone is required but not present"));
      }
      if (mode == ExplicitTimezone::Prohibited && present) {
        return facet_error(FacetViolation::explicit_timezone("timezone is prohibited but present"));
      }
    }
    if (auto e = check_bounds(*v, text, facets)) return facet_error(*e);
    // Kept as a lambda because the styles run it at different points, before the enumeration for
    // Partial and after it for the others. It captures collapsed by reference, so that local must
    // stay in scope for every call.
    const auto pattern_check = [&]() -> std::optional<FacetViolation> {
      // Partial types match their patterns against the collapsed text, the other styles against
      // the text as given. Both then go through facet_normalized.
      const std::string_view base_text = row_.style == Style::Partial ? collapsed.view() : text;
      auto s = match_patterns(facets.patterns, facet_normalized(base_text, facets).view());
      if (!s) return s.error();
      return std::nullopt;
    };
    if (row_.style == Style::Partial) {
      if (auto e = pattern_check()) return facet_error(*e);
      // The literals are compared by value, through order. The canonical string serves just to
      // name the rejected value in the violation.
      if (facets.enumeration && !enumeration_holds(*v, text, facets)) {
        return facet_error(FacetViolation::enumeration(canonical_string(*v)));
      }
      return v;
    }
    if (row_.style == Style::Stamp) {
      if (auto s = check_datetime_enumeration(facets, *v, text, text); !s) return facet_error(s);
    } else if (facets.enumeration && !enumeration_holds(*v, text, facets)) {
      return facet_error(FacetViolation::enumeration(std::string(text)));
    }
    if (auto e = pattern_check()) return facet_error(*e);
    return v;
  }

 private:
  // The order of the value against another value of this type read from a facet text.
  ValueOrder order(const TypedValue& v, std::string_view text, const TypedValue& other,
                   std::string_view other_text) const {
    // Comparing total months makes the order total: 1 year and 12 months are Equal, and
    // Indeterminate never results. The other types rely on compare_values, whose answer may be
    // Indeterminate.
    if (row_.code == BuiltInType::YearMonthDuration) {
      const auto a = signed_months(v), b = signed_months(other);
      return a < b ? ValueOrder::Less : a == b ? ValueOrder::Equal : ValueOrder::Greater;
    }
    return compare_values(false, v, text, other, other_text);
  }

  // An unreadable literal becomes nullopt, and the callers treat that differently: check_bounds
  // skips the bound, while enumeration_holds moves on to the next literal.
  std::optional<TypedValue> read_literal(std::string_view literal) const {
    auto other = row_.read(normalize_whitespace(literal, WhiteSpace::Collapse).view());
    if (!other) return std::nullopt;
    return std::move(*other);
  }

  std::optional<FacetViolation> check_bounds(const TypedValue& v, std::string_view text,
                                             const FacetSet& facets) const {
    const auto one = [&](const std::optional<BoundFacet>& f,
                         Kind kind) -> std::optional<FacetViolation> {
      if (!f) return std::nullopt;
      auto bound = read_literal(f->text);
      if (!bound) return std::nullopt;
      const ValueOrder o = order(v, text, *bound, f->text);
      bool fails = false;
      // Indeterminate fails all four bounds, since the value is not known to lie inside. A value
      // Equal to the bound passes the two inclusive kinds and fails the two exclusive ones. The
      // default branch serves MaxExclusive, the one remaining kind passed below.
      switch (kind) {
        case Kind::MinInclusive:
          fails = o == ValueOrder::Less || o == ValueOrder::Indeterminate;
          break;
        case Kind::MaxInclusive:
          fails = o == ValueOrder::Greater || o == ValueOrder::Indeterminate;
          break;
        case Kind::MinExclusive:
          fails = o != ValueOrder::Greater;
          break;
        default:
          fails = o != ValueOrder::Less;
          break;
      }
      if (!fails) return std::nullopt;
      return FacetViolation::bound_violation(kind, std::string(text), f->text);
    };
    if (auto e = one(facets.min_inclusive, Kind::MinInclusive)) return e;
    if (auto e = one(facets.max_inclusive, Kind::MaxInclusive)) return e;
    if (auto e = one(facets.min_exclusive, Kind::MinExclusive)) return e;
    return one(facets.max_exclusive, Kind::MaxExclusive);
  }

  // facets.enumeration is dereferenced without a test, so callers must check it first, as both
  // calls in validate do. Equality is by value: for yearMonthDuration, P1Y matches a literal P12M.
  bool enumeration_holds(const TypedValue& v, std::string_view text, const FacetSet& facets) const {
    for (const auto& literal : facets.enumeration->values) {
      auto other = read_literal(literal.text);
      if (other && order(v, text, *other, literal.text) == ValueOrder::Equal) return true;
    }
    return false;
  }

  // A reference, not a copy: the row must outlive the datatype. The rows of kTemporalRows have
  // static storage, which satisfies this.
  const TemporalRow& row_;
};

// The code in the first column steers parse and order, while the one inside the reader is stamped
// on the values. Both must name the same type when a row is added or changed.
const TemporalRow kTemporalRows[] = {
    {BuiltInType::Duration, read_duration, Style::Full, false},
    {BuiltInType::DateTime,
     read_date_time<K::DateTime, BuiltInType::DateTime, parse_datetime_lexical>, Style::Full, true},
    {BuiltInType::Time, read_date_time<K::Time, BuiltInType::Time, parse_time_lexical>, Style::Full,
     true},
    {BuiltInType::Date, read_date_time<K::Date, BuiltInType::Date, parse_date_lexical>, Style::Full,
     true},
    {BuiltInType::GYearMonth,
     read_date_time<K::GYearMonth, BuiltInType::GYearMonth, parse_gyear_month>, Style::Partial,
     true},
    {BuiltInType::GYear, read_date_time<K::GYear, BuiltInType::GYear, parse_gyear>, Style::Partial,
     true},
    {BuiltInType::GMonthDay, read_date_time<K::GMonthDay, BuiltInType::GMonthDay, parse_gmonth_day>,
     Style::Partial, true},
    {BuiltInType::GDay, read_date_time<K::GDay, BuiltInType::GDay, parse_gday>, Style::Partial,
     true},
    {BuiltInType::GMonth, read_date_time<K::GMonth, BuiltInType::GMonth, parse_gmonth>,
     Style::Partial, true},
    {BuiltInType::YearMonthDuration, read_year_month_duration, Style::Full, false},
    {BuiltInType::DayTimeDuration, read_day_time_duration, Style::Full, false},
    {BuiltInType::DateTimeStamp, read_date_time_stamp, Style::Stamp, true},
};

}  // namespace

void register_temporal_datatypes(DatatypeRegistry& r) {
  // The loop variable has to be a reference. With a copy, each datatype would keep a reference to
  // a local that dies at the end of its iteration.
  for (const auto& row : kTemporalRows)
    r.register_datatype(std::make_shared<TemporalDatatype>(row));
}

}  // namespace corvel::types
