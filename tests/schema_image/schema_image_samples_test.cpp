// The proof that the schema images compiled into the program stand for a fresh build: each
// embedded schema set, built in this process, writes exactly the compiled-in image; the set the
// program opens from that image writes it again and gives exactly the fresh set's diagnostics
// on every shared sample XML, on every invoice inside the sample PDFs and on every document of
// the CEN unit-test sets.
#include <gtest/gtest.h>

#include <filesystem>

#include "corvel/image/schema_image.hpp"
#include "corvel/validation/instance_validator.hpp"
#include "corvel/validation/validation_diagnostic.hpp"
#include "fakturo/artefacts/embedded.hpp"
#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/schema_check/embedded_schemas.hpp"
#include "fakturo/testing/read_file.hpp"
#include "fakturo/testing/test_documents.hpp"

namespace fakturo {
namespace {

namespace fs = std::filesystem;

using test_io::read_file;

struct Document {
  std::string name;
  std::string text;
};

void add_unit_test_documents(const std::string& name, const std::string& text,
                             std::vector<Document>& out) {
  auto set = xpath::Document::parse(text);
  if (!set.ok() || (*set)->document_element().local_name() != "testSet") return;
  const std::vector<std::string> documents = test_docs::unit_test_documents(**set);
  for (std::size_t k = 0; k < documents.size(); ++k) {
    if (!documents[k].empty()) out.push_back({name + '#' + std::to_string(k + 1), documents[k]});
  }
}

// Every XML file of the samples, the CEN unit-test documents inside them and every attachment
// of the sample PDFs that reads as XML text.
const std::vector<Document>& documents() {
  static const std::vector<Document> all = [] {
    std::vector<Document> out;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(FAKTURO_SAMPLES_DIR)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
      std::string ext = path.extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      const std::string name = fs::relative(path, FAKTURO_SAMPLES_DIR).string();
      if (ext == ".xml") {
        std::string bytes = read_file(path);
        auto text = decode_xml_text(bytes);
        out.push_back({name, text.ok() ? *text : bytes});
        if (text.ok()) add_unit_test_documents(name, *text, out);
      } else if (ext == ".pdf") {
        auto pdf = analyze_pdf(read_file(path));
        if (!pdf.ok()) continue;
        for (const EmbeddedFile& f : pdf->attachments) {
          auto text = decode_xml_text(f.data);
          if (text.ok() && text->find('<') != std::string::npos) {
            out.push_back({name + '!' + f.name.value_or(""), *text});
          }
        }
      }
    }
    return out;
  }();
  return all;
}

// All that a validation shows: each diagnostic with its instance path, each warning with its
// schema location, and the error that ended the run.
std::vector<std::string> transcript(corvel::SchemaSet& set,
                                    const corvel::PreparedContentModels& models,
                                    std::string_view xml) {
  std::vector<corvel::ValidationDiagnostic> diagnostics;
  std::vector<corvel::ValidationWarning> warnings;
  corvel::InstanceValidator validator(corvel::invoice_parse_limits(), set, &models, diagnostics,
                                      warnings);
  std::string buffer;
  std::vector<std::string> out;
  auto driven = corvel::drive_validation(xml, validator, set, buffer);
  if (!driven) {
    out.push_back("run error: " + corvel::to_string(corvel::run_error_from(driven.error())));
  } else if (auto closed = validator.end_validation(); !closed) {
    out.push_back("end error: " + corvel::to_string(closed.error()));
  }
  for (const corvel::ValidationDiagnostic& d : diagnostics) {
    out.push_back(corvel::to_string(d));
    if (d.detail && d.detail->node) out.push_back("  at " + corvel::instance_path(*d.detail->node));
  }
  for (const corvel::ValidationWarning& w : warnings) {
    out.push_back("warning [" + std::string(w.code) + "] " + w.message +
                  (w.location ? " at " + corvel::to_string(*w.location) : ""));
  }
  return out;
}

class EmbeddedSchemaImage : public testing::TestWithParam<SchemaKind> {};

TEST_P(EmbeddedSchemaImage, StandsForTheFreshBuildOnEverySample) {
  const std::string_view identity = embedded_schema_files_hash();
  SchemaSetOrError built = build_embedded_schema_set(GetParam());
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<corvel::SchemaSet>>(built))
      << std::get<std::string>(built);
  corvel::SchemaSet& fresh = *std::get<std::unique_ptr<corvel::SchemaSet>>(built);
  const corvel::PreparedContentModels fresh_models = corvel::prepare_content_models(fresh);

  // Every component, name, table order and automaton of the fresh build is in the image.
  auto image = corvel::write_schema_image(fresh, fresh_models, identity);
  ASSERT_TRUE(image) << corvel::to_string(image.error());
  EXPECT_TRUE(*image == embedded_schema_image(GetParam()))
      << "the compiled-in image is not the image of a fresh build";
  PreparedSchemaSetOrError opened = open_embedded_schema_set(GetParam());
  ASSERT_TRUE(std::holds_alternative<PreparedSchemaSet>(opened)) << std::get<std::string>(opened);
  PreparedSchemaSet& program = std::get<PreparedSchemaSet>(opened);
  corvel::SchemaSet& back = *program.set;
  auto again = corvel::write_schema_image(back, program.models, identity);
  ASSERT_TRUE(again) << corvel::to_string(again.error());
  EXPECT_TRUE(*again == *image) << "the opened set writes another image";

  std::size_t compared = 0;
  std::size_t with_diagnostics = 0;
  for (const Document& d : documents()) {
    const std::vector<std::string> want = transcript(fresh, fresh_models, d.text);
    const std::vector<std::string> got = transcript(back, program.models, d.text);
    EXPECT_EQ(got, want) << d.name;
    ++compared;
    with_diagnostics += want.empty() ? 0 : 1;
  }
  EXPECT_GT(compared, 1000u);
  EXPECT_GT(with_diagnostics, 100u);
  // The same runs interned the same instance names into both sets.
  auto fresh_after = corvel::write_schema_image(fresh, fresh_models, identity);
  auto back_after = corvel::write_schema_image(back, program.models, identity);
  ASSERT_TRUE(fresh_after && back_after);
  EXPECT_TRUE(*fresh_after == *back_after) << "the sets grew apart while validating";
}

std::string kind_name(const testing::TestParamInfo<SchemaKind>& info) {
  switch (info.param) {
    case SchemaKind::ubl_invoice:
      return "UblInvoice";
    case SchemaKind::ubl_credit_note:
      return "UblCreditNote";
    case SchemaKind::cii:
      return "Cii";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Kinds, EmbeddedSchemaImage,
                         testing::Values(SchemaKind::ubl_invoice, SchemaKind::ubl_credit_note,
                                         SchemaKind::cii),
                         kind_name);

}  // namespace
}  // namespace fakturo
