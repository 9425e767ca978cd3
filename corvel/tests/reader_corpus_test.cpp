// Real documents: the embedded schema files, the sample invoices and the well-formed documents
// of the XML Schema test suite all read without error; hostile invoices stop at their limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "reader_helpers.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_under(const fs::path& dir, std::string_view extension) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == extension) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ReaderCorpus, EmbeddedSchemaFilesRead) {
  auto files = files_under(fs::path(FAKTURO_ARTEFACTS_DIR) / "xsd", ".xsd");
  ASSERT_EQ(files.size(), 20u);
  bool saw_doctype = false;
  for (const auto& f : files) {
    std::string doc = testing::read_text_file(f.string());
    auto r = testing::read_all(doc, ReaderMode::SchemaDocument);
    EXPECT_FALSE(r.error) << f << ": " << *r.error;
    for (const auto& e : r.events) saw_doctype |= e.kind == XmlEvent::DoctypeDeclaration;
  }
  // The xmldsig schema starts with a document type declaration with an internal subset.
  EXPECT_TRUE(saw_doctype);
}

TEST(ReaderCorpus, SampleInvoicesReadUnderInvoiceLimits) {
  auto files = files_under(fs::path(FAKTURO_SAMPLES_DIR) / "xml", ".xml");
  ASSERT_GT(files.size(), 300u);
  for (const auto& f : files) {
    std::string doc = testing::read_text_file(f.string());
    auto r = testing::read_all(doc, ReaderMode::InstanceDocument, invoice_parse_limits());
    EXPECT_FALSE(r.error) << f << ": " << *r.error;
  }
}

// The schema and instance documents of the suite whose expected outcome is "valid": they are
// well-formed by the suite's own metadata.
TEST(ReaderCorpus, WellFormedSuiteDocumentsRead) {
  fs::path root = fs::path(FAKTURO_SHARED_DIR) / "xsdtests";
  std::string jsonl = testing::read_text_file((root / "tests.jsonl").string());
  ASSERT_FALSE(jsonl.empty());
  // One JSON object per line; the fields read here hold plain strings without escapes.
  auto field = [](const std::string& line, std::string_view key) -> std::string {
    std::size_t k = line.find(key);
    if (k == std::string::npos) return {};
    return line.substr(k + key.size(), line.find('"', k + key.size()) - k - key.size());
  };
  std::set<std::string> schema_files, instance_files;
  std::istringstream lines(jsonl);
  for (std::string line; std::getline(lines, line);) {
    if (field(line, "\"expected\": \"") != "valid") continue;
    if (std::string inst = field(line, "\"instance\": \""); !inst.empty()) {
      instance_files.insert(inst);
      continue;
    }
    std::size_t open = line.find("\"schemas\": [");
    std::size_t close = line.find(']', open);
    std::string list = line.substr(open, close - open);
    for (std::size_t q = list.find('"', 12); q != std::string::npos; q = list.find('"', q + 1)) {
      std::size_t e = list.find('"', q + 1);
      schema_files.insert(list.substr(q + 1, e - q - 1));
      q = e;
    }
  }
  ASSERT_GT(schema_files.size(), 1000u);
  ASSERT_GT(instance_files.size(), 1000u);
  for (const auto& [files, mode] : {std::pair{&schema_files, ReaderMode::SchemaDocument},
                                    std::pair{&instance_files, ReaderMode::InstanceDocument}}) {
    for (const std::string& f : *files) {
      std::string doc = testing::read_text_file((root / f).string());
      auto r = testing::read_all(doc, mode);
      EXPECT_FALSE(r.error) << f << ": " << *r.error;
    }
  }
}

std::string invoice_with_root_attributes(const std::string& attributes) {
  return "<?xml version='1.0'?><Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:"
         "Invoice-2'" +
         attributes + "><ID>1</ID></Invoice>";
}

// Without bounds on declarations, prefixes in scope and value size an invoice could make the
// schema check do quadratic work before its clock starts; the invoice limits stop it early.
TEST(ReaderCorpus, InvoiceLimitsStopHostileNamespaceUse) {
  const ParseLimits limits = invoice_parse_limits();
  EXPECT_EQ(limits.max_depth, std::optional<std::uint64_t>(256));
  EXPECT_EQ(limits.max_nodes, std::optional<std::uint64_t>(20'000'000));

  std::string many;
  for (int i = 0; i < 100000; ++i) many += " xmlns:p" + std::to_string(i) + "='urn:x'";
  auto r =
      testing::read_all(invoice_with_root_attributes(many), ReaderMode::InstanceDocument, limits);
  ASSERT_TRUE(r.xml_error);
  auto* lim = std::get_if<ParseLimitExceeded>(&*r.xml_error);
  ASSERT_NE(lim, nullptr) << *r.error;
  EXPECT_EQ(lim->kind, ParseLimit::MaxNamespaceDeclarations);
  EXPECT_EQ(lim->actual, *limits.max_namespace_declarations + 1);

  // Declarations spread over nested elements: each tag stays small, the scope does not.
  std::string nested = "<r>";
  for (int i = 0; i < 200; ++i) {
    nested += "<e";
    for (int k = 0; k < 10; ++k) nested += " xmlns:p" + std::to_string(i * 10 + k) + "='urn:x'";
    nested += ">";
  }
  r = testing::read_all(nested, ReaderMode::InstanceDocument, limits);
  ASSERT_TRUE(r.xml_error);
  lim = std::get_if<ParseLimitExceeded>(&*r.xml_error);
  ASSERT_NE(lim, nullptr) << *r.error;
  EXPECT_EQ(lim->kind, ParseLimit::MaxNamespacesInScope);

  std::string big_value = " note='" + std::string(5 * 1024 * 1024, 'x') + "'";
  r = testing::read_all(invoice_with_root_attributes(big_value), ReaderMode::InstanceDocument,
                        limits);
  ASSERT_TRUE(r.xml_error);
  lim = std::get_if<ParseLimitExceeded>(&*r.xml_error);
  ASSERT_NE(lim, nullptr) << *r.error;
  EXPECT_EQ(lim->kind, ParseLimit::MaxAttributeValueBytes);

  std::string deep;
  for (int i = 0; i < 257; ++i) deep += "<a>";
  r = testing::read_all(deep, ReaderMode::InstanceDocument, limits);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error,
            "parse limit max_depth exceeded at byte 768: element depth 257, the limit is 256");
}

}  // namespace
}  // namespace corvel
