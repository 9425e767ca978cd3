// The embedded schema sets: the document source over the compiled-in files, the build with
// its error handling, the images the build writes and the program opens, and the once-only
// slots.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

#include "corvel/compiler/content_automaton.hpp"
#include "corvel/namespace/name_table.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "fakturo/artefacts/embedded.hpp"
#include "fakturo/schema_check/embedded_schemas.hpp"
#include "fakturo/schema_check/xsd_check.hpp"

namespace fakturo {
namespace {

// The cases pin the lookup rule: what follows the last slash or backslash must equal an embedded
// file name exactly, letter case included, and whatever stands before it plays no part. So
// "../common/" and "C:\schemas\common\" lead to the same file, while a URI that ends in a slash
// leaves no name to look for and is refused.
TEST(EmbeddedResolver, FileByLastSegment) {
  // Serves as the reference text, so a found case compares the whole content of the file and not
  // just that some document came back.
  const std::string_view cbc = *find_schema_file("UBL-CommonBasicComponents-2.1.xsd");
  struct Case {
    const char* name;
    std::string uri;
    bool found;
  };
  const Case cases[] = {
      {"private_prefix", "quor-xsd://ubl/common/UBL-CommonBasicComponents-2.1.xsd", true},
      {"relative", "../common/UBL-CommonBasicComponents-2.1.xsd", true},
      {"backslashes", "C:\\schemas\\common\\UBL-CommonBasicComponents-2.1.xsd", true},
      {"bare_name", "UBL-CommonBasicComponents-2.1.xsd", true},
      {"catalog_location", "embedded://xml.xsd", false},
      {"letter_case", "quor-xsd://ubl/common/ubl-commonbasiccomponents-2.1.xsd", false},
      {"trailing_slash", "quor-xsd://ubl/common/UBL-CommonBasicComponents-2.1.xsd/", false},
      {"empty", "", false},
  };
  EmbeddedSchemaResolver source;
  for (const Case& c : cases) {
    auto text = source.resolve_document(c.uri);
    if (c.found) {
      ASSERT_TRUE(text) << c.name;
      EXPECT_EQ(*text, cbc) << c.name;
      continue;
    }
    ASSERT_FALSE(text) << c.name;
    // The error is a variant, so an error of another kind leaves e null; the ASSERT below then
    // ends the test before e->message is read.
    const auto* e = std::get_if<corvel::schema_error::Resolution>(&text.error());
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->message, "Schema nicht eingebettet: " + c.uri) << c.name;
  }
  EXPECT_EQ(source.debug_name(), "EmbeddedSchemaResolver");
}

// One row per schema kind. name becomes part of the test's name, display is what
// schema_kind_name() must return, and ns with root name the global element that the built set has
// to declare.
struct KindCase {
  const char* name;
  SchemaKind kind;
  const char* display;
  const char* ns;
  const char* root;
};

// Carries no state of its own; it lets the test below run once per KindCase. A further schema kind
// is covered only when it gets a row in the instantiation.
class EmbeddedSet : public ::testing::TestWithParam<KindCase> {};

TEST_P(EmbeddedSet, BuildsWithFixedNamesAndRootDeclaration) {
  const KindCase& c = GetParam();
  EXPECT_EQ(schema_kind_name(c.kind), c.display);
  // Kept in a named variable so that the Access lives until the end of the test, while the set is
  // read through its pointer.
  EmbeddedSchemaSlot::Access a = embedded_schema_slot(c.kind).lock();
  // GoogleTest evaluates the streamed part only when the assertion fails, so *a.error is not
  // dereferenced in the good case, where the pointer is null.
  ASSERT_EQ(a.error, nullptr) << *a.error;
  ASSERT_NE(a.set, nullptr);
  const corvel::SchemaSet& set = *a.set;
  // The position in this array is the expected NameId: 0 is the empty name, 1 to 4 are namespaces,
  // 5 to 9 prefixes and 10 to 13 local names. The order therefore matters as much as the texts.
  const char* fixed[] = {"",
                         "http://www.w3.org/2001/XMLSchema",
                         "http://www.w3.org/2001/XMLSchema-instance",
                         "http://www.w3.org/XML/1998/namespace",
                         "http://www.w3.org/2000/xmlns/",
                         "xs",
                         "xsd",
                         "xsi",
                         "xml",
                         "xmlns",
                         "type",
                         "nil",
                         "schemaLocation",
                         "noNamespaceSchemaLocation"};
  // The bound 14 is the length of the array above; a name added there is checked only if this
  // number grows with it.
  for (corvel::NameId id = 0; id < 14; ++id) {
    EXPECT_EQ(corvel::name_string(set.name_table, id), fixed[id]) << id;
  }
  EXPECT_EQ(set.max_depth, 128u);
  EXPECT_EQ(set.xsd_version, corvel::XsdVersion::V1_0);
  // The lookup takes the hash along with the text, and the hash has to come from the same name
  // table that is searched.
  auto ns = corvel::find_name(set.name_table, c.ns, corvel::hash_name(set.name_table, c.ns));
  auto local = corvel::find_name(set.name_table, c.root, corvel::hash_name(set.name_table, c.root));
  // Both names must be known before the next line dereferences them; a name missing from the table
  // already means that no such element can be declared.
  ASSERT_TRUE(ns && local);
  EXPECT_TRUE(corvel::lookup_global_element(set, *ns, *local));
  // Every reference to a loaded document points at it.
  for (const corvel::DirectiveResolution& r : set.directive_resolutions) {
    // A directive may name a document that was not loaded, and such an entry is passed over. A
    // missing target counts as an error only where the resolved URI is among the set's documents.
    if (set.document_uris.count(r.resolved_uri)) {
      EXPECT_TRUE(r.target) << r.resolved_uri;
    }
  }
}

// The last argument turns a row into its test name, for example
// Kinds/EmbeddedSet.BuildsWithFixedNamesAndRootDeclaration/Cii. GoogleTest requires these names to
// be unique and made of letters, digits and underscores, which is why the display text with its
// spaces and dots can't be used.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EmbeddedSet,
    ::testing::Values(KindCase{"UblInvoice", SchemaKind::ubl_invoice, "UBL 2.1 Invoice",
                               "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2", "Invoice"},
                      KindCase{"UblCreditNote", SchemaKind::ubl_credit_note, "UBL 2.1 CreditNote",
                               "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2",
                               "CreditNote"},
                      KindCase{"Cii", SchemaKind::cii, "UN/CEFACT CII D16B",
                               "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
                               "CrossIndustryInvoice"}),
    [](const auto& info) { return std::string(info.param.name); });

// Documents held in memory by their last segment, like the embedded files.
class MemorySource : public corvel::SchemaDocumentResolver {
 public:
  explicit MemorySource(std::map<std::string, std::string> docs) : docs_(std::move(docs)) {}
  base::Result<std::string, corvel::SchemaError> resolve_document(std::string_view uri) override {
    const std::string name(uri.substr(uri.find_last_of('/') + 1));
    auto it = docs_.find(name);
    if (it == docs_.end()) {
      return base::Err(corvel::schema_error::Resolution{"missing: " + std::string(uri)});
    }
    return it->second;
  }

 private:
  std::map<std::string, std::string> docs_;
};

// Wraps a body in a schema element. XML attributes are in single quotes so the C++ literals need
// no escapes. The prefix t stays bound to urn:t even when tns names another target namespace.
std::string schema(std::string_view body, std::string_view tns = "urn:t") {
  return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='" +
         std::string(tns) + "' xmlns:t='urn:t'>" + std::string(body) + "</xs:schema>";
}

// The line between success and failure runs like this: an imported or included document that can't
// be fetched is tolerated, but one that was fetched and is broken fails the build, as does a root
// that can't be fetched. In component_check_fails the documents load, and the contradiction of
// minLength 5 with maxLength 2 is what must be refused.
TEST(EmbeddedBuild, LoaderErrorsByKind) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> docs;
    const char* error_start;  // null: the build succeeds
  };
  const std::string root_element = "<xs:element name='r' type='xs:string'/>";
  const Case cases[] = {
      {"import_not_obtainable",
       {{"root.xsd",
         schema("<xs:import namespace='urn:o' schemaLocation='other.xsd'/>" + root_element)}},
       nullptr},
      {"include_not_obtainable",
       {{"root.xsd", schema("<xs:include schemaLocation='gone.xsd'/>" + root_element)}},
       nullptr},
      {"structural_error_in_included",
       {{"root.xsd", schema("<xs:include schemaLocation='inc.xsd'/>" + root_element)},
        {"inc.xsd", schema("<xs:element/>")}},
       "Schema Test konnte nicht geladen werden: Schema structural error"},
      {"included_not_well_formed",
       {{"root.xsd", schema("<xs:include schemaLocation='inc.xsd'/>" + root_element)},
        {"inc.xsd", "<xs:schema"}},
       "Schema Test konnte nicht geladen werden: XML parse error"},
      {"root_not_obtainable",
       {},
       "Schema Test konnte nicht geladen werden: Schema resolution "
       "error: missing: quor-xsd://t/root.xsd"},
      {"component_check_fails",
       {{"root.xsd", schema("<xs:simpleType name='s'><xs:restriction base='xs:string'>"
                            "<xs:minLength value='5'/><xs:maxLength value='2'/>"
                            "</xs:restriction></xs:simpleType>" +
                            root_element)}},
       "Schema Test konnte nicht geladen werden: "},
  };
  for (const Case& c : cases) {
    // c.docs is copied into the source, and the build takes ownership of that source, so the cases
    // share no state.
    SchemaSetOrError r = build_schema_set_from("Test", "quor-xsd://t/root.xsd",
                                               std::make_unique<MemorySource>(c.docs));
    if (!c.error_start) {
      // The get in the message runs only on failure, when the variant holds the text; on a built
      // set it would throw.
      EXPECT_TRUE(std::holds_alternative<std::unique_ptr<corvel::SchemaSet>>(r))
          << c.name << ": " << std::get<std::string>(r);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.name;
    // Compares just the beginning, so the details after the error kind may change freely. For
    // component_check_fails nothing beyond the fixed lead is pinned.
    EXPECT_TRUE(std::get<std::string>(r).starts_with(c.error_start))
        << c.name << ": " << std::get<std::string>(r);
  }
}

