// The invoice model of every shared sample as the readers read it, pinned by its digest: the
// whole JSON form (field list with paths and contexts, the line tree) and what the JSON leaves
// out (each line's place and ParentLineID, BT-24 as written). A change meant to keep what the
// readers read (speed, memory, structure) must leave every digest as it is.
//
// An XML sample is read as it is, a PDF through the invoice attachment that the PDF analysis
// chooses; a sample that gives no model pins why (undecodable, not well-formed, other root).
//
//   FAKTURO_READ_MODELS_WRITE=1 ctest --preset release -R ReadModels.ManifestListsEverySample
// writes the digests anew (data/read_models.sha256); FAKTURO_READ_MODELS_DUMP=<dir> writes each
// sample's pinned text to <dir>, so that two builds can be compared with diff -r.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/model/invoice_json.hpp"
#include "fakturo/reading/cii_reader.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/reading/ubl_reader.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "fakturo/testing/pinned_samples.hpp"
#include "fakturo/testing/read_file.hpp"

namespace fakturo {
namespace {

namespace fs = std::filesystem;
using fakturo::test_io::read_file;
using nlohmann::json;

const fs::path kManifest = fs::path(FAKTURO_TEST_DATA_DIR) / "read_models.sha256";

using Pinned = test_io::PinnedSample;

std::vector<Pinned> manifest() { return test_io::read_pinned(kManifest); }

std::vector<std::string> samples_on_disk() {
  return test_io::sample_documents(FAKTURO_SAMPLES_DIR);
}

// The invoice XML of a sample: the file itself, or a PDF's chosen invoice attachment.
std::string invoice_bytes(const std::string& bytes, std::string& why_none) {
  if (!bytes.starts_with("%PDF")) return bytes;
  auto analysis = analyze_pdf(bytes);
  if (!analysis) {
    why_none = "pdf: " + analysis.error();
    return {};
  }
  if (!analysis->invoice_attachment) {
    why_none = "pdf without invoice attachment";
    return {};
  }
  return analysis->attachments[*analysis->invoice_attachment].data;
}

// What the readers make of the sample, as text.
std::string pinned_text(const std::string& sample) {
  std::string why_none;
  const std::string bytes =
      invoice_bytes(read_file(fs::path(FAKTURO_SAMPLES_DIR) / sample), why_none);
  if (!why_none.empty()) return why_none + "\n";
  auto text = decode_xml_text(bytes);
  if (!text) return "decoding: " + text.error() + "\n";
  auto doc = parse_xml(*text);
  if (!doc) return "parse: " + doc.error() + "\n";
  const xpath::Node root = (*doc)->document_element();
  const std::string_view local = root.local_name();
  InvoiceModel model;
  FieldCollector fc;
  if (local == "Invoice" || local == "CreditNote") {
    read_ubl(root, fc, model);
  } else if (local == "CrossIndustryInvoice" || local == "CrossIndustryDocument") {
    read_cii(root, fc, model);
  } else {
    return "root: " + std::string(local) + "\n";
  }
  model.fields = std::move(fc.fields);
  std::string out = json(model).dump() + "\n";
  out += "customizationIdRaw: " + model.format.customization_id_raw.value_or("(none)") + "\n";
  std::vector<const InvoiceLine*> lines;
  flatten_lines(model.lines, lines);
  for (const InvoiceLine* l : lines) {
    out += "line " + l->place.value_or("(none)") + " parent " +
           l->parent_line_id.value_or("(none)") + " sub-lines " +
           std::to_string(l->sub_lines.size()) + "\n";
  }
  return out;
}

void dump_if_asked(const std::string& sample, const std::string& text) {
  const char* dir = std::getenv("FAKTURO_READ_MODELS_DUMP");
  if (!dir) return;
  const fs::path target = fs::path(dir) / (sample + ".txt");
  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << text;
}

TEST(ReadModels, ManifestListsEverySample) {
  if (std::getenv("FAKTURO_READ_MODELS_WRITE")) {
    std::ofstream out(kManifest, std::ios::binary);
    for (const std::string& sample : samples_on_disk()) {
      out << base::sha256_hex(pinned_text(sample)) << "  " << sample << "\n";
    }
  }
  std::vector<std::string> pinned;
  for (const auto& row : manifest()) pinned.push_back(row.sample);
  EXPECT_EQ(pinned, samples_on_disk())
      << "the samples changed: pin the models anew with FAKTURO_READ_MODELS_WRITE=1";
}

class ReadModel : public testing::TestWithParam<Pinned> {};

TEST_P(ReadModel, SameAsPinned) {
  const Pinned& p = GetParam();
  const std::string text = pinned_text(p.sample);
  dump_if_asked(p.sample, text);
  EXPECT_EQ(base::sha256_hex(text), p.digest)
      << p.sample << ": the model read differs from the pinned one (FAKTURO_READ_MODELS_DUMP "
      << "shows it)";
}

INSTANTIATE_TEST_SUITE_P(Samples, ReadModel, testing::ValuesIn(manifest()),
                         [](const testing::TestParamInfo<Pinned>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (char c : fs::path(info.param.sample).filename().string()) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace fakturo
