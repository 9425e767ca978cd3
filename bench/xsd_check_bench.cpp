// The schema check: building each embedded schema set (once per process in the program), and
// the check of one typical XRechnung invoice per syntax against a set already built.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "corvel/compiler/content_automaton.hpp"
#include "fakturo/schema_check/embedded_schemas.hpp"
#include "fakturo/schema_check/xsd_check.hpp"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kUbl = FAKTURO_SAMPLES_DIR
    "/xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
const std::string kCii = FAKTURO_SAMPLES_DIR
    "/xml/cii/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml";

void BM_BuildSchemaSet(benchmark::State& state) {
  const auto kind = static_cast<fakturo::SchemaKind>(state.range(0));
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)));
  for (auto _ : state) {
    fakturo::SchemaSetOrError built = fakturo::build_embedded_schema_set(kind);
    if (!std::holds_alternative<std::unique_ptr<corvel::SchemaSet>>(built)) {
      state.SkipWithError(std::get<std::string>(built).c_str());
      return;
    }
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_BuildSchemaSet)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The part of every check spent on the content models, compiled anew per run.
void BM_PrepareContentModels(benchmark::State& state) {
  const auto kind = static_cast<fakturo::SchemaKind>(state.range(0));
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)));
  fakturo::EmbeddedSchemaSlot::Access slot = fakturo::embedded_schema_slot(kind).lock();
  if (!slot.set) {
    state.SkipWithError(slot.error->c_str());
    return;
  }
  for (auto _ : state) {
    corvel::PreparedContentModels models = corvel::prepare_content_models(*slot.set);
    benchmark::DoNotOptimize(models);
  }
}
BENCHMARK(BM_PrepareContentModels)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void check(benchmark::State& state, const std::string& path) {
  const std::string text = read_file(path);
  fakturo::validate_invoice_schema(text);  // the set is built outside the timing
  for (auto _ : state) {
    std::optional<fakturo::SchemaCheck> c = fakturo::validate_invoice_schema(text);
    if (!c || !std::holds_alternative<std::vector<fakturo::SchemaViolation>>(c->result)) {
      state.SkipWithError("no schema check");
      return;
    }
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_CheckUblInvoice(benchmark::State& state) { check(state, kUbl); }
void BM_CheckCiiInvoice(benchmark::State& state) { check(state, kCii); }
// A hostile invoice: 100,000 elements each with an attribute the schema does not allow, all
// counted, 50 listed.
void BM_CheckManyViolations(benchmark::State& state) {
  std::string text = read_file(kUbl);
  std::string notes;
  for (int i = 0; i < 100'000; ++i) notes += "<cbc:Note a=\"\"/>";
  text.insert(text.find("<cbc:DocumentCurrencyCode"), notes);
  fakturo::validate_invoice_schema(text);
  for (auto _ : state) {
    fakturo::OfficialResult result;
    fakturo::add_schema_findings(fakturo::validate_invoice_schema(text), result);
    if (result.xsd_errors < 100'000) {
      state.SkipWithError("violations missing");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_CheckUblInvoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckManyViolations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckCiiInvoice)->Unit(benchmark::kMillisecond);

}  // namespace