// A slot never builds twice, so even a failure thrown from inside the build must end as text.
class ThrowingSource : public corvel::SchemaDocumentResolver {
 public:
  base::Result<std::string, corvel::SchemaError> resolve_document(std::string_view) override {
    throw std::runtime_error("boom");
  }
};

TEST(EmbeddedBuild, UnexpectedFailureBecomesTheErrorText) {
  // The exception leaves resolve_document() in the middle of loading. It must not pass through
  // build_schema_set_from(), which has to return the text alternative with what() appended to
  // "Internal error: ".
  SchemaSetOrError r =
      build_schema_set_from("Test", "quor-xsd://t/root.xsd", std::make_unique<ThrowingSource>());
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r),
            "Schema Test konnte nicht geladen werden: Internal error: boom");
}

// The build step's image of a set: a build that fails stops it with the very text the schema
// check shows for that set; a set that builds comes back from its image.
TEST(EmbeddedImage, OfABuildOrItsErrorText) {
  const std::map<std::string, std::string> broken = {
      {"root.xsd", schema("<xs:include schemaLocation='inc.xsd'/>")}, {"inc.xsd", "<xs:schema"}};
  const std::map<std::string, std::string> good = {
      {"root.xsd", schema("<xs:element name='r' type='xs:string'/>")}};
  // Builds afresh on each call, because schema_image_of() is handed the result as a temporary and
  // the broken set's text is needed a second time for the comparison.
  auto build = [](const std::map<std::string, std::string>& docs) {
    return build_schema_set_from("Test", "quor-xsd://t/root.xsd",
                                 std::make_unique<MemorySource>(docs));
  };
  // "id" stands for the identity written into the image. Opening below has to give the same one,
  // as an image with another identity is refused.
  auto refused = schema_image_of("Test", build(broken), "id");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::get<std::string>(build(broken)));

  auto image = schema_image_of("Test", build(good), "id");
  ASSERT_TRUE(image) << image.error();
  PreparedSchemaSetOrError opened = open_schema_image("Test", *image, "id");
  ASSERT_TRUE(std::holds_alternative<PreparedSchemaSet>(opened)) << std::get<std::string>(opened);
  const PreparedSchemaSet& set = std::get<PreparedSchemaSet>(opened);
  // The models refer to a set by pointer, so after opening they must point at the very set that
  // came out of the same image, not at another one of equal content.
  EXPECT_EQ(set.models.set, set.set.get());
  // Looking the element up by text shows that the name table and the declarations still fit
  // together after the way through the image.
  auto ns = corvel::find_name(set.set->name_table, "urn:t",
                              corvel::hash_name(set.set->name_table, "urn:t"));
  auto local =
      corvel::find_name(set.set->name_table, "r", corvel::hash_name(set.set->name_table, "r"));
  ASSERT_TRUE(ns && local);
  EXPECT_TRUE(corvel::lookup_global_element(*set.set, *ns, *local));
}

// The automata of every shipped image, looked up in the image's rows where they lie, agree
// with the same image's table once it is changed into entries (searched and read as a built
// table is): the same keys, and per key the same automaton.
TEST(EmbeddedImage, AutomataLookedUpInPlaceAgreeWithTheirEntries) {
  const std::string hash(embedded_schema_files_hash());
  for (const SchemaKind kind :
       {SchemaKind::ubl_invoice, SchemaKind::ubl_credit_note, SchemaKind::cii}) {
    const std::string_view name = schema_kind_name(kind);
    // The same image is opened twice because one table is about to be changed. laid stays as it
    // was opened and is bound as const, while entries is the one that gets modified.
    PreparedSchemaSetOrError laid_set = open_schema_image(name, embedded_schema_image(kind), hash);
    PreparedSchemaSetOrError entries_set =
        open_schema_image(name, embedded_schema_image(kind), hash);
    ASSERT_TRUE(std::holds_alternative<PreparedSchemaSet>(laid_set)) << name;
    ASSERT_TRUE(std::holds_alternative<PreparedSchemaSet>(entries_set)) << name;
    const corvel::AutomatonTable& laid = std::get<PreparedSchemaSet>(laid_set).models.automata;
    corvel::AutomatonTable& entries = std::get<PreparedSchemaSet>(entries_set).models.automata;
    const std::vector<corvel::ComplexTypeKey> keys = laid.keys();
    // Puts the index into the upper 32 bits and the version into the lower ones, so keys sort by
    // index first: index 3 with version 1 gives 3 * 4294967296 + 1 = 12884901889.
    const auto order = [](corvel::ComplexTypeKey k) {
      return std::uint64_t{k.index} << 32 | k.version;
    };
    // Keeps the loop below from passing on an empty or nearly empty table, and makes the front()
    // and back() calls valid.
    ASSERT_GT(keys.size(), 50u) << name;
    // A change turns the table into entries; the automaton put back is the one it held.
    const corvel::ContentAutomaton* first = entries.find(keys.front());
    ASSERT_NE(first, nullptr) << name;
    // The copy of *first is made before the table is entered, so it does not matter whether the
    // pointer outlives the change. first must not be used after this line.
    entries.insert_or_assign(keys.front(), corvel::ContentAutomaton(*first));
    EXPECT_EQ(entries.keys(), keys) << name;
    EXPECT_EQ(entries.size(), laid.size()) << name;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const corvel::ComplexTypeKey key = keys[i];
      if (i > 0) {
        // Strictly ascending order also rules out duplicate keys.
        EXPECT_LT(order(keys[i - 1]), order(key)) << name;
      }
      ASSERT_TRUE(laid.contains(key)) << name << " " << key.index;
      const corvel::ContentAutomaton* a = laid.find(key);
      const corvel::ContentAutomaton* b = entries.find(key);
      ASSERT_NE(a, nullptr) << name << " " << key.index;
      ASSERT_NE(b, nullptr) << name << " " << key.index;
      // Equal variant indexes mean both sides hold the same kind of content, so the branch below
      // need test only x.
      ASSERT_EQ(a->index(), b->index()) << name << " " << key.index;
      const auto* x = std::get_if<corvel::AutomatonContent>(a);
      const auto* y = std::get_if<corvel::AutomatonContent>(b);
      // Anything but AutomatonContent must be an all group, or std::get throws. Here the model
      // pointer alone is checked, and the remaining checks for this key are skipped.
      if (!x) {
        EXPECT_NE(std::get<corvel::AllGroupContent>(*a).model, nullptr) << name;
        continue;
      }
      EXPECT_EQ(x->open_content.has_value(), y->open_content.has_value()) << name;
      EXPECT_EQ(corvel::configuration_form(x->initial), corvel::configuration_form(y->initial));
      EXPECT_EQ(corvel::configuration_size(x->initial), corvel::configuration_size(y->initial));
      const corvel::Fragment& f = x->core->automaton();
      const corvel::Fragment& g = y->core->automaton();
      // Has to be an ASSERT, because the loop indexes both state lists with the same s.
      ASSERT_EQ(f.states.size(), g.states.size()) << name << " " << key.index;
      for (std::size_t s = 0; s < f.states.size(); ++s) {
        EXPECT_EQ(f.states[s].label, g.states[s].label) << name << " " << key.index << " " << s;
        EXPECT_EQ(f.states[s].transitions, g.states[s].transitions) << name << " " << s;
      }
      EXPECT_EQ(f.counters, g.counters) << name;
      EXPECT_EQ(f.end, g.end) << name;
      // A key beside a type's, of another version, names no automaton.
      const corvel::ComplexTypeKey other{key.index, key.version + 2};
      // The size test comes first so that keys[i + 1] is not read past the end. When the next key
      // is itself the made-up one, finding it is right and the check is left out. For {7, 1} the
      // key tried is {7, 3}.
      if (i + 1 == keys.size() || !(keys[i + 1] == other)) {
        EXPECT_FALSE(laid.contains(other)) << name << " " << key.index;
        EXPECT_EQ(laid.find(other), nullptr) << name << " " << key.index;
      }
    }
    // Keys the table does not hold, one index past the last and the default one, must give null
    // and not the automaton of a neighbour.
    EXPECT_EQ(laid.find(corvel::ComplexTypeKey{keys.back().index + 1, 1}), nullptr) << name;
    EXPECT_EQ(laid.find(corvel::ComplexTypeKey{}), nullptr) << name;
  }
}

