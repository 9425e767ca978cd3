#include "corvel/schema_loader.hpp"

#include <gtest/gtest.h>

#include "loader_helpers.hpp"

namespace corvel {
namespace {

using testing::ArtefactResolver;
using testing::load_roots;

// The catalog of the schema check.
void add_embedded_catalog(ResolverConfig& config) {
  add_catalog_entry(config, "http://www.w3.org/XML/1998/namespace", "embedded://xml.xsd");
  add_catalog_entry(config, "http://www.w3.org/1999/xlink", "embedded://xlink.xsd");
  add_catalog_entry(config, "http://www.w3.org/2001/XMLSchema-instance",
                    "http://www.w3.org/2001/XMLSchema-instance.xsd");
}

struct EmbeddedRoot {
  const char* name;
  const char* root;
  std::size_t documents;
};

class EmbeddedSchemas : public ::testing::TestWithParam<EmbeddedRoot> {};

TEST_P(EmbeddedSchemas, LoadWithEveryReferencedDocumentAndNoError) {
  ResolverConfig config(std::make_unique<ArtefactResolver>());
  add_embedded_catalog(config);
  auto loaded = load_roots(config, {std::string("quor-xsd://") + GetParam().root});
  ASSERT_FALSE(loaded.root_error) << display_schema_error(*loaded.root_error);
  for (const SchemaError& e : loaded.outcome.errors) ADD_FAILURE() << display_schema_error(e);
  for (const SchemaError& e : loaded.outcome.import_errors)
    ADD_FAILURE() << display_schema_error(e);
  for (const SchemaError& e : loaded.set->pending_errors) ADD_FAILURE() << display_schema_error(e);
  EXPECT_EQ(loaded.set->documents.size(), GetParam().documents);
  EXPECT_TRUE(loaded.set->unreadable_directives.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Roots, EmbeddedSchemas,
    ::testing::Values(EmbeddedRoot{"UblInvoice", "ubl/maindoc/UBL-Invoice-2.1.xsd", 14},
                      EmbeddedRoot{"UblCreditNote", "ubl/maindoc/UBL-CreditNote-2.1.xsd", 14},
                      EmbeddedRoot{"Cii", "cii/CrossIndustryInvoice_100pD16B.xsd", 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvel
