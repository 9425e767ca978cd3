/*
 * Exercises schema loading end to end: roots are read through a resolver, their include, import
 * and redefine directives are followed, and the resulting document set and error lists are
 * compared with exact expectations. Parameterised tests load embedded schemas and then build the
 * set. Most of the others describe small documents as strings, and a helper puts them behind an
 * in-memory resolver, configures it, loads the roots and returns everything the assertions need.
 * Expected ids follow load order, with the first root at 0, so reordering directives in a test
 * document changes them. A few tests call the document loader or the location functions directly,
 * without loading any roots.
 */
#include "corvel/parser/schema_loader.hpp"

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "loader_helpers.hpp"
#include "parser_helpers.hpp"

namespace corvel {
namespace {

using testing::ArtefactResolver;
using testing::describe;
using testing::load_roots;
using testing::MemoryResolver;

// The catalog of the schema check.
void add_embedded_catalog(ResolverConfig& config) {
  // Catalog locations serve imports that give no location hint, or whose hint cannot be read.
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

// Loading reports problems through several channels: a root error, the general errors, the import
// errors and the set's pending errors. All of them have to be empty, since a missing import, for
// example, shows up only among the import errors. The exact document count also catches a
// reference that was dropped without an error.
TEST_P(EmbeddedSchemas, LoadWithEveryReferencedDocumentAndNoError) {
  ResolverConfig config(std::make_unique<ArtefactResolver>());
  add_embedded_catalog(config);
  auto loaded = load_roots(config, {std::string("quor-xsd://") + GetParam().root});
  // This has to be an ASSERT, so that the checks on the set do not run after the root failed. The
  // streamed text is evaluated only when the check fails, which is why dereferencing the optional
  // error here is fine.
  ASSERT_FALSE(loaded.root_error) << display_schema_error(*loaded.root_error);
  for (const SchemaError& e : loaded.outcome.errors) ADD_FAILURE() << display_schema_error(e);
  for (const SchemaError& e : loaded.outcome.import_errors)
    ADD_FAILURE() << display_schema_error(e);
  for (const SchemaError& e : loaded.set->pending_errors) ADD_FAILURE() << display_schema_error(e);
  EXPECT_EQ(loaded.set->documents.size(), GetParam().documents);
  EXPECT_TRUE(loaded.set->unreadable_directives.empty());
  // Building runs last because it takes the fully loaded set. It shows that the documents also fit
  // together, which reading them alone does not.
  auto built = build_schema_set(*loaded.set);
  EXPECT_TRUE(built.ok()) << display_schema_error(built.error());
}

INSTANTIATE_TEST_SUITE_P(
    Roots, EmbeddedSchemas,
    ::testing::Values(EmbeddedRoot{"UblInvoice", "ubl/maindoc/UBL-Invoice-2.1.xsd", 14},
                      EmbeddedRoot{"UblCreditNote", "ubl/maindoc/UBL-CreditNote-2.1.xsd", 14},
                      EmbeddedRoot{"Cii", "cii/CrossIndustryInvoice_100pD16B.xsd", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// --- loading through a memory source ----------------------------------------------------

std::string doc(std::string_view body, std::string_view attributes = "") {
  // The text is inserted without escaping, so callers pass well-formed XML. The xs prefix is
  // already bound here. With no attributes the schema has no target namespace, which makes it a
  // chameleon when a document with a namespace includes it.
  return std::string("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' ") +
         std::string(attributes) + ">" + std::string(body) + "</xs:schema>";
}
std::string ns(std::string_view uri) { return "targetNamespace='" + std::string(uri) + "'"; }

// Bundles a load with the objects its result is checked against. The source pointer does not own
// anything: it points at the resolver held by config and is valid only as long as config is.
// Moving the struct keeps it valid, because the resolver itself stays where it is on the heap.
struct MemoryLoad {
  std::unique_ptr<ResolverConfig> config;
  MemoryResolver* source = nullptr;
  testing::Loaded loaded;
};

// Loads the roots from a map of absolute URI to document text. Relative locations resolve against
// the including document, so 'a.xsd' in m:/root.xsd is looked up as m:/a.xsd, and a URI absent
// from the map gives a resolution error.
MemoryLoad load(std::map<std::string, std::string> documents, std::vector<std::string> roots,
                std::size_t max_depth = 100, XsdVersion version = XsdVersion::V1_0,
                std::vector<std::pair<std::string, std::string>> catalog = {}) {
  MemoryLoad m;
  auto source = std::make_unique<MemoryResolver>(std::move(documents));
  // The raw pointer must be taken before the next statement moves the resolver into the
  // configuration; afterwards the local unique_ptr is null.
  m.source = source.get();
  m.config = std::make_unique<ResolverConfig>(std::move(source));
  m.config->max_depth = max_depth;
  // Entries are added in the order given, which matters when a namespace occurs twice, because the
  // first entry wins.
  for (const auto& [n, l] : catalog) add_catalog_entry(*m.config, n, l);
  // The set is created here and not left to load_roots so that the XSD version is in place before
  // any directive is checked.
  auto set = create_schema_set();
  set->xsd_version = version;
  m.loaded = load_roots(*m.config, roots, std::move(set));
  return m;
}

std::vector<std::string> uris(const SchemaSet& set, const std::vector<DocumentId>& ids) {
  std::vector<std::string> out;
  for (DocumentId id : ids) out.push_back(set.documents.at(id).uri);
  return out;
}

// Keeps the order of the errors, so comparing the result with a literal list checks count, order
// and wording at once.
std::vector<std::string> descriptions(const std::vector<SchemaError>& errors) {
  std::vector<std::string> out;
  for (const SchemaError& e : errors) out.push_back(describe(e));
  return out;
}

// Documents load level by level, while errors come out depth first, with a document's own errors
// after those of the documents it references. The import of the document's own target namespace is
// a handy bad directive, as it fails without reading anything.
TEST(Loader, ExpansionOrderAndErrorOrder) {
  // root includes A and imports B; A includes C. Each reached document has one bad import.
  auto bad = [](const char* n) { return std::string("<xs:import namespace='") + n + "'/>"; };
  auto m =
      load({{"m:/root.xsd", doc("<xs:include schemaLocation='a.xsd'/><xs:import "
                                "namespace='urn:b' schemaLocation='b.xsd'/>" +
                                    bad("urn:t"),
                                ns("urn:t"))},
            {"m:/a.xsd", doc("<xs:include schemaLocation='c.xsd'/>" + bad("urn:t"), ns("urn:t"))},
            {"m:/c.xsd", doc(bad("urn:t"), ns("urn:t"))},
            {"m:/b.xsd", doc(bad("urn:b"), ns("urn:b"))}},
           {"m:/root.xsd"});
  const SchemaSet& set = *m.loaded.set;
  // Both directives of the root are served before those of a.xsd, so b.xsd precedes c.xsd. The
  // root itself is not listed here.
  EXPECT_EQ(uris(set, m.loaded.outcome.loaded),
            (std::vector<std::string>{"m:/a.xsd", "m:/b.xsd", "m:/c.xsd"}));
  // The location of each error tells which document it came from. std::get throws if an error is
  // of another kind, so this also requires all of them to be structural.
  std::vector<std::string> where;
  for (const SchemaError& e : m.loaded.outcome.errors) {
    where.push_back(std::get<schema_error::Structural>(e).location->document);
  }
  // c.xsd is below a.xsd and therefore reports first, then a.xsd, then b.xsd, and the root last,
  // although the root was loaded first.
  EXPECT_EQ(where, (std::vector<std::string>{"m:/c.xsd", "m:/a.xsd", "m:/b.xsd", "m:/root.xsd"}));
  EXPECT_EQ(describe(m.loaded.outcome.errors[0]),
            "src-import: xs:import namespace 'urn:t' must not equal the enclosing schema's "
            "targetNamespace in XSD 1.0");
  EXPECT_EQ(set.documents[0].includes[0].resolved, std::optional<DocumentId>(1));
}

// x.xsd has no target namespace, so it takes on that of the including document. Four includes
// reach it, two from urn:a and two from urn:b, and each namespace gets one copy.
TEST(Loader, DocumentsAreReadOnceAndChameleonsOncePerNamespace) {
  const std::string plain = doc("<xs:element name='e'/>");
  auto m = load({{"m:/root.xsd", doc("<xs:include schemaLocation='x.xsd'/>"
                                     "<xs:include schemaLocation='x.xsd'/>"
                                     "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"
                                     "<xs:import namespace='urn:b' schemaLocation='c.xsd'/>",
                                     ns("urn:a"))},
                 {"m:/b.xsd", doc("<xs:include schemaLocation='x.xsd'/>", ns("urn:b"))},
                 {"m:/c.xsd", doc("<xs:include schemaLocation='./x.xsd'/>", ns("urn:b"))},
                 {"m:/x.xsd", plain}},
                {"m:/root.xsd"});
  ASSERT_FALSE(m.loaded.first_document_error()) << describe(m.loaded.first_document_error());
  const SchemaSet& set = *m.loaded.set;
  // root, x as urn:a, b, x as urn:b, c (urn:b again: the urn:b copy is reused)
  ASSERT_EQ(set.documents.size(), 5u);
  int reads = 0;
  // Adds one for each request for x.xsd. The './x.xsd' in c.xsd counts as the same document
  // because it resolves to the same URI.
  for (const std::string& a : m.source->asked) reads += a == "m:/x.xsd";
  EXPECT_EQ(reads, 2);
  // The lookup result is dereferenced unchecked, so both namespaces must already be in the name
  // table, as they are after loading.
  const NameId a = *find_name(set.name_table, "urn:a", hash_name(set.name_table, "urn:a"));
  const NameId b = *find_name(set.name_table, "urn:b", hash_name(set.name_table, "urn:b"));
  // One element per namespace shows that the repeated includes did not declare 'e' twice.
  EXPECT_EQ(set.globals.at(a).elements.size(), 1u);
  EXPECT_EQ(set.globals.at(b).elements.size(), 1u);
  EXPECT_EQ(set.document_uris.at("m:/x.xsd"), 1u);  // the first copy keeps the URI
  EXPECT_EQ(set.chameleon_documents.size(), 2u);
  // The repeated include is not dropped: it resolves to the id of the copy that the first one
  // loaded.
  EXPECT_EQ(set.documents[0].includes[1].resolved, std::optional<DocumentId>(1));
}

// Whether a document counts as loaded depends on the URI and the namespace it was adopted into.
// The same URI with urn:a is found again, but a request without a namespace needs a copy of its
// own, and the URI still maps to the first copy.
TEST(Loader, PlainRequestForAChameleonReadsAgain) {
  auto source = std::make_unique<MemoryResolver>(
      std::map<std::string, std::string>{{"m:/x.xsd", doc("<xs:element name='e'/>")}});
  ResolverConfig config(std::move(source));
  auto set = create_schema_set();
  const NameId a = intern(set->name_table, "urn:a");
  auto first = load_document(config, "m:/x.xsd", *set, a);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->kind, LoadOutcome::Kind::Loaded);
  auto again = load_document(config, "m:/x.xsd", *set, a);
  EXPECT_EQ(again->kind, LoadOutcome::Kind::AlreadyLoaded);
  auto plain = load_document(config, "m:/x.xsd", *set, std::nullopt);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->kind, LoadOutcome::Kind::Loaded);
  EXPECT_EQ(set->document_uris.at("m:/x.xsd"), first->document);
  EXPECT_TRUE(config.attempted_uris.empty());
}

TEST(Loader, NetworkLocationsAreRefusedWithoutAsking) {
  auto m = load({{"m:/root.xsd", doc("<xs:import namespace='urn:n' "
                                     "schemaLocation='HTTP://Example.org/n.xsd'/>"
                                     "<xs:include schemaLocation='https://example.org/i.xsd'/>",
                                     ns("urn:t"))}},
                {"m:/root.xsd"});
  EXPECT_EQ(descriptions(m.loaded.outcome.import_errors),
            (std::vector<std::string>{
                "Resolution: Network access not allowed for: http://example.org/n.xsd"}));
  EXPECT_EQ(descriptions(m.loaded.outcome.errors),
            (std::vector<std::string>{
                "Resolution: Network access not allowed for: https://example.org/i.xsd"}));
  // Only the root was requested, which proves that the refusal happens ahead of the source.
  EXPECT_EQ(m.source->asked, (std::vector<std::string>{"m:/root.xsd"}));
  ASSERT_EQ(m.loaded.set->unreadable_directives.size(), 2u);
  // A refused location is recorded as an unreadable directive but does not count as an error in a
  // document.
  EXPECT_FALSE(m.loaded.first_document_error());
}

TEST(Loader, ImportNamespaceRules) {
  auto m = load({{"m:/root.xsd", doc("<xs:import schemaLocation='b.xsd'/>"
                                     "<xs:import namespace='urn:c' schemaLocation='b.xsd'/>"
                                     "<xs:import namespace='urn:d' schemaLocation='none.xsd'/>",
                                     ns("urn:t"))},
                 {"m:/b.xsd", doc("", ns("urn:b"))},
                 {"m:/none.xsd", doc("")}},
                {"m:/root.xsd"});
  // Three mismatches in directive order: no namespace although the document has one, a different
  // namespace, and a namespace although the document has none.
  EXPECT_EQ(descriptions(m.loaded.outcome.import_errors),
            (std::vector<std::string>{
                "src-import: Import directive has no namespace attribute, but imported schema has "
                "targetNamespace='urn:b' (src-import clause 1.1 requires absent targetNamespace)",
                "src-import: Import directive namespace='urn:c' does not match imported schema's "
                "targetNamespace='urn:b' (src-import clause 1.2)",
                "src-import: Import directive namespace='urn:d' does not match imported schema's "
                "absent targetNamespace (src-import clause 1.2)"}));

  // The same self-import is an error in XSD 1.1 too, but with different wording, so the version
  // has to reach the check.
  auto eleven = load({{"m:/root.xsd", doc("<xs:import namespace='urn:t'/>", ns("urn:t"))}},
                     {"m:/root.xsd"}, 100, XsdVersion::V1_1);
  EXPECT_EQ(descriptions(eleven.loaded.outcome.errors),
            (std::vector<std::string>{
                "src-import: xs:import namespace 'urn:t' must not equal the enclosing schema's "
                "targetNamespace (Import Constraints and Semantics, clause 1.1)"}));

  auto no_target = load({{"m:/root.xsd", doc("<xs:import/><xs:include schemaLocation='i.xsd'/>")},
                         {"m:/i.xsd", doc("", ns("urn:i"))}},
                        {"m:/root.xsd"});
  // The import comes first in the root, yet its error is last, because errors from included
  // documents precede the document's own.
  EXPECT_EQ(descriptions(no_target.loaded.outcome.errors),
            (std::vector<std::string>{
                "src-include: Included schema has targetNamespace 'urn:i' but the including "
                "schema has no targetNamespace",
                "src-import: xs:import without 'namespace' requires the enclosing schema to have "
                "a 'targetNamespace' attribute"}));
}

// An import's hint is tried before the catalog. x-second.xsd is not in the source, so taking the
// second urn:x entry would fail the load.
TEST(Loader, CatalogFallbackForImports) {
  const std::vector<std::pair<std::string, std::string>> catalog = {
      {"urn:x", "m:/x-first.xsd"}, {"urn:x", "m:/x-second.xsd"}, {"urn:y", "m:/y.xsd"}};
  // Without a hint the catalog is used; a failing hint falls back to it.
  auto m = load({{"m:/root.xsd", doc("<xs:import namespace='urn:x'/>"
                                     "<xs:import namespace='urn:x' schemaLocation='gone.xsd'/>",
                                     ns("urn:t"))},
                 {"m:/x-first.xsd", doc("", ns("urn:x"))}},
                {"m:/root.xsd"}, 100, XsdVersion::V1_0, catalog);
  EXPECT_TRUE(m.loaded.outcome.errors.empty());
  EXPECT_TRUE(m.loaded.outcome.import_errors.empty());
  // Both imports end at x-first.xsd, so the set holds just the root and that one document.
  EXPECT_EQ(m.loaded.set->documents.size(), 2u);
  EXPECT_TRUE(m.loaded.set->unreadable_directives.empty());
  ASSERT_EQ(m.loaded.set->directive_resolutions.size(), 1u);
  EXPECT_EQ(m.loaded.set->directive_resolutions[0].schema_location, "");

  // Both unreadable: one combined error, recorded under the catalog's location.
  auto gone = load({{"m:/root.xsd",
                     doc("<xs:import namespace='urn:y' schemaLocation='gone.xsd'/>", ns("urn:t"))}},
                   {"m:/root.xsd"}, 100, XsdVersion::V1_0, catalog);
  // The combined message names both locations with their causes, so neither failure hides the
  // other.
  EXPECT_EQ(descriptions(gone.loaded.outcome.import_errors),
            (std::vector<std::string>{
                "Resolution: the location hint 'gone.xsd' could not be read (Schema resolution "
                "error: Schema nicht eingebettet: m:/gone.xsd); the catalog's location "
                "'m:/y.xsd' for the namespace could not be read: Schema resolution error: Schema "
                "nicht eingebettet: m:/y.xsd"}));
  ASSERT_EQ(gone.loaded.set->unreadable_directives.size(), 1u);
  EXPECT_EQ(gone.loaded.set->unreadable_directives[0].resolved_uri,
            std::optional<std::string>("m:/y.xsd"));
  EXPECT_FALSE(gone.loaded.set->unreadable_directives[0].namespace_available);
}

// An empty redefine of a missing document is treated like a failed include and recorded as
// unreadable. With redefinitions inside, there is nothing to apply them to, so a src-redefine
// error is reported instead and no unreadable directive is recorded.
TEST(Loader, RedefineOfAMissingDocument) {
  auto empty =
      load({{"m:/root.xsd", doc("<xs:redefine schemaLocation='gone.xsd'/>")}}, {"m:/root.xsd"});
  EXPECT_EQ(descriptions(empty.loaded.outcome.errors),
            (std::vector<std::string>{"Resolution: Schema nicht eingebettet: m:/gone.xsd"}));
  EXPECT_EQ(empty.loaded.set->unreadable_directives.size(), 1u);

  auto with = load({{"m:/root.xsd", doc("<xs:redefine schemaLocation='gone.xsd'><xs:simpleType "
                                        "name='s'><xs:restriction base='s'/></xs:simpleType>"
                                        "</xs:redefine>")}},
                   {"m:/root.xsd"});
  ASSERT_EQ(with.loaded.outcome.errors.size(), 1u);
  // rfind with position 0 matches only at the start of the text, so this is a prefix check and
  // leaves the resolver's own message open.
  EXPECT_TRUE(describe(with.loaded.outcome.errors[0])
                  .rfind("src-redefine: the schema document 'gone.xsd' of an xs:redefine with "
                         "redefinitions could not be read: Schema resolution error: ",
                         0) == 0)
      << describe(with.loaded.outcome.errors[0]);
  EXPECT_TRUE(with.loaded.set->unreadable_directives.empty());
}

// With a limit of 1, b.xsd at depth 2 is still loaded, but its directives are not followed, so
// c.xsd is never read and the error names b.xsd.
TEST(Loader, DirectiveDepthLimit) {
  auto chain = load({{"m:/root.xsd", doc("<xs:include schemaLocation='a.xsd'/>")},
                     {"m:/a.xsd", doc("\n<xs:include schemaLocation='b.xsd'/>")},
                     {"m:/b.xsd", doc("<xs:include schemaLocation='c.xsd'/>")},
                     {"m:/c.xsd", doc("")}},
                    {"m:/root.xsd"}, 1);
  EXPECT_EQ(uris(*chain.loaded.set, chain.loaded.outcome.loaded),
            (std::vector<std::string>{"m:/a.xsd", "m:/b.xsd"}));
  ASSERT_EQ(chain.loaded.outcome.errors.size(), 1u);
  const auto* limit = std::get_if<schema_error::LimitExceeded>(&chain.loaded.outcome.errors[0]);
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->message,
            "'m:/b.xsd' is read through 2 nested xs:include / xs:import / xs:redefine / "
            "xs:override directives");
  EXPECT_EQ(limit->limit, 1u);
  EXPECT_EQ(limit->actual, 2u);
  ASSERT_TRUE(limit->location);
  EXPECT_EQ(to_string(*limit->location), "m:/a.xsd:2:1");

  // X is deferred below C at depth 3 but reached through B at depth 2: no error.
  auto shortcut = load({{"m:/root.xsd", doc("<xs:include schemaLocation='a.xsd'/>"
                                            "<xs:include schemaLocation='b.xsd'/>")},
                        {"m:/a.xsd", doc("<xs:include schemaLocation='c.xsd'/>")},
                        {"m:/c.xsd", doc("<xs:include schemaLocation='x.xsd'/>")},
                        {"m:/b.xsd", doc("<xs:include schemaLocation='x.xsd'/>")},
                        {"m:/x.xsd", doc("")}},
                       {"m:/root.xsd"}, 2);
  // front() would be invalid on an empty list, but the streamed part runs only when the check
  // fails, that is, when there is an error.
  EXPECT_TRUE(shortcut.loaded.outcome.errors.empty())
      << describe(shortcut.loaded.outcome.errors.front());
  EXPECT_EQ(shortcut.loaded.set->documents.size(), 5u);
}

// A document that was found but cannot be parsed is a different case from one that could not be
// read: it yields a document error and no unreadable directive.
TEST(Loader, UnparsableIncludedDocumentIsADocumentError) {
  auto m = load({{"m:/root.xsd", doc("<xs:include schemaLocation='bad.xsd'/>")},
                 {"m:/bad.xsd", "<xs:schema"}},
                {"m:/root.xsd"});
  ASSERT_EQ(m.loaded.outcome.errors.size(), 1u);
  EXPECT_TRUE(is_document_error(m.loaded.outcome.errors[0]));
  EXPECT_TRUE(m.loaded.set->unreadable_directives.empty());
  EXPECT_TRUE(m.loaded.first_document_error());
}

TEST(Loader, CatalogAndLocationResolution) {
  ResolverConfig config(std::make_unique<MemoryResolver>(std::map<std::string, std::string>{}));
  add_catalog_entry(config, "urn:a", "first.xsd");
  add_catalog_entry(config, "urn:a", "second.xsd");
  // The first entry for a namespace wins, and names are compared with case, so urn:A finds
  // nothing.
  EXPECT_EQ(catalog_location(config, "urn:a"), std::optional<std::string>("first.xsd"));
  EXPECT_FALSE(catalog_location(config, "urn:A"));
  // With a base URI the fragment is removed and the last path segment replaced. With an empty
  // base, as checked next, the location comes back unchanged, fragment included.
  EXPECT_EQ(resolve_document_uri(config, "a.xsd#part", "quor-xsd://s/b.xsd", DirectiveKind::Include,
                                 std::nullopt),
            "quor-xsd://s/a.xsd");
  EXPECT_EQ(resolve_document_uri(config, "a.xsd#part", "", DirectiveKind::Include, std::nullopt),
            "a.xsd#part");
}

// Answers for one location and returns nullopt for others, which leaves them to normal resolution.
// The counter is mutable because map_location is const.
class PrefixMapper : public LocationMapper {
 public:
  mutable int calls = 0;
  std::optional<std::string> map_location(const LocationRequest& request,
                                          const ResolverConfig&) const override {
    ++calls;
    if (request.location == "mapped.xsd") return std::string("quor-xsd://m/elsewhere.xsd");
    return std::nullopt;
  }
};

TEST(Loader, LocationMapperAnswersAreCached) {
  ResolverConfig config(std::make_unique<MemoryResolver>(std::map<std::string, std::string>{}));
  auto mapper = std::make_unique<PrefixMapper>();
  // Keeps access to the counter after ownership moves to the configuration, which must therefore
  // outlive this pointer.
  PrefixMapper* m = mapper.get();
  config.location_mapper = std::move(mapper);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(resolve_location(config, "mapped.xsd", "quor-xsd://a/b.xsd", DirectiveKind::Include,
                               std::nullopt),
              "quor-xsd://m/elsewhere.xsd");
    EXPECT_EQ(resolve_location(config, "plain.xsd", "quor-xsd://a/b.xsd", DirectiveKind::Include,
                               std::nullopt),
              "quor-xsd://a/plain.xsd");
  }
  // Four resolutions of two distinct locations cause two calls, so the nullopt answer for
  // plain.xsd is cached as well as the mapped one.
  EXPECT_EQ(m->calls, 2);
}

// a.xsd and b.xsd include each other. The cycle ends because the include in b.xsd resolves to the
// already loaded a.xsd, id 0, instead of reading it again.
TEST(Loader, CircularIncludesEndAndSatisfiedImportsAreSkipped) {
  const std::vector<std::pair<std::string, std::string>> catalog = {{"urn:b", "m:/b-catalog.xsd"}};
  auto m = load({{"m:/a.xsd", doc("<xs:include schemaLocation='b.xsd'/>"
                                  "<xs:import namespace='urn:b' schemaLocation='b2.xsd'/>"
                                  "<xs:import namespace='urn:b' schemaLocation='gone.xsd'/>",
                                  ns("urn:a"))},
                 {"m:/b.xsd", doc("<xs:include schemaLocation='a.xsd'/>", ns("urn:a"))},
                 {"m:/b2.xsd", doc("", ns("urn:b"))}},
                {"m:/a.xsd"}, 100, XsdVersion::V1_0, catalog);
  // The failing hint falls back to the catalog, whose import is already satisfied by b2.
  EXPECT_TRUE(m.loaded.outcome.errors.empty()) << describe(m.loaded.outcome.errors.front());
  EXPECT_TRUE(m.loaded.outcome.import_errors.empty())
      << describe(m.loaded.outcome.import_errors.front());
  EXPECT_TRUE(m.loaded.set->unreadable_directives.empty());
  EXPECT_EQ(m.loaded.set->documents.size(), 3u);
  EXPECT_EQ(m.loaded.set->documents[1].includes[0].resolved, std::optional<DocumentId>(0));
  // The catalog's document is not in the source, so a request for it would fail. It is never asked
  // for, because urn:b is already supplied by b2.xsd.
  for (const std::string& asked : m.source->asked) EXPECT_NE(asked, "m:/b-catalog.xsd");
}

}  // namespace
}  // namespace corvel
