// Evaluation speed: the fifteen most frequent assert shapes of the rule files, each with one
// assert of that shape, run as the rule runner runs it (boolean(test) once per context node) on
// a sample invoice; and name lookups (//cbc:X) on a 10 MB invoice.
#include <benchmark/benchmark.h>

#include "fakturo/official/schematron_run.hpp"
#include "xpath_rules.hpp"

namespace {

// The rule file and the id are both needed to find an assert: BR-Z-05 stands in the table twice,
// once for the CII file and once for the UBL file, with tests of different shapes.
struct Shape {
  const char* shape;  // the shape, names and literals abstracted
  const char* rules;  // rule file key
  const char* id;     // an assert of that shape
};

// By frequency over the four rule files.
const Shape kShapes[] = {
    {"not(Q)", "en16931-ubl", "UBL-CR-001"},
    {"not((Q|Q)/Q)", "en16931-ubl", "UBL-CR-515"},
    {"(count(Q) <= N)", "en16931-ubl", "UBL-SR-42"},
    {"string-length(substring-after(Q,S))<=N", "en16931-ubl", "BR-DEC-23"},
    {"not(A)", "en16931-cii", "CII-DT-101"},
    {"normalize-space(Q) != S", "en16931-ubl", "BR-21"},
    {"Q[boolean(normalize-space(.))]", "xrechnung-ubl", "BR-DE-15"},
    {"not(//A)", "en16931-ubl", "UBL-DT-08"},
    {"code list on .", "en16931-ubl", "BR-CL-04"},
    {"exists(Q)", "en16931-ubl", "BR-24"},
    {"Q", "xrechnung-ubl", "BR-DE-1"},
    {"code list on @A", "en16931-ubl", "BR-CL-03"},
    {"Q = N", "en16931-cii", "BR-Z-05"},
    {"(xs:decimal(Q) = N)", "en16931-ubl", "BR-Z-05"},
    {"not(Q/A)", "en16931-ubl", "UBL-CR-648"},
};

// A key with "cii" anywhere in it gets the CII sample and any other key the UBL one, so
// "xrechnung-ubl" is measured on the same invoice as "en16931-ubl".
const char* sample_for(std::string_view rules) {
  return rules.find("cii") != std::string_view::npos
             ? FAKTURO_SAMPLES_DIR "/xml/cii/cen-en16931/examples/CII_example1.xml"
             : FAKTURO_SAMPLES_DIR "/xml/ubl/cen-en16931/examples/ubl-tc434-example1.xml";
}

void BM_AssertShape(benchmark::State& state, const Shape& shape) {
  xpath_bench::RuleFile f = xpath_bench::load_rule_file(shape.rules);
  const xpath_bench::Rule* rule = nullptr;
  const xpath_bench::Assert* assert_ = nullptr;
  for (const auto& r : f.rules) {
    for (const auto& a : r.asserts) {
      // The test on rule keeps the first match. Both pointers point into f, which must stay
      // unchanged until the queries are compiled.
      if (a.id == shape.id && !rule) {
        rule = &r;
        assert_ = &a;
      }
    }
  }
  if (!rule) {
    state.SkipWithError("assert not found");
    return;
  }
  // The static context and the parsed document share one name table, so query names and element
  // names come from the same place.
  auto names = std::make_shared<xpath::NameTable>();
  xpath::StaticContext ctx(names);
  xpath_bench::declare(ctx, f);
  xpath::ParseOptions po;
  po.names = names;
  auto doc = xpath::Document::parse(xpath_bench::read_file(sample_for(shape.rules)), po);
  auto context = xpath::Query::compile(fakturo::context_query_body(rule->context), ctx);
  auto test = xpath::Query::compile("boolean(" + assert_->test + ")", ctx);
  // Nothing declares the rule file's let variables here, so a test that refers to one ends at this
  // skip, as does a sample that fails to parse.
  if (!doc || !context || !test) {
    state.SkipWithError("does not compile");
    return;
  }
  xpath::Evaluator ev;
  std::vector<xpath::Node> nodes;
  // The context nodes are collected once, before timing. A failed evaluation leaves the list empty
  // and so also leads to the root element below.
  if (auto r = ev.evaluate(*context, (*doc)->root())) {
    for (const auto& it : *r) {
      if (it.is_node()) nodes.push_back(it.node());
    }
  }
  // A context that the sample does not have: measure the test on the root element instead.
  if (nodes.empty()) nodes.push_back((*doc)->document_element());
  std::size_t failed = 0;
  for (auto _ : state) {
    for (const xpath::Node& n : nodes) {
      auto r = ev.evaluate_boolean(*test, n);
      // An evaluation error counts like a false result; the value is read only after ok() has
      // held.
      failed += !r.ok() || !*r;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nodes.size()));
  state.counters["context_nodes"] = static_cast<double>(nodes.size());
  // Rate and invert together give time divided by checks, in seconds: 20,000 checks in 0.01 s are
  // 2,000,000 per second, inverted 5e-7, which is 500 ns.
  state.counters["ns_per_check"] = benchmark::Counter(
      static_cast<double>(state.iterations() * nodes.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
  benchmark::DoNotOptimize(failed);
}

// Built on the first call and kept for the whole process, so the name lookup benchmarks share one
// text.
const std::string& big_invoice() {
  static const std::string text = xpath_bench::grown_invoice(
      FAKTURO_SAMPLES_DIR "/xml/ubl/cen-en16931/examples/ubl-tc434-example1.xml", 10'000'000);
  return text;
}

void BM_NameLookupOnBigInvoice(benchmark::State& state, const char* expr) {
  auto names = std::make_shared<xpath::NameTable>();
  xpath::StaticContext ctx(names);
  // The registered expressions use only these two prefixes; one with another prefix needs its
  // declaration here.
  ctx.declare_namespace("cbc",
                        "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
  ctx.declare_namespace("cac",
                        "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");
  xpath::ParseOptions po;
  po.names = names;
  auto doc = xpath::Document::parse(big_invoice(), po);
  auto q = xpath::Query::compile(expr, ctx);
  if (!doc || !q) {
    state.SkipWithError("does not compile");
    return;
  }
  xpath::Evaluator ev;
  std::size_t items = 0;
  for (auto _ : state) {
    auto r = ev.evaluate(*q, (*doc)->root());
    // This counts result items, not matches: count() and exists() return one item however many
    // elements they look at, and a failed evaluation shows as 0.
    items = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["items"] = static_cast<double>(items);
}

// The initializer runs before main, so these benchmarks are registered by the time the library
// runs them. Nothing reads the value.
[[maybe_unused]] const bool registered = [] {
  for (const Shape& s : kShapes) {
    benchmark::RegisterBenchmark((std::string("BM_AssertShape/") + s.shape).c_str(), BM_AssertShape,
                                 s);
  }
  for (const char* e : {"//cbc:ID", "count(//cbc:ID)", "exists(//cbc:DueDate)",
                        "count(//cac:InvoiceLine[cbc:ID = '1'])"}) {
    benchmark::RegisterBenchmark((std::string("BM_BigInvoice/") + e).c_str(),
                                 BM_NameLookupOnBigInvoice, e)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
