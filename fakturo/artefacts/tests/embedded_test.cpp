/*
 * Checks the embedded artefacts against the manifest and files of the build and against sizes
 * written down here. The hash tests recompute each digest from the embedded text, which ties the
 * lists, their paths and the combined schema hash together. The lookup tests then pin which names,
 * paths and keys are found and which are refused. An update of the artefacts therefore has to
 * change the sizes, and the counts if files come or go.
 */
#include "fakturo/artefacts/embedded.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "base/sha256.hpp"
#include "fakturo/testing/read_file.hpp"

namespace {

using fakturo::test_io::read_file;

// path below the artefacts folder -> sha256, read from the manifest of the build itself.
std::map<std::string, std::string> manifest_hashes() {
  // If the manifest cannot be opened the map stays empty, and the count check in the first test
  // fails.
  std::ifstream in(FAKTURO_ARTEFACT_MANIFEST);
  std::map<std::string, std::string> hashes;
  std::string line;
  while (std::getline(in, line)) {
    // | `path` | bytes | `sha256` | ...
    if (!line.starts_with("| `")) continue;
    // In "| `xsd/a.xsd` | 12 | `...`" the path starts at 3 and its closing backtick is at 12. The
    // size column has no backtick, so the next "| `" is at 19 and the hash starts at 22.
    std::size_t path_end = line.find('`', 3);
    std::size_t hash_begin = line.find("| `", path_end + 1);
    // Tested only after both searches: without a closing backtick, npos + 1 wraps to 0 and the
    // second search merely starts from the beginning of the line.
    if (path_end == std::string::npos || hash_begin == std::string::npos) continue;
    std::string path = line.substr(3, path_end - 3);
    // The manifest may list other files too; only schemas and rule files take part in the count.
    if (!path.ends_with(".xsd") && !path.ends_with(".sch")) continue;
    // A sha256 in hex is 64 digits long.
    hashes[path] = line.substr(hash_begin + 3, 64);
  }
  return hashes;
}

TEST(Embedded, TextsHashToTheManifestValues) {
  auto hashes = manifest_hashes();
  // 20 schemas, 4 rule files and common.sch.
  ASSERT_EQ(hashes.size(), 25u);
  std::size_t checked = 0;
  for (const auto& f : fakturo::embedded_schema_files()) {
    std::string path = "xsd/" + std::string(f.path);
    // Has to come before hashes[path], which would insert an empty entry for an unknown path.
    ASSERT_TRUE(hashes.count(path)) << path;
    EXPECT_EQ(base::sha256_hex(f.text), hashes[path]) << path;
    ++checked;
  }
  for (const auto& f : fakturo::embedded_rule_files()) {
    std::string path = "schematron/" + std::string(f.path);
    ASSERT_TRUE(hashes.count(path)) << path;
    EXPECT_EQ(base::sha256_hex(f.text), hashes[path]) << path;
    ++checked;
  }
  // With every path found in a manifest of 25 entries, the same number checked shows that none was
  // left out of the embedded lists.
  EXPECT_EQ(checked, 25u);
}

// The one value that names the schema files (schema images carry it): their paths and
// hashes, so that any other file, or a file under another path, gives another value.
TEST(Embedded, SchemaFilesHashOverPathsAndTexts) {
  // The bytes must match the hashed form exactly: the "xsd/" prefix, one space, a newline after
  // the last row as well, and the rows in list order.
  std::string rows;
  for (const auto& f : fakturo::embedded_schema_files()) {
    rows += "xsd/" + std::string(f.path) + " " + base::sha256_hex(f.text) + "\n";
  }
  EXPECT_EQ(fakturo::embedded_schema_files_hash(), base::sha256_hex(rows));
}

TEST(Embedded, SchemaFilesByNameWithTheirSizes) {
  const std::pair<const char*, std::size_t> kFiles[] = {
      {"UBL-Invoice-2.1.xsd", 8948},
      {"UBL-CreditNote-2.1.xsd", 8738},
      {"CCTS_CCT_SchemaModule-2.1.xsd", 45268},
      {"UBL-CommonAggregateComponents-2.1.xsd", 256745},
      {"UBL-CommonBasicComponents-2.1.xsd", 219704},
      {"UBL-CommonExtensionComponents-2.1.xsd", 9491},
      {"UBL-CommonSignatureComponents-2.1.xsd", 3824},
      {"UBL-CoreComponentParameters-2.1.xsd", 3173},
      {"UBL-ExtensionContentDataType-2.1.xsd", 4314},
      {"UBL-QualifiedDataTypes-2.1.xsd", 3590},
      {"UBL-SignatureAggregateComponents-2.1.xsd", 5059},
      {"UBL-SignatureBasicComponents-2.1.xsd", 4016},
      {"UBL-UnqualifiedDataTypes-2.1.xsd", 27300},
      {"UBL-XAdESv132-2.1.xsd", 21664},
      {"UBL-XAdESv141-2.1.xsd", 1316},
      {"UBL-xmldsig-core-schema-2.1.xsd", 10750},
      {"CrossIndustryInvoice_100pD16B.xsd", 3050},
      {"CrossIndustryInvoice_QualifiedDataType_100pD16B.xsd", 36024},
      {"CrossIndustryInvoice_ReusableAggregateBusinessInformationEntity_100pD16B.xsd", 98061},
      {"CrossIndustryInvoice_UnqualifiedDataType_100pD16B.xsd", 6807},
  };
  // Matching counts, with each listed name found below, keep an added schema from going unnoticed.
  ASSERT_EQ(fakturo::embedded_schema_files().size(), std::size(kFiles));
  for (const auto& [name, size] : kFiles) {
    auto text = fakturo::find_schema_file(name);
    ASSERT_TRUE(text) << name;
    EXPECT_EQ(text->size(), size) << name;
  }
  // The texts are the files themselves: compare one with the file on disk.
  EXPECT_EQ(fakturo::find_schema_file("UBL-Invoice-2.1.xsd"),
            read_file(std::string(FAKTURO_ARTEFACTS_DIR) + "/xsd/ubl/maindoc/UBL-Invoice-2.1.xsd"));
}

TEST(Embedded, LookupsAreExact) {
  // Compares the texts, not their addresses. Two empty results would be equal as well; that both
  // names are found is established by the size test above.
  EXPECT_EQ(fakturo::find_schema_path("ubl/maindoc/UBL-Invoice-2.1.xsd"),
            fakturo::find_schema_file("UBL-Invoice-2.1.xsd"));
  EXPECT_EQ(fakturo::find_schema_path("cii/CrossIndustryInvoice_100pD16B.xsd"),
            fakturo::find_schema_file("CrossIndustryInvoice_100pD16B.xsd"));
  EXPECT_TRUE(fakturo::find_schema_path("ubl/common/UBL-CommonBasicComponents-2.1.xsd"));
  // A bare file name is not a path, and the right name under the wrong folder does not match
  // either.
  EXPECT_FALSE(fakturo::find_schema_path("UBL-Invoice-2.1.xsd"));
  EXPECT_FALSE(fakturo::find_schema_path("ubl/common/UBL-Invoice-2.1.xsd"));
  EXPECT_FALSE(fakturo::find_schema_file("ubl-invoice-2.1.xsd"));
  EXPECT_FALSE(fakturo::find_schema_file("xml.xsd"));
  EXPECT_FALSE(fakturo::find_schema_file(""));
  EXPECT_FALSE(fakturo::find_schema_file("LICENSE.txt"));

  const std::pair<const char*, std::size_t> kRules[] = {
      {"en16931-ubl", 309804},
      {"en16931-cii", 233826},
      {"xrechnung-ubl", 50459},
      {"xrechnung-cii", 53289},
  };
  for (const auto& [key, size] : kRules) {
    auto text = fakturo::find_rule_file(key);
    ASSERT_TRUE(text) << key;
    EXPECT_EQ(text->size(), size) << key;
  }
  // common.sch is embedded among the rule files but can be reached only through common_sch_text().
  EXPECT_FALSE(fakturo::find_rule_file("common"));
  EXPECT_FALSE(fakturo::find_rule_file("EN16931-UBL"));
  EXPECT_EQ(fakturo::common_sch_text().size(), 4385u);
  // The rule text names its include by this relative path, which is what common_sch_text()
  // answers. The dereference relies on the loop above, which ends the test if this key is not
  // found.
  EXPECT_NE(fakturo::find_rule_file("xrechnung-ubl")->find("../common.sch"),
            std::string_view::npos);
}

}  // namespace