// A compiled-in image that does not open leaves its slot with the text of a set that cannot
// be had, as a failed build does, and the schema row says so in the same words.
TEST(EmbeddedImage, DamagedImageGivesTheLoadFailureText) {
  const std::string_view name = schema_kind_name(SchemaKind::ubl_invoice);
  const std::string image(embedded_schema_image(SchemaKind::ubl_invoice));
  const std::string hash(embedded_schema_files_hash());
  ASSERT_EQ(hash.size(), 64u);
  // The image names the schema files it was made from, after the frame (40 bytes), the
  // identity's length and the part count.
  ASSERT_GT(image.size(), 48u + hash.size());
  EXPECT_EQ(image.substr(48, hash.size()), hash);
  ASSERT_TRUE(std::holds_alternative<PreparedSchemaSet>(open_schema_image(name, image, hash)));

  // Returns a damaged copy and leaves image alone. XOR with a nonzero mask changes the byte
  // whatever its value was.
  auto flipped = [&](std::size_t at) {
    std::string damaged = image;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    return damaged;
  };
  std::string other_hash = hash;
  // Changes one character and keeps the length, so this identity differs from the real one in
  // content alone.
  other_hash[0] = other_hash[0] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string image;
    std::string identity;
    std::string reason;
  };
  const std::string checksum = "the image is damaged (checksum)";
  const std::string truncated = "the image is truncated";
  // The reasons also fix which check speaks first. A cut image is reported as truncated rather
  // than by its checksum, and the flip at byte 50, inside the identity, is reported as a checksum
  // error rather than as other schema files. The cut at 100 leaves 52 of the identity's 64
  // characters. For other_schema_files the hash in the text is the one stored in the image, not
  // the one asked for.
  const Case cases[] = {
      {"empty", "", hash, "no schema image"},
      {"cut_inside_the_header", image.substr(0, 100), hash, truncated},
      {"cut_to_half", image.substr(0, image.size() / 2), hash, truncated},
      {"last_byte_cut", image.substr(0, image.size() - 1), hash, truncated},
      {"byte_flipped_in_the_magic", flipped(3), hash, "no schema image"},
      {"byte_flipped_in_the_format_hash", flipped(17), hash,
       "written by a program with other record layouts"},
      {"byte_flipped_in_the_identity", flipped(50), hash, checksum},
      {"byte_flipped_in_a_part", flipped(image.size() / 2), hash, checksum},
      {"byte_flipped_at_the_end", flipped(image.size() - 1), hash, checksum},
      {"other_schema_files", image, other_hash, "built from other artefacts (" + hash + ")"},
  };
  // What the row of a set that does not build looks like, under the same name.
  const SchemaSetOrError not_built =
      build_schema_set_from(name, "quor-xsd://t/root.xsd",
                            std::make_unique<MemorySource>(std::map<std::string, std::string>{}));
  OfficialResult built_row;
  add_schema_findings(SchemaCheck{std::string(name), std::get<std::string>(not_built)}, built_row);
  ASSERT_EQ(built_row.findings.size(), 1u);
  const std::string prefix =
      "Schemaprüfung nicht möglich: Schema UBL 2.1 Invoice konnte nicht "
      "geladen werden: ";
  ASSERT_TRUE(built_row.findings[0].message.starts_with(prefix)) << built_row.findings[0].message;

  for (const Case& c : cases) {
    // The lambda refers to c, name and the image by reference; that holds because the slot lives
    // no longer than this pass of the loop.
    EmbeddedSchemaSlot slot([&] { return open_schema_image(name, c.image, c.identity); });
    EmbeddedSchemaSlot::Access a = slot.lock();
    ASSERT_NE(a.error, nullptr) << c.name;
    EXPECT_EQ(a.set, nullptr) << c.name;
    EXPECT_EQ(a.models, nullptr) << c.name;
    EXPECT_EQ(*a.error, schema_load_failure(name, "schema image refused: " + c.reason)) << c.name;

    OfficialResult row;
    add_schema_findings(SchemaCheck{std::string(name), *a.error}, row);
    EXPECT_EQ(row.xsd, built_row.xsd) << c.name;
    EXPECT_EQ(row.xsd_errors, built_row.xsd_errors) << c.name;
    ASSERT_EQ(row.findings.size(), 1u) << c.name;
    // Copying the finding of the failed build and replacing only the message makes the comparison
    // below cover its other fields too.
    Finding expected = built_row.findings[0];
    expected.message = prefix + "schema image refused: " + c.reason;
    EXPECT_EQ(row.findings[0], expected) << c.name;
  }
}

