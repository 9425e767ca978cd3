// Schema images: opening each embedded schema set from its image (against BM_BuildSchemaSet
// and BM_PrepareContentModels of xsd_check_bench), writing it, and the first check of a typical
// invoice on a set just opened, which reads the records it needs from the image.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "corvel/image/schema_image.hpp"
#include "corvel/validation/instance_validator.hpp"
#include "fakturo/schema_check/embedded_schemas.hpp"

namespace {

constexpr std::string_view kIdentity = "bench";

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

// The image of a kind, built once per process.
const std::string& image_of(fakturo::SchemaKind kind) {
  static std::string images[3];
  std::string& image = images[static_cast<int>(kind)];
  if (image.empty()) {
    fakturo::SchemaSetOrError built = fakturo::build_embedded_schema_set(kind);
    auto& set = *std::get<std::unique_ptr<corvel::SchemaSet>>(built);
    image = *corvel::write_schema_image(set, corvel::prepare_content_models(set), kIdentity);
  }
  return image;
}

void BM_OpenSchemaImage(benchmark::State& state) {
  const auto kind = static_cast<fakturo::SchemaKind>(state.range(0));
  const std::string& image = image_of(kind);
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)) + ", " +
                 std::to_string(image.size() / 1024) + " KiB");
  for (auto _ : state) {
    auto opened = corvel::read_schema_image(image, kIdentity);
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

void BM_WriteSchemaImage(benchmark::State& state) {
  const auto kind = static_cast<fakturo::SchemaKind>(state.range(0));
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)));
  fakturo::SchemaSetOrError built = fakturo::build_embedded_schema_set(kind);
  auto& set = *std::get<std::unique_ptr<corvel::SchemaSet>>(built);
  const corvel::PreparedContentModels models = corvel::prepare_content_models(set);
  for (auto _ : state) {
    auto image = corvel::write_schema_image(set, models, kIdentity);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_WriteSchemaImage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Opening and the first validation together: what a fresh process pays for its schema check.
void open_and_check(benchmark::State& state, fakturo::SchemaKind kind, const std::string& path) {
  const std::string& image = image_of(kind);
  const std::string xml = read_file(path);
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)));
  for (auto _ : state) {
    auto opened = corvel::read_schema_image(image, kIdentity);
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
  open_and_check(state, fakturo::SchemaKind::UblInvoice, kUbl);
}
void BM_OpenAndCheckCiiInvoice(benchmark::State& state) {
  open_and_check(state, fakturo::SchemaKind::Cii, kCii);
}
BENCHMARK(BM_OpenAndCheckUblInvoice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndCheckCiiInvoice)->Unit(benchmark::kMicrosecond);

}  // namespace
