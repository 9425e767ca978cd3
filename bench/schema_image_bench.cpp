// Schema images: opening each embedded schema set from the image compiled into the program
// against building it and preparing its content models (what the first check of a kind in a
// process paid before), writing it, and the first check of a typical invoice on a set just
// opened, which reads the records it needs from the image.
#include <benchmark/benchmark.h>

#include "corvel/image/schema_image.hpp"
#include "corvel/validation/instance_validator.hpp"
#include "fakturo/artefacts/embedded.hpp"
#include "fakturo/schema_check/embedded_schemas.hpp"
#include "read_file.hpp"

namespace {

using bench_io::read_file;

const std::string kUbl = FAKTURO_SAMPLES_DIR
    "/xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
const std::string kCii = FAKTURO_SAMPLES_DIR
    "/xml/cii/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml";

// The image of a kind as the program holds it.
std::string_view image_of(fakturo::SchemaKind kind) { return fakturo::embedded_schema_image(kind); }

void BM_OpenSchemaImage(benchmark::State& state) {
  const auto kind = static_cast<fakturo::SchemaKind>(state.range(0));
  const std::string_view image = image_of(kind);
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)) + ", " +
                 std::to_string(image.size() / 1024) + " KiB");
  for (auto _ : state) {
    auto opened = corvel::read_schema_image(image, fakturo::embedded_schema_files_hash());
    if (!opened) {
      state.SkipWithError(corvel::to_string(opened.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(opened);
    state.PauseTiming();  // the set lives for the whole process in the program
    opened = base::Err(corvel::SchemaImageError{});
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_OpenSchemaImage)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// What the slot did before there were images: the set built from the schema files and its
// content models prepared.
void BM_BuildAndPrepareSchemaSet(benchmark::State& state) {
  const auto kind = static_cast<fakturo::SchemaKind>(state.range(0));
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)));
  for (auto _ : state) {
    fakturo::PreparedSchemaSetOrError built =
        fakturo::prepare_schema_set(fakturo::build_embedded_schema_set(kind));
    if (auto* error = std::get_if<std::string>(&built)) {
      state.SkipWithError(error->c_str());
      return;
    }
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_BuildAndPrepareSchemaSet)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_WriteSchemaImage(benchmark::State& state) {
  const auto kind = static_cast<fakturo::SchemaKind>(state.range(0));
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)));
  fakturo::SchemaSetOrError built = fakturo::build_embedded_schema_set(kind);
  auto& set = *std::get<std::unique_ptr<corvel::SchemaSet>>(built);
  const corvel::PreparedContentModels models = corvel::prepare_content_models(set);
  for (auto _ : state) {
    auto image = corvel::write_schema_image(set, models, fakturo::embedded_schema_files_hash());
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_WriteSchemaImage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Opening and the first validation together: what a fresh process pays for its schema check.
void open_and_check(benchmark::State& state, fakturo::SchemaKind kind, const std::string& path) {
  const std::string_view image = image_of(kind);
  const std::string xml = read_file(path);
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)));
  for (auto _ : state) {
    auto opened = corvel::read_schema_image(image, fakturo::embedded_schema_files_hash());
    if (!opened) {
      state.SkipWithError(corvel::to_string(opened.error()).c_str());
      return;
    }
    std::vector<corvel::ValidationDiagnostic> diagnostics;
    std::vector<corvel::ValidationWarning> warnings;
    corvel::InstanceValidator validator(corvel::invoice_parse_limits(), *opened->set,
                                        &opened->models, diagnostics, warnings);
    std::string buffer;
    auto driven = corvel::drive_validation(xml, validator, *opened->set, buffer);
    if (!driven || !validator.end_validation() || !diagnostics.empty()) {
      state.SkipWithError("the invoice is not valid against the opened set");
      return;
    }
    state.PauseTiming();
    opened = base::Err(corvel::SchemaImageError{});
    state.ResumeTiming();
  }
}

void BM_OpenAndCheckUblInvoice(benchmark::State& state) {
  open_and_check(state, fakturo::SchemaKind::ubl_invoice, kUbl);
}
void BM_OpenAndCheckCiiInvoice(benchmark::State& state) {
  open_and_check(state, fakturo::SchemaKind::cii, kCii);
}
BENCHMARK(BM_OpenAndCheckUblInvoice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndCheckCiiInvoice)->Unit(benchmark::kMicrosecond);

}  // namespace
