// The embedded schema sets of the invoice check build: UBL 2.1 Invoice and CreditNote and
// UN/CEFACT CII D16B.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "loader_helpers.hpp"

namespace corvel {
namespace {

struct Root {
  const char* name;
  const char* path;
  const char* ns;
  const char* element;
};

class EmbeddedSet : public ::testing::TestWithParam<Root> {};

TEST_P(EmbeddedSet, BuildsWithoutError) {
  const Root& root = GetParam();
  // The loader set up as the schema check sets it up; the catalog's documents are not among
  // the embedded files, so their loads fail and are not needed.
  ResolverConfig config(std::make_unique<testing::ArtefactResolver>());
  add_catalog_entry(config, "http://www.w3.org/XML/1998/namespace", "embedded://xml.xsd");
  add_catalog_entry(config, "http://www.w3.org/1999/xlink", "embedded://xlink.xsd");
  add_catalog_entry(config, "http://www.w3.org/2001/XMLSchema-instance",
                    "http://www.w3.org/2001/XMLSchema-instance.xsd");
  config.parser_config.max_depth = 128;
  config.parser_config.collect_errors = true;
  auto loaded = testing::load_roots(config, {std::string("quor-xsd://") + root.path});
  ASSERT_FALSE(loaded.first_document_error())
      << display_schema_error(*loaded.first_document_error());
  SchemaSet& set = *loaded.set;
  set.max_depth = 128;
  auto stats = build_schema_set(set);
  ASSERT_TRUE(stats) << display_schema_error(stats.error());
  EXPECT_EQ(stats->reference_errors, 0u);
  EXPECT_GT(stats->type_refs_resolved, 100u);
  auto ns = find_name(set.name_table, root.ns, hash_name(set.name_table, root.ns));
  ASSERT_TRUE(ns);
  auto local = find_name(set.name_table, root.element, hash_name(set.name_table, root.element));
  ASSERT_TRUE(local);
  auto element = lookup_global_element(set, *ns, *local);
  ASSERT_TRUE(element);
  EXPECT_TRUE(set.elements.get(*element)->type);
}

INSTANTIATE_TEST_SUITE_P(
    Invoices, EmbeddedSet,
    ::testing::Values(Root{"UblInvoice", "ubl/maindoc/UBL-Invoice-2.1.xsd",
                           "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2", "Invoice"},
                      Root{"UblCreditNote", "ubl/maindoc/UBL-CreditNote-2.1.xsd",
                           "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2",
                           "CreditNote"},
                      Root{"Cii", "cii/CrossIndustryInvoice_100pD16B.xsd",
                           "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
                           "CrossIndustryInvoice"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvel
