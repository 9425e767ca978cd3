// Hot paths of value checking: a decimal with digit facets, a date with bounds, a string
// restricted by a compiled pattern, and the same through a schema set's simple-type
// validation (effective facets from the cache). Reported as values per second. And a 20 MB
// attachment as base64Binary content, with its octets kept and only counted, in bytes per
// second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "attachments.hpp"
#include "corvel/pattern.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "corvel/types/datatype.hpp"
#include "corvel/types/facets.hpp"
#include "corvel/types/simple_value.hpp"

namespace {

using namespace corvel;

const std::vector<std::string> kAmounts = {"1234.56", "0.5", "-17.25", " 99999999.99 ", "42"};
const std::vector<std::string> kDates = {"2024-02-29", "2023-12-31", " 2020-01-01 ", "1999-07-15"};
const std::vector<std::string> kCodes = {"DE", "FR", "AT", "NL", "IT"};

FacetSet amount_facets() {
  FacetSet f;
  DigitsFacet total, fraction;
  total.value = 18;
  fraction.value = 2;
  f.total_digits = total;
  f.fraction_digits = fraction;
  return f;
}

FacetSet date_facets() {
  FacetSet f;
  BoundFacet low, high;
  low.text = "1900-01-01";
  high.text = "2099-12-31";
  f.min_inclusive = low;
  f.max_inclusive = high;
  return f;
}

FacetSet code_facets() {
  FacetSet f;
  PatternFacet p;
  p.text = "[A-Z]{2}";
  p.compiled = *compile_pattern(p.text, true);
  f.patterns.push_back({p});
  return f;
}

template <class F>
void run(benchmark::State& state, const std::vector<std::string>& texts, F&& f) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = f(texts[i]);
    benchmark::DoNotOptimize(r);
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecimalWithDigitFacets(benchmark::State& state) {
  const Datatype* dt = datatype_for(BuiltInType::Decimal);
  const FacetSet f = amount_facets();
  run(state, kAmounts, [&](const std::string& t) { return bool(dt->validate(t, f)); });
}
BENCHMARK(BM_DecimalWithDigitFacets);

void BM_DateWithBounds(benchmark::State& state) {
  const Datatype* dt = datatype_for(BuiltInType::Date);
  const FacetSet f = date_facets();
  run(state, kDates, [&](const std::string& t) { return bool(dt->validate(t, f)); });
}
BENCHMARK(BM_DateWithBounds);

void BM_PatternRestrictedString(benchmark::State& state) {
  const Datatype* dt = datatype_for(BuiltInType::Token);
  const FacetSet f = code_facets();
  run(state, kCodes, [&](const std::string& t) { return bool(dt->validate(t, f)); });
}
BENCHMARK(BM_PatternRestrictedString);

// A hostile value: an integer of a million digits with a digit facet, read and written back.
void BM_MillionDigitInteger(benchmark::State& state) {
  const Datatype* dt = datatype_for(BuiltInType::Integer);
  FacetSet f;
  DigitsFacet total;
  total.value = 18;
  f.total_digits = total;
  const std::string digits(1000000, '7');
  for (auto _ : state) {
    auto r = dt->validate(digits, f);
    benchmark::DoNotOptimize(r);
    auto v = dt->parse(digits);
    benchmark::DoNotOptimize(canonical_string(*v));
  }
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(digits.size()));
}
BENCHMARK(BM_MillionDigitInteger);

// Through the schema set: a restriction of xs:decimal, of xs:date and of xs:token.
void BM_SchemaSetSimpleValue(benchmark::State& state) {
  auto set = create_schema_set();
  const auto builtin = [&](std::string_view local) {
    return lookup_builtin_type(
               *set, QName{well_known(WellKnownName::XsdNamespace), intern(set->name_table, local)})
        ->simple_key();
  };
  const auto restrict = [&](std::string_view base, FacetSet facets) {
    SimpleTypeDef def;
    def.base_type = TypeKey::simple(builtin(base));
    def.facets = std::move(facets);
    return TypeKey::simple(set->simple_types.insert(std::move(def)));
  };
  const TypeKey amount = restrict("decimal", amount_facets());
  const TypeKey date = restrict("date", date_facets());
  const TypeKey code = restrict("token", code_facets());
  clear_value_caches(*set);
  std::size_t i = 0;
  for (auto _ : state) {
    auto a = validate_simple_value(kAmounts[i % kAmounts.size()], amount, *set);
    auto d = validate_simple_value(kDates[i % kDates.size()], date, *set);
    auto c = validate_simple_value(kCodes[i % kCodes.size()], code, *set);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(c);
    ++i;
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_SchemaSetSimpleValue);

// A 20 MB attachment in lines of 76 (or in one line) as xs:base64Binary content: decoded into
// the value as identity constraints need it, and only counted as the schema check of an
// invoice does.
void BM_Base64Content(benchmark::State& state, bool wrapped, ValueOctets octets) {
  static const std::string flat = attachments::content(15'000'000, false);
  static const std::string lines = attachments::content(15'000'000, true);
  const std::string& text = wrapped ? lines : flat;
  auto set = create_schema_set();
  const TypeKey type = *lookup_builtin_type(*set, QName{well_known(WellKnownName::XsdNamespace),
                                                        intern(set->name_table, "base64Binary")});
  for (auto _ : state) {
    auto r = validate_simple_value(text, type, *set, nullptr, KeepNormalized::No, octets);
    if (!r) state.SkipWithError("not Base64");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK_CAPTURE(BM_Base64Content, wrapped_read, true, ValueOctets::Read)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Base64Content, wrapped_counted, true, ValueOctets::Unread)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Base64Content, flat_read, false, ValueOctets::Read)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Base64Content, flat_counted, false, ValueOctets::Unread)
    ->Unit(benchmark::kMillisecond);

}  // namespace