TEST(EmbeddedSlot, FailedBuildIsFinalAndOthersStillBuild) {
  // Atomic, because the build function may run on whichever of the threads comes first.
  std::atomic<int> failing_calls = 0;
  EmbeddedSchemaSlot failing([&] {
    ++failing_calls;
    return PreparedSchemaSetOrError(std::string("Schema X konnte nicht geladen werden: kaputt"));
  });
  std::atomic<int> good_calls = 0;
  EmbeddedSchemaSlot good([&] {
    ++good_calls;
    return prepare_schema_set(corvel::create_schema_set());
  });
  // Concurrent first users share the one build.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // An ASSERT that fails in here returns from the lambda only; the other threads and the test go
    // on.
    threads.emplace_back([&] {
      EmbeddedSchemaSlot::Access a = failing.lock();
      EXPECT_EQ(a.set, nullptr);
      EXPECT_EQ(a.models, nullptr);
      ASSERT_NE(a.error, nullptr);
      EXPECT_EQ(*a.error, "Schema X konnte nicht geladen werden: kaputt");
    });
  }
  for (std::thread& t : threads) t.join();
  // Compares addresses, not texts: later calls must hand out the same string object, which also
  // has to outlive the temporary Access it was read from.
  const std::string* first = failing.lock().error;
  EXPECT_EQ(failing.lock().error, first);
  // Six calls of lock() by now, four in the threads and two above, and still a single build,
  // although it failed.
  EXPECT_EQ(failing_calls, 1);
  for (int i = 0; i < 2; ++i) {
    // Declared inside the loop, so the first Access is gone before the slot is locked again.
    EmbeddedSchemaSlot::Access a = good.lock();
    ASSERT_NE(a.set, nullptr);
    ASSERT_NE(a.models, nullptr);
    EXPECT_EQ(a.models->set, a.set);
    EXPECT_EQ(a.error, nullptr);
  }
  EXPECT_EQ(good_calls, 1);
}

}  // namespace
}  // namespace fakturo
