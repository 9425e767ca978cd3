// Schema images: a set read back from its image writes the same image and validates every
// instance as the fresh set does; damaged, truncated and foreign images are refused, and no
// damage makes reading (or the records read on demand) crash.
#include "corvel/image/schema_image.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/bytes.hpp"
#include "base/image_frame.hpp"
#include "corvel/compiler/content_model.hpp"
#include "corvel/pattern.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "image/codec.hpp"
#include "image/format.hpp"
#include "validation_helpers.hpp"

namespace corvel::testing {
namespace {

// Checks that a schema set survives the trip through an image, at two levels. Whole sets take one
// path: fresh() builds them, image_of() writes them, opened() reads them back, and the tests
// compare transcripts, tables or a second image. Single records go through bytes_of() and an
// image::Reader, or are spelled out byte by byte to reach a refusal. The tests of damage start
// from a good image, change it and, where the checksum would stop them first, seal it again.
// Writing and reading share this identity, since an image of another identity is refused.
constexpr std::string_view kIdentity = "manifest 1f2e";

// A schema that reaches most kinds of record: patterns (compiled expressions), enumerations,
// QName defaults with their bindings, lists and unions, a substitution group, an all group,
// wildcards, counted occurrences, identity constraints, attribute groups, model groups,
// simple content, nillable and abstract declarations, and an imported second document.
const char* kMain = R"(<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'
    xmlns:t='urn:t' xmlns:o='urn:o' targetNamespace='urn:t' elementFormDefault='qualified'>
  <xs:import namespace='urn:o' schemaLocation='mem://s1.xsd'/>
  <xs:annotation><xs:documentation xml:lang='de'>Bestellung</xs:documentation></xs:annotation>
  <xs:simpleType name='Code' id='code-type'>
    <xs:restriction base='xs:token'><xs:pattern value='[A-Z]{2}\d'/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name='Unit'>
    <xs:restriction base='xs:string'>
      <xs:enumeration value='KGM'/><xs:enumeration value='MTR'/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name='Amounts'><xs:list itemType='xs:decimal'/></xs:simpleType>
  <xs:simpleType name='CodeOrNumber'><xs:union memberTypes='t:Code xs:integer'/></xs:simpleType>
  <xs:complexType name='Quantity'>
    <xs:simpleContent>
      <xs:extension base='xs:decimal'>
        <xs:attribute name='unit' type='t:Unit' use='required'/>
      </xs:extension>
    </xs:simpleContent>
  </xs:complexType>
  <xs:attributeGroup name='Marks'>
    <xs:attribute name='kind' type='xs:QName' default='t:plain'/>
    <xs:anyAttribute namespace='##other' processContents='lax'/>
  </xs:attributeGroup>
  <xs:group name='Tail'>
    <xs:sequence>
      <xs:element name='Note' type='xs:string' minOccurs='0' maxOccurs='40'/>
      <xs:any namespace='urn:x' processContents='strict' minOccurs='0'/>
    </xs:sequence>
  </xs:group>
  <xs:element name='Item' type='t:ItemType' abstract='true'/>
  <xs:element name='Good' type='t:ItemType' substitutionGroup='t:Item'/>
  <xs:complexType name='ItemType'>
    <xs:all>
      <xs:element name='Id' type='t:Code'/>
      <xs:element name='Qty' type='t:Quantity' minOccurs='0'/>
      <xs:element name='Ref' type='t:CodeOrNumber' minOccurs='0' nillable='true'/>
    </xs:all>
    <xs:attributeGroup ref='t:Marks'/>
  </xs:complexType>
  <xs:element name='Order'>
    <xs:complexType>
      <xs:sequence>
        <xs:element ref='t:Item' maxOccurs='100'/>
        <xs:element name='Sum' type='t:Amounts' fixed='1 2'/>
        <xs:choice minOccurs='0'><xs:element ref='o:Extra'/><xs:element name='None'/></xs:choice>
        <xs:group ref='t:Tail'/>
      </xs:sequence>
      <xs:attribute name='version' type='xs:decimal' fixed='2.1'/>
    </xs:complexType>
    <xs:key name='ItemId'><xs:selector xpath='t:Good'/><xs:field xpath='t:Id'/></xs:key>
  </xs:element>
</xs:schema>)";

// kMain imports this one for urn:o. It leaves elementFormDefault out, so its local b has no
// namespace, while a b inside an Order takes the default namespace urn:t: the instance
// wildcard_and_import therefore holds a b that this declaration does not match.
const char* kOther = R"(<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'
    targetNamespace='urn:o' xmlns:o='urn:o'>
  <xs:element name='Extra'>
    <xs:complexType mixed='true'>
      <xs:sequence><xs:element name='b' minOccurs='0' maxOccurs='unbounded'/></xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

// An instance states no expected verdict. The tests only ask that the fresh and the read-back set
// say the same, so an invalid document serves as well as a valid one, and the name just labels a
// mismatch.
struct Instance {
  const char* name;
  std::string xml;
};

// The default namespace lets the bodies write urn:t names without a prefix. The attributes are put
// directly after the closing quote of the last binding, so a text that is not empty must begin
// with a space, as " version='2.2'" does.
std::string order(std::string_view body, std::string_view attributes = "") {
  return "<Order xmlns='urn:t' xmlns:o='urn:o'" + std::string(attributes) + ">" +
         std::string(body) + "</Order>";
}

const Instance kInstances[] = {
    {"valid", order("<Good><Id>AB1</Id><Qty unit='KGM'>2.5</Qty></Good><Sum>1 2</Sum>")},
    {"pattern", order("<Good><Id>A1</Id></Good><Sum>1 2</Sum>")},
    {"enumeration", order("<Good><Id>AB1</Id><Qty unit='LTR'>1</Qty></Good><Sum>1 2</Sum>")},
    {"abstract_head", order("<Item><Id>AB1</Id></Item><Sum>1 2</Sum>")},
    {"fixed_value", order("<Good><Id>AB1</Id></Good><Sum>3</Sum>", " version='2.2'")},
    {"duplicate_key", order("<Good><Id>AB1</Id></Good><Good><Id>AB1</Id></Good><Sum>1 2</Sum>")},
    {"union_and_nil",
     order("<Good xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'><Id>AB1</Id>"
           "<Ref xsi:nil='true'/></Good><Good><Id>CD2</Id><Ref>x</Ref></Good><Sum>1 2</Sum>")},
    {"qname_attribute", order("<Good kind='u:x' o:any='1'><Id>AB1</Id></Good><Sum>1 2</Sum>")},
    {"wildcard_and_import",
     order("<Good><Id>AB1</Id></Good><Sum>1 2</Sum><o:Extra>t<b/>u</o:Extra><Note/>"
           "<o:Extra><c/></o:Extra>")},
    {"counted_notes", order("<Good><Id>AB1</Id></Good><Sum>1 2</Sum>" +
                            [] {
                              std::string notes;
                              // i runs from 0 to 40, which makes 41 notes, one more than the
                              // maxOccurs of 40 on Note, so counting is taken to its limit and one
                              // step past it.
                              for (int i = 0; i < 41; ++i) notes += "<Note>n</Note>";
                              return notes;
                            }())},
    {"unknown_root", "<Other xmlns='urn:t'/>"},
    {"not_well_formed", "<Order xmlns='urn:t'><Good></Order>"},
};

// Everything a run shows: diagnostics with their paths, warnings and the run's error.
std::vector<std::string> transcript(BuiltSchema& schema, std::string_view xml) {
  // The schema is not const because a run can intern names into its set, so a transcript may
  // change what image_of() writes afterwards.
  RunOutcome run = validate(schema, xml);
  std::vector<std::string> out = run.texts();
  // Paths come after the texts, in the order of the diagnostics, and only for diagnostics that
  // name a node. The vectors are compared element by element, so a changed order of diagnostics
  // counts as a difference too.
  for (const ValidationDiagnostic& d : run.diagnostics) {
    if (d.detail && d.detail->node) out.push_back("at " + instance_path(*d.detail->node));
  }
  for (const ValidationWarning& w : run.warnings) {
    out.push_back("warning [" + std::string(w.code) + "] " + w.message +
                  (w.location ? " at " + to_string(*w.location) : ""));
  }
  if (run.run_error) out.push_back("error " + *run.run_error);
  // Pushed on every run, so a run without diagnostics still has a line to compare: two silent runs
  // that judge the root differently do not pass as equal.
  out.push_back("root " + std::to_string(run.root_validity));
  return out;
}

// Each call builds a set of its own, so a test can change one without touching another. A failed
// build is reported but does not stop the test here, since an ASSERT can only return from a void
// function; a caller that has to stop asserts on the set itself.
BuiltSchema fresh(XsdVersion version = XsdVersion::V1_0) {
  BuiltSchema s = build_schema({kMain, kOther}, version);
  EXPECT_TRUE(s.error.empty()) << s.error;
  return s;
}

// The bytes of one value as the image writes it.
template <class T>
std::string bytes_of(const T& v) {
  // Comparing records by these bytes covers every field the image holds, also those that no single
  // expectation names.
  image::Writer w;
  image::write(w, v);
  return w.out();
}

std::string image_of(const BuiltSchema& s) {
  auto image = write_schema_image(*s.set, s.models, kIdentity);
  // A failed write is reported here and gives an empty string. The reader refuses that as no
  // schema image, so the failure shows again in opened() instead of passing unseen.
  EXPECT_TRUE(image) << (image ? "" : to_string(image.error()));
  return image ? *image : std::string();
}

// The set read back goes on reading from the image after this returns, for the parts that are
// decoded on first use. The string must therefore stay alive and unchanged as long as the result
// is used, and a temporary would not do. On a refusal the result has a null set, which the callers
// assert on.
BuiltSchema opened(const std::string& image) {
  auto read = read_schema_image(image, kIdentity);
  EXPECT_TRUE(read) << (read ? "" : to_string(read.error()));
  if (!read) return {};
  // Moving the pointer leaves the set where it is in memory, so the link from the models to that
  // set stays right.
  return BuiltSchema{std::move(read->set), "", std::move(read->models)};
}

TEST(SchemaImage, ReadBackWritesTheSameImageAndValidatesAlike) {
  for (const XsdVersion version : {XsdVersion::V1_0, XsdVersion::V1_1}) {
    BuiltSchema built = fresh(version);
    ASSERT_TRUE(built.set);
    // Written before any instance is validated, because validation interns names and would change
    // the image.
    const std::string image = image_of(built);
    BuiltSchema back = opened(image);
    ASSERT_TRUE(back.set);
    // Models that belong to another set are refused when an image is written, so writing this pair
    // again depends on the link.
    EXPECT_EQ(back.models.set, back.set.get());
    // Compared with == inside EXPECT_TRUE, so that a mismatch prints the sentence and not two
    // whole binary images.
    EXPECT_TRUE(image_of(back) == image) << "the read-back set writes another image";
    for (const Instance& i : kInstances) {
      // Both sets run the same instances in the same order. Leaving one out on either side could
      // make their name tables differ in the last comparison.
      EXPECT_EQ(transcript(back, i.xml), transcript(built, i.xml)) << i.name;
    }
    // The same runs interned the same names into both sets.
    EXPECT_TRUE(image_of(back) == image_of(built)) << "the sets grew apart while validating";
  }
}

// The built-ins by code and by name, and the document table, come back as written; the
// tables filled on use answer as the fresh set's do.
TEST(SchemaImage, ReadBackFindsTheBuiltInsAndDocumentsAlike) {
  const BuiltSchema built = fresh();
  const std::string image = image_of(built);
  const BuiltSchema back = opened(image);
  ASSERT_TRUE(back.set);
  const BuiltinTypes& want = builtin_types(*built.set);
  const BuiltinTypes& got = builtin_types(*back.set);
  EXPECT_EQ(got.by_code.size(), want.by_code.size());
  std::size_t found = 0;
  // Goes over the whole range of an 8-bit code, so codes that stand for no type are asked as well
  // and must be absent from both sets alike.
  for (std::size_t c = 0; c < 256; ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    SCOPED_TRACE(c);
    EXPECT_EQ(got.by_code.find(code), want.by_code.find(code));
    EXPECT_EQ(builtin_type_key(got, static_cast<BuiltInType>(code)),
              builtin_type_key(want, static_cast<BuiltInType>(code)));
    // Counted because two sets that both find nothing would pass the comparisons above.
    found += builtin_type_key(got, static_cast<BuiltInType>(code)) ? 1 : 0;
  }
  EXPECT_EQ(found, 49u);  // the 45 registered and the four known by code only
  struct Case {
    const char* name;
    bool builtin;
  };
  // fresh() builds for XSD 1.0, which has no xs:anyAtomicType to look up by name. Code is a type
  // of urn:t, and the lookup asks for it in the XSD namespace, so it is not found either.
  for (const Case c : {Case{"decimal", true}, Case{"token", true}, Case{"anyType", true},
                       Case{"anyAtomicType", false}, Case{"Code", false}}) {
    // A NameId belongs to the table that gave it, so the local name is interned in each set before
    // it is looked up there. The namespace is a well-known id and serves for both.
    const QName want_name{well_known(WellKnownName::XsdNamespace),
                          intern(built.set->name_table, c.name)};
    const QName got_name{well_known(WellKnownName::XsdNamespace),
                         intern(back.set->name_table, c.name)};
    EXPECT_EQ(lookup_builtin_type(*back.set, got_name).has_value(), c.builtin) << c.name;
    EXPECT_EQ(lookup_builtin_type(*back.set, got_name), lookup_builtin_type(*built.set, want_name))
        << c.name;
  }
  ASSERT_EQ(back.set->document_uris.size(), built.set->document_uris.size());
  // The sizes are equal by now and the keys of a map are distinct, so finding each URI of the
  // built set in the read-back table shows that it holds no others.
  for (const auto& [uri, document] : built.set->document_uris) {
    ASSERT_EQ(back.set->document_uris.count(uri), 1u) << uri;
    EXPECT_EQ(back.set->document_uris.at(uri), document) << uri;
  }
}

TEST(SchemaImage, ReadBackKeepsLocationsAndCompiledPatterns) {
  BuiltSchema built = fresh();
  const std::string image = image_of(built);
  BuiltSchema back = opened(image);
  ASSERT_TRUE(back.set);
  EXPECT_EQ(back.set->line_tables.form(), LineIndexTable::Form::Counted);
  ASSERT_EQ(back.set->line_tables.size(), built.set->line_tables.size());
  for (const auto& [key, type] : built.set->simple_types) {
    // The key of the built set is used on the read-back set as it is. Index and version are kept
    // in the image, so a key stored in one record still leads to the same component after reading.
    const SimpleTypeDef* other = back.set->simple_types.get(key);
    ASSERT_TRUE(other);
    EXPECT_EQ(locate(*back.set, other->source), locate(*built.set, type.source));
    for (std::size_t s = 0; s < type.facets.patterns.size(); ++s) {
      for (std::size_t p = 0; p < type.facets.patterns[s].size(); ++p) {
        const PatternFacet& a = type.facets.patterns[s][p];
        const PatternFacet& b = other->facets.patterns[s][p];
        // A pattern may have no compiled form, and must then have none after reading. Where there
        // is one, the two are compared by the source text of the regex.
        ASSERT_EQ(bool(a.compiled), bool(b.compiled));
        if (a.compiled) {
          EXPECT_EQ(a.compiled->regex.pattern(), b.compiled->regex.pattern());
        }
      }
    }
  }
  // The tables only the build reads wait in the image and come back whole.
  ASSERT_EQ(back.set->component_origins.size(), built.set->component_origins.size());
  // at() throws for a name that is missing, which fails the test. Together with the equal sizes
  // this makes the two tables match entry for entry.
  for (const auto& [name, origin] : built.set->component_origins) {
    const ComponentOrigin& other = back.set->component_origins.at(name);
    EXPECT_EQ(other.document, origin.document);
    EXPECT_EQ(other.component, origin.component);
    EXPECT_EQ(other.kind, origin.kind);
  }
  ASSERT_EQ(back.set->documents.size(), built.set->documents.size());
  for (std::size_t d = 0; d < built.set->documents.size(); ++d) {
    EXPECT_EQ(back.set->documents[d].component_table.map(),
              built.set->documents[d].component_table.map());
  }
  for (std::size_t d = 0; d < built.set->line_tables.size(); ++d) {
    // The offsets run from the first character to 1'000'000, which lies past the end of either
    // document. There too the two sets must give the same answer, whatever it is.
    for (std::uint64_t offset : {0u, 17u, 400u, 1'000'000u}) {
      EXPECT_EQ(locate(*back.set, static_cast<DocumentId>(d), offset),
                locate(*built.set, static_cast<DocumentId>(d), offset));
    }
  }
}

// An automaton read back has the states, labels, transitions, counters and ends it was
// written with, each state numbered by its place; the particles' places stay out of the image.
TEST(SchemaImage, ReadBackAutomataKeepTheirStatesAndEnds) {
  for (const XsdVersion version : {XsdVersion::V1_0, XsdVersion::V1_1}) {
    BuiltSchema built = fresh(version);
    ASSERT_TRUE(built.set);
    const std::string image = image_of(built);  // the set read back reads from it later
    BuiltSchema back = opened(image);
    ASSERT_TRUE(back.set);
    std::size_t compared = 0;
    for (const auto& [key, type] : built.set->complex_types) {
      const ContentAutomaton* mine = built.models.automata.find(key);
      const ContentAutomaton* read = back.models.automata.find(key);
      // Presence is compared first, so that the read-back pointer can be dereferenced below
      // whenever the built one is there.
      ASSERT_EQ(mine == nullptr, read == nullptr);
      const auto* a = mine ? std::get_if<AutomatonContent>(mine) : nullptr;
      // A type with no automaton, or with another kind of content model, has no states to compare.
      // The count checked after the loop makes sure that at least three types were not skipped.
      if (!a) continue;
      const Fragment& f = a->core->automaton();
      // std::get throws when the read-back model is of another kind, so a change of kind fails the
      // test rather than being passed over.
      const Fragment& g = std::get<AutomatonContent>(*read).core->automaton();
      ASSERT_EQ(g.states.size(), f.states.size());
      for (std::size_t i = 0; i < f.states.size(); ++i) {
        EXPECT_EQ(g.states[i].number, i);
        EXPECT_EQ(g.states[i].label, f.states[i].label) << i;
        EXPECT_EQ(g.states[i].transitions, f.states[i].transitions) << i;
        EXPECT_FALSE(g.states[i].position) << i;
      }
      EXPECT_EQ(g.counters, f.counters);
      EXPECT_EQ(g.start, f.start);
      EXPECT_EQ(g.end, f.end);
      EXPECT_EQ(g.nullable, f.nullable);
      ++compared;
    }
    EXPECT_GT(compared, 2u);
  }
}

// A record leaves its absent optionals and empty lists out: read back, into a record that
// held other values before, it has exactly the fields written, and a mark of a field the record
// does not have is refused.
TEST(SchemaImage, RecordsReadBackWithTheirAbsentFieldsLeftOut) {
  LocalElement full;
  full.ref = QName{7, 3};
  full.name = 4;
  full.form = "qualified";
  full.default_value = "";
  full.nillable = true;
  full.block = DerivationSet{3};
  full.substitution_group_refs = {QName{std::nullopt, 5}, QName{2, 6}};
  full.source = SourceRef{1, 900, 12};
  full.id = "e1";
  struct Row {
    const char* name;
    std::function<void(LocalElement&)> fill;
  };
  const Row rows[] = {
      {"nothing_set", [](LocalElement&) {}},
      {"a_reference",
       [](LocalElement& e) {
         e.ref = QName{1, 2};
       }},
      {"an_empty_default", [](LocalElement& e) { e.default_value = ""; }},
      {"flags_and_a_list",
       [](LocalElement& e) {
         e.abstract = true;
         e.substitution_group_refs = {QName{3, 9}};
       }},
      {"every_field_of_full", [&](LocalElement& e) { e = full; }},
  };
  for (const Row& r : rows) {
    // Starts from the defaults, so whatever a row does not fill is absent from the bytes.
    LocalElement written;
    r.fill(written);
    const std::string bytes = bytes_of(written);
    LocalElement read = full;  // fields the image leaves out must not survive
    image::Reader reader(bytes);
    image::read(reader, read);
    ASSERT_FALSE(reader.failed()) << r.name << ": " << reader.why();
    EXPECT_EQ(reader.remaining(), 0u) << r.name;
    // Writing the result again covers the whole record. The comparisons after it tell which field
    // differs.
    EXPECT_EQ(bytes_of(read), bytes) << r.name;
    EXPECT_EQ(read.ref, written.ref) << r.name;
    EXPECT_EQ(read.default_value, written.default_value) << r.name;
    EXPECT_EQ(read.substitution_group_refs, written.substitution_group_refs) << r.name;
    EXPECT_EQ(read.id, written.id) << r.name;
  }
  // The first number of a record is its mask; LocalElement has 14 fields that may be absent.
  for (const int bit : {14, 20, 63}) {
    base::ByteWriter w;
    w.varint(std::uint64_t{1} << bit);
    // Enough bytes follow that the reader does not run out of input, so the mask itself has to be
    // what it refuses.
    w.out() += std::string(64, '\0');
    LocalElement e;
    image::Reader reader(w.out());
    image::read(reader, e);
    EXPECT_TRUE(reader.failed()) << bit;
    EXPECT_EQ(reader.why(), "a record marks fields it does not have") << bit;
  }
}

// An element term of an automaton keeps exactly the parts it was written with, whatever the
// term read into held; a parts byte it cannot have is refused.
TEST(SchemaImage, ElementTermsReadBackWithTheirParts) {
  struct Row {
    const char* name;
    ElementTerm term;
  };
  // A row gives the name, then a declaration and a type, either of which may be absent. 200'000
  // and 0xFFFFFFFF, the largest 32-bit value, reach sizes that small indexes do not. The name {0,
  // 0} makes sure that a namespace of zero is kept as a value and not taken for an absent one.
  const Row rows[] = {
      {"local_name_only", {QName{std::nullopt, 7}, std::nullopt, std::nullopt}},
      {"qualified", {QName{3, 200'000}, std::nullopt, std::nullopt}},
      {"declared", {QName{3, 9}, ElementKey{4'000, 1}, std::nullopt}},
      {"simple_type", {QName{std::nullopt, 9}, std::nullopt, TypeKey::simple({12, 3})}},
      {"complex_type", {QName{0, 0}, std::nullopt, TypeKey::complex({70'000, 1})}},
      {"everything", {QName{0xFFFFFFFFu, 0xFFFFFFFFu}, ElementKey{5, 7}, TypeKey::complex({1, 1})}},
  };
  // Has a namespace, a declaration and a type, so a part that reading a shorter term fails to
  // clear stays behind and breaks the comparison.
  const ElementTerm other{QName{1, 1}, ElementKey{2, 2}, TypeKey::complex({3, 3})};
  for (const Row& r : rows) {
    image::Writer w;
    image::write(w, r.term);
    // The same bytes are read twice, into an empty term and into the filled one, and must give the
    // same term both times.
    for (const ElementTerm& before : {ElementTerm{}, other}) {
      ElementTerm read = before;
      image::Reader reader(w.out());
      image::read(reader, read);
      ASSERT_FALSE(reader.failed()) << r.name << ": " << reader.why();
      EXPECT_EQ(reader.remaining(), 0u) << r.name;
      EXPECT_EQ(read, r.term) << r.name;
    }
  }
  for (const std::uint8_t parts : {std::uint8_t{8}, std::uint8_t{16}, std::uint8_t{0xFF}}) {
    // Eight bytes follow the parts byte, so that the refusal comes from the parts and not from
    // input that ends early.
    const std::string bytes = std::string(1, static_cast<char>(parts)) + std::string(8, '\1');
    ElementTerm read;
    image::Reader reader(bytes);
    image::read(reader, read);
    EXPECT_TRUE(reader.failed()) << int{parts};
    EXPECT_EQ(reader.why(), "an element term marks parts it cannot have") << int{parts};
  }
}

// A state set reads back with exactly its members, in either form and whatever the set read
// into held; a word count its form never has is refused.
TEST(SchemaImage, StateSetsReadBackWithTheirMembers) {
  struct Row {
    const char* name;
    std::size_t states;  // the size the set is made for
    std::vector<std::uint32_t> members;
  };
  // Sets for up to 256 states are inline in these rows, and those for 300 and 1000 are on the
  // heap. The members sit at the edges of 64-bit words: 63 is the last bit of the first word and
  // 64 the first bit of the second. Among 300 states, 256 and 299 fall into a fifth word, as its
  // bits 0 and 43.
  const Row rows[] = {
      {"empty_inline", 0, {}},
      {"inline_word_edges", 256, {0, 63, 64, 127, 128, 255}},
      {"empty_heap", 300, {}},
      {"heap_first_and_last", 300, {0, 256, 299}},
      {"heap_every_third", 1000,
       [] {
         std::vector<std::uint32_t> v;
         // Gives 0, 3, 6 and so on up to 999, which makes 334 members with some in each word of
         // the set.
         for (std::uint32_t i = 0; i < 1000; i += 3) v.push_back(i);
         return v;
       }()},
  };
  for (const Row& r : rows) {
    StateSet written(r.states);
    for (const std::uint32_t m : r.members) written.insert(m);
    image::Writer w;
    image::write(w, written);
    // Already holds a member and is made for more states than fit inline, so reading has to
    // replace its contents and, for the inline rows, its form as well.
    StateSet read = StateSet::single(700, 699);
    image::Reader reader(w.out());
    image::read(reader, read);
    ASSERT_FALSE(reader.failed()) << r.name << ": " << reader.why();
    EXPECT_EQ(reader.remaining(), 0u) << r.name;
    EXPECT_EQ(read, written) << r.name;
    EXPECT_EQ(read.is_inline(), written.is_inline()) << r.name;
    std::vector<std::uint32_t> members;
    // The rows list their members in rising order and the vectors must be equal, so for_each has
    // to visit the states in rising order too.
    read.for_each([&](std::uint32_t m) { members.push_back(m); });
    EXPECT_EQ(members, r.members) << r.name;
  }
  for (const auto& [bytes, name] : {std::pair<std::string, const char*>{"\x01\x04", "heap_of_four"},
                                    {"\x00\x05", "inline_of_five"},
                                    {"\x00\x03", "inline_of_three"}}) {
    StateSet read;
    const std::string padded = bytes + std::string(8, '\0');
    image::Reader reader(padded);
    image::read(reader, read);
    EXPECT_TRUE(reader.failed()) << name;
    EXPECT_EQ(reader.why(), "a state set has a word count its form never has") << name;
  }
}

// A table of global components reads back with its entries, whether its text is short enough
// to be read at once or left to its first use; a damaged text reads as an empty table.
TEST(SchemaImage, TablesOfComponentsReadBackAtOnceOrOnDemand) {
  using Table = OnDemandTable<std::unordered_map<NameId, ElementKey>>;
  // Puts the length before the bytes, the way a table's text is framed in the image. The frame
  // stays right even when the table inside it is damaged, so the reader can still tell where the
  // text ends.
  const auto text_of = [](std::string_view table) {
    base::ByteWriter w;
    w.text(table);
    return w.out();
  };
  Table three;
  three[4] = ElementKey{1, 1};
  three[9] = ElementKey{2, 3};
  three[700] = ElementKey{5, 1};
  Table one;
  one[1] = ElementKey{0, 1};
  struct Row {
    const char* name;
    std::string bytes;
    std::unordered_map<NameId, ElementKey> expected;
  };
  const Row rows[] = {
      {"empty", bytes_of(Table{}), {}},
      {"one_entry", bytes_of(one), one.map()},
      {"three_entries", bytes_of(three), three.map()},
      {"short_and_damaged", text_of("\x01\x05"), {}},
      {"short_with_a_bad_bucket_count", text_of("\x40\x00"), {}},
      {"long_and_damaged", text_of("\x01\x02\x04\x01\x01"), {}},
  };
  for (const Row& r : rows) {
    Table read;
    image::Reader reader(r.bytes);
    image::read(reader, read);
    // A damaged table is no failure of the reader. The frame tells where the text ends, so reading
    // can go on behind it, and the table itself just holds nothing. The map and the size below
    // have to agree on that.
    ASSERT_FALSE(reader.failed()) << r.name << ": " << reader.why();
    EXPECT_EQ(reader.remaining(), 0u) << r.name;
    EXPECT_EQ(read.map(), r.expected) << r.name;
    EXPECT_EQ(read.size(), r.expected.size()) << r.name;
  }
}

// An arena reads back with its keys, records and free slots, in the compact form where every
// slot is live at its first version and in the form with versions and links otherwise; a
// damaged slot table is refused.
TEST(SchemaImage, ArenasReadBackInEitherForm) {
  using Notations = Arena<NotationDecl, NotationKey>;
  const auto notation = [](NameId name, const char* system_id) {
    NotationDecl d;
    d.name = name;
    d.system_id = system_id;
    return d;
  };
  struct Row {
    const char* name;
    std::function<void(Notations&)> fill;
    std::uint8_t form;  // the first byte: 1 compact, 0 with versions
  };
  const Row rows[] = {
      {"empty", [](Notations&) {}, 1},
      {"all_first_made",
       [&](Notations& a) {
         a.insert(notation(1, "a"));
         a.insert(notation(2, ""));
         a.insert(notation(3, "a system identifier longer than a short text"));
       },
       1},
      {"one_removed",
       [&](Notations& a) {
         a.insert(notation(1, "a"));
         // The removed slot lies between two live ones, so the image has to say that it is free
         // and keep it in the free list, which the compact form has no room for.
         const NotationKey k = a.insert(notation(2, "b"));
         a.insert(notation(3, "c"));
         a.remove(k);
       },
       0},
      {"slot_made_again",
       [&](Notations& a) {
         // The second insert takes the slot that the removal freed, at a later version. The only
         // slot is live again, yet not at its first version, so the compact form does not apply.
         a.remove(a.insert(notation(1, "a")));
         a.insert(notation(2, "b"));
       },
       0},
  };
  for (const Row& r : rows) {
    Notations written;
    r.fill(written);
    const std::string bytes = bytes_of(written);
    ASSERT_FALSE(bytes.empty()) << r.name;
    EXPECT_EQ(bytes[0], static_cast<char>(r.form)) << r.name;
    Notations read;
    image::Reader reader(bytes);
    image::read(reader, read);
    ASSERT_FALSE(reader.failed()) << r.name << ": " << reader.why();
    EXPECT_EQ(reader.remaining(), 0u) << r.name;
    // A key holds an index and a version, so equal keys mean that a key taken before writing finds
    // its record after reading.
    EXPECT_EQ(read.keys(), written.keys()) << r.name;
    EXPECT_EQ(read.slot_count(), written.slot_count()) << r.name;
    for (const NotationKey k : written.keys()) {
      ASSERT_TRUE(read.get(k)) << r.name;
      EXPECT_EQ(read.get(k)->system_id, written.get(k)->system_id) << r.name;
    }
    // Equal bytes also cover what the keys do not show, such as the state of the free slots.
    EXPECT_EQ(bytes_of(read), bytes) << r.name;
    // The free list read back hands out the slot the written arena would.
    EXPECT_EQ(read.insert(notation(9, "z")), written.insert(notation(9, "z"))) << r.name;
  }

  // Slot tables that do not fit: form, count, free-list head, rows, records.
  const auto table = [](std::uint8_t form, std::uint64_t slots, std::uint64_t head,
                        const std::vector<std::uint32_t>& rows, std::string_view records) {
    // Writes a slot table by hand in the order the reader expects, without asking whether the
    // pieces fit one another. A head of 0 stands for an empty free list. The rows are 32-bit
    // little-endian numbers, one for a slot in the compact form and three in the form with
    // versions.
    base::ByteWriter w;
    w.byte(form);
    w.varint(slots);
    w.varint(head);
    std::string row_bytes;
    for (const std::uint32_t v : rows) base::append_le32(row_bytes, v);
    w.text(row_bytes);
    w.text(records);
    return w.out();
  };
  struct Damaged {
    const char* name;
    std::string bytes;
    const char* why;
  };
  // In the compact form the number of a slot is the place where its record ends. {2, 1} over "xy"
  // makes the second record begin at 2 and end at 1, {1} over "xy" leaves the y to no slot, and a
  // single number cannot serve two slots. The whole message is compared, so a table refused for
  // another reason than the expected one does not pass.
  const Damaged damaged[] = {
      {"unknown_form", table(2, 1, 0, {1}, "x"), "an arena's slot table has an unknown form"},
      {"compact_with_a_free_slot", table(1, 1, 1, {1}, "x"),
       "an arena's slot table does not fit its slots"},
      {"compact_rows_too_short", table(1, 2, 0, {1}, "x"),
       "an arena's slot table does not fit its slots"},
      {"compact_ends_going_down", table(1, 2, 0, {2, 1}, "xy"),
       "an arena slot's version does not match its record"},
      {"compact_ends_short_of_the_records", table(1, 1, 0, {1}, "xy"),
       "an arena's records do not fill their bytes"},
      {"free_slot_with_a_record", table(0, 1, 1, {2, 0, 1}, "x"),
       "an arena slot's version does not match its record"},
  };
  for (const Damaged& d : damaged) {
    Notations read;
    image::Reader reader(d.bytes);
    image::read(reader, read);
    EXPECT_TRUE(reader.failed()) << d.name;
    EXPECT_EQ(reader.why(), d.why) << d.name;
  }
}

// An automaton table's rows are used where they lie: rows that do not fit, keys out of order
// and texts that do not fill their bytes are refused when the table is read.
TEST(SchemaImage, DamagedAutomatonTableRowsAreRefused) {
  // A row is three numbers: the index and the version of the key, then the place where its text
  // ends within the texts. A text starts where the one before it ends, so the ends alone are
  // enough to divide the bytes.
  const auto table = [](const std::vector<std::uint32_t>& rows, std::string_view texts,
                        std::size_t cut = 0) {
    std::string row_bytes;
    for (const std::uint32_t v : rows) base::append_le32(row_bytes, v);
    // With a cut of 1 a row of 12 bytes becomes 11, which is no whole row. With 0 the resize
    // changes nothing.
    row_bytes.resize(row_bytes.size() - cut);
    base::ByteWriter w;
    w.text(row_bytes);
    w.text(texts);
    return w.out();
  };
  struct Row {
    const char* name;
    std::string bytes;
    const char* why;  // empty: read
  };
  // Keys are ordered by index and then by version: (4, 1) before (4, 3) is accepted, while (3, 1)
  // before (2, 1), and (2, 1) twice, are refused. Two equal ends are allowed and give an empty
  // text, as in {4, 1, 1, 4, 3, 1}. The last end must be the size of the texts: over "xy", which
  // has two bytes, both 1 and 3 are refused.
  const Row rows[] = {
      {"empty", table({}, ""), ""},
      {"two_in_order", table({1, 1, 1, 1, 3, 2}, "xy"), ""},
      {"same_index_later_version", table({4, 1, 1, 4, 3, 1}, "x"), ""},
      {"a_row_cut_short", table({1, 1, 1}, "x", 1), "an automaton table's rows do not fit"},
      {"keys_the_same", table({2, 1, 1, 2, 1, 2}, "xy"),
       "an automaton table's keys are not ascending"},
      {"keys_going_down", table({3, 1, 1, 2, 1, 2}, "xy"),
       "an automaton table's keys are not ascending"},
      {"texts_going_down", table({1, 1, 2, 2, 1, 1}, "xy"),
       "an automaton table's texts are out of order"},
      {"texts_short_of_their_bytes", table({1, 1, 1}, "xy"),
       "an automaton table's texts do not fill their bytes"},
      {"texts_past_their_bytes", table({1, 1, 3}, "xy"),
       "an automaton table's texts do not fill their bytes"},
  };
  for (const Row& r : rows) {
    AutomatonTable read;
    image::Reader reader(r.bytes);
    image::read(reader, read);
    // The reason is empty as long as the reader has not failed, so this one comparison serves
    // accepted and refused rows alike.
    EXPECT_EQ(reader.why(), r.why) << r.name;
    if (reader.failed()) continue;
    EXPECT_EQ(reader.remaining(), 0u) << r.name;
    // The texts are no automata: each reads as none, and a key not in the table finds none.
    for (const ComplexTypeKey key : read.keys()) {
      // contains() answers from the row, while find() also needs a text that decodes. That is why
      // the same key is known to the one and gives nothing from the other.
      EXPECT_TRUE(read.contains(key)) << r.name;
      EXPECT_EQ(read.find(key), nullptr) << r.name;
    }
    EXPECT_FALSE(read.contains(ComplexTypeKey{9, 9})) << r.name;
  }
}

// What a set read from an image fills on first use (the automata and their closures, the
// tables of global components, the line tables, the content particles), read out in one text.
std::string parts_read_on_demand(const BuiltSchema& s, const BuiltSchema& names) {
  // The keys and ids come from names, the fresh set, and are asked of s in the order of the fresh
  // set's tables. The order in which s keeps its own tables plays no part, so the texts of two
  // sets can be compared as they are. Names are passed on as ids and nothing is interned here,
  // which matters because several threads run this on one set at the same time.
  std::string out;
  for (const auto& [key, type] : names.set->complex_types) {
    const ContentAutomaton* automaton = s.models.automata.find(key);
    out += automaton ? "automaton" : "none";
    if (const auto* a = automaton ? std::get_if<AutomatonContent>(automaton) : nullptr) {
      for (std::uint32_t state = 0; state < a->core->state_count(); ++state) {
        out += ' ';
        // A state whose closure holds 2 and 5 adds " 2,5,". The space in front of each state keeps
        // an empty closure apart from its neighbours, so members cannot move from one state to the
        // next unseen.
        successor_closure(*a->core, state).for_each([&](std::uint32_t t) {
          out += std::to_string(t) + ',';
        });
      }
    }
    out += '\n';
  }
  for (const auto& [ns, globals] : names.set->globals) {
    for (const auto& [local, key] : globals.elements) {
      // An element is written by its index, so a wrong key shows as well as a missing one. For a
      // type, below, only whether it was found is written.
      const auto found = lookup_global_element(*s.set, ns, local);
      out += found ? std::to_string(found->index) + ' ' : "- ";
    }
    for (const auto& [local, key] : globals.types) {
      out += lookup_global_type(*s.set, ns, local) ? "t " : "- ";
    }
  }
  for (std::size_t d = 0; d < names.set->line_tables.size(); ++d) {
    // One location of each document is enough to put its line table to use. An offset without a
    // place gives "-", which must then be so for both sets.
    const auto at = locate(*s.set, static_cast<DocumentId>(d), 400);
    out += at ? to_string(*at) + '\n' : "-\n";
  }
  for (const auto& [key, type] : names.set->complex_types) {
    const ComplexTypeDef* mine = s.set->complex_types.get(key);
    const Particle* p = mine ? content_particle(*mine) : nullptr;
    // The particle is written out in full, so decoding it and everything below it is part of what
    // the threads do at once.
    out += p ? bytes_of(*p) + '\n' : "-\n";
  }
  return out;
}

// The parts read on first use are read once, whichever threads ask first and at once, and
// read back as the fresh set has them.
TEST(SchemaImage, PartsReadOnDemandAgreeUnderThreads) {
  const BuiltSchema built = fresh();
  // The fresh set serves as both arguments here, which gives the text that each thread has to
  // reproduce.
  const std::string expected = parts_read_on_demand(built, built);
  // Rules out an expected text that says none for every type and would be matched without decoding
  // a single automaton.
  EXPECT_NE(expected.find("automaton"), std::string::npos);
  const std::string image = image_of(built);
  const BuiltSchema back = opened(image);
  ASSERT_TRUE(back.set);
  // Sized before the threads start, so no string moves while a thread writes to it. Each thread
  // has its own string, and what they share is the set.
  std::vector<std::string> seen(4);
  std::vector<std::thread> threads;
  for (std::string& s : seen) {
    // s refers to an element of seen, so the capture leads to that element even after the loop has
    // moved on. Nothing has asked back for its parts since it was opened, so the first use of a
    // part happens within these threads.
    threads.emplace_back([&] { s = parts_read_on_demand(back, built); });
  }
  // The strings may be read only after every thread has ended.
  for (std::thread& t : threads) t.join();
  for (const std::string& s : seen) EXPECT_EQ(s, expected);
}

// A content particle read back waits in the image with its outline: the content kind of
// every type, asked before any particle is read, is that of the fresh set, and the particles
// read afterwards are those written.
TEST(SchemaImage, ContentKindsComeFromTheOutlineBeforeTheParticleIsRead) {
  struct Row {
    const char* name;
    const char* content;  // of the complex type T
  };
  // An empty sequence or all group allows no children, and so does an empty choice that may occur
  // zero times. An empty choice that must occur can never be satisfied, which is not the same as
  // empty content, and a maxOccurs of 0 takes the particle away altogether. The outline has to
  // carry enough to tell these cases apart.
  const Row rows[] = {
      {"sequence_of_one", "<xs:sequence><xs:element name='a'/></xs:sequence>"},
      {"empty_sequence", "<xs:sequence/>"},
      {"empty_choice", "<xs:choice/>"},
      {"empty_optional_choice", "<xs:choice minOccurs='0'/>"},
      {"empty_all", "<xs:all/>"},
      {"never_occurring_group",
       "<xs:sequence minOccurs='0' maxOccurs='0'><xs:element name='a'/></xs:sequence>"},
      {"empty_optional_sequence", "<xs:sequence minOccurs='0'/>"},
      {"empty_choice_never_occurring", "<xs:choice minOccurs='0' maxOccurs='0'/>"},
      {"group_reference", "<xs:group ref='t:G'/>"},
      {"mixed_empty_sequence",
       "<xs:complexContent mixed='true'><xs:restriction base='xs:anyType'><xs:sequence/>"
       "</xs:restriction></xs:complexContent>"},
      {"extension_adding_nothing",
       "<xs:complexContent><xs:extension base='t:B'><xs:sequence/></xs:extension>"
       "</xs:complexContent>"},
      {"extension_adding_a_choice",
       "<xs:complexContent><xs:extension base='t:B'><xs:choice><xs:element name='c'/>"
       "</xs:choice></xs:extension></xs:complexContent>"},
      {"no_particle", ""},
  };
  // Holds what the rows refer to as t:G and t:B. B has an element of its own, so an extension that
  // adds nothing still has the content of its base, and its kind cannot be judged from its own
  // particle alone.
  const std::string common =
      "<xs:group name='G'><xs:sequence><xs:element name='g'/></xs:sequence></xs:group>"
      "<xs:complexType name='B'><xs:sequence><xs:element name='b' minOccurs='0'/>"
      "</xs:sequence></xs:complexType>";
  for (const XsdVersion version : {XsdVersion::V1_0, XsdVersion::V1_1}) {
    for (const Row& r : rows) {
      const std::string label =
          std::string(r.name) + (version == XsdVersion::V1_0 ? " (1.0)" : " (1.1)");
      BuiltSchema built = build_schema(
          {xsd(common + "<xs:complexType name='T'>" + r.content + "</xs:complexType>", "urn:t")},
          version);
      ASSERT_TRUE(built.error.empty()) << label << ": " << built.error;
      const std::string image = image_of(built);
      BuiltSchema back = opened(image);
      ASSERT_TRUE(back.set) << label;
      std::size_t compared = 0;
      for (const auto& [key, type] : built.set->complex_types) {
        const ComplexTypeDef* other = back.set->complex_types.get(key);
        ASSERT_TRUE(other) << label;
        // Asked before anything below touches the particle of this type, so the answer has to come
        // from the outline.
        EXPECT_EQ(effective_content_kind(*back.set, *other),
                  effective_content_kind(*built.set, type))
            << label << ", type " << key.index;
        const auto* mine = std::get_if<ComplexContent>(&type.content);
        const auto* read = std::get_if<ComplexContent>(&other->content);
        ASSERT_EQ(mine == nullptr, read == nullptr) << label;
        // A type whose content is of another kind, such as simple content, has no particle to
        // compare.
        if (!mine) continue;
        // The outline comes before has_value(), because whether there is a particle is only known
        // once the waiting text has been decoded.
        EXPECT_EQ(read->particle.outline(), mine->particle.outline()) << label;
        ASSERT_EQ(read->particle.has_value(), mine->particle.has_value()) << label;
        if (mine->particle) {
          EXPECT_EQ(bytes_of(*read->particle), bytes_of(*mine->particle)) << label;
        }
        ++compared;
      }
      // Fails when no type of the row had a particle's place to compare, in which case the checks
      // above would have been passed over.
      EXPECT_GT(compared, 0u) << label;
    }
  }
}

// A particle's text that does not read as one particle reads as none, its outline kept; a
// copy of a waiting particle is the particle itself.
TEST(SchemaImage, DamagedParticleTextsReadAsNoParticle) {
  ModelGroupTerm group;
  group.compositor = Compositor::Choice;
  LocalElement a;
  a.name = 4;
  a.source = SourceRef{1, 120, 7};
  group.particles.push_back(Particle{a, 0, MaxOccurs::unbounded(), SourceRef{1, 100, 3}});
  // Occurs two to five times and is a choice, so an outline that merely gave one occurrence of a
  // sequence would not pass the expectations below.
  const Particle particle{group, 2, MaxOccurs::of(5), SourceRef{1, 90, 2}};
  const std::string good = bytes_of(particle);
  const ParticleOutline outline = outline_of(particle);
  EXPECT_TRUE(outline.inline_group);
  EXPECT_EQ(outline.compositor, Compositor::Choice);
  EXPECT_EQ(outline.min_occurs, 2u);
  struct Row {
    const char* name;
    std::string text;
    bool reads;
  };
  // Only the text of exactly one particle reads: a byte left over is refused just as a missing one
  // is. 0x7F as the first byte sets the low seven bits of the mask, among them one that no field
  // of a particle owns.
  const Row rows[] = {
      {"whole", good, true},
      {"empty", "", false},
      {"a_byte_more", good + '\0', false},
      {"a_byte_short", good.substr(0, good.size() - 1), false},
      {"unknown_field_marked", "\x7F" + good.substr(1), false},
  };
  for (const Row& r : rows) {
    // Writes the layout of a ContentParticle by hand: a byte of 1, the outline and the framed
    // text. The outline is the right one in every row, also where the text beside it is damaged.
    image::Writer w;
    w.byte(1);
    image::write(w, outline);
    w.text(r.text);
    const std::string bytes = w.out();
    for (const bool copy_first : {false, true}) {
      ContentParticle read;
      image::Reader reader(bytes);
      image::read(reader, read);
      // The text is only stepped over at this point, so its damage does not fail the reader. It
      // shows later, when has_value() asks for the particle.
      ASSERT_FALSE(reader.failed()) << r.name << ": " << reader.why();
      EXPECT_EQ(reader.remaining(), 0u) << r.name;
      EXPECT_EQ(read.outline(), outline) << r.name;
      // The particle has not been asked for yet when it is copied or moved, so the waiting text
      // has to come along, and both ways must end in the same result.
      const ContentParticle seen = copy_first ? ContentParticle(read) : std::move(read);
      EXPECT_EQ(seen.has_value(), r.reads) << r.name;
      if (seen) {
        EXPECT_EQ(bytes_of(*seen), good) << r.name;
      }
    }
  }
}

// A particle changed after it was read from an image has the outline of what it now is.
TEST(SchemaImage, ChangedParticleHasItsOwnOutline) {
  ModelGroupTerm group;
  group.compositor = Compositor::Sequence;
  const Particle particle{group, 1, MaxOccurs::of(1), std::nullopt};
  image::Writer w;
  w.byte(1);
  // The stored outline gives a maxOccurs of 1, which the change below puts out of date.
  image::write(w, outline_of(particle));
  w.text(bytes_of(particle));
  ContentParticle read;
  image::Reader reader(w.out());
  image::read(reader, read);
  ASSERT_FALSE(reader.failed()) << reader.why();
  // Access through the arrow decodes the particle and lets it be changed. From here on the outline
  // has to follow the particle: it must answer 0, where the image stored 1.
  read->max_occurs = MaxOccurs::of(0);
  ASSERT_TRUE(read.outline());
  EXPECT_EQ(read.outline()->max_occurs, MaxOccurs::of(0));
  EXPECT_TRUE(read.outline()->group_empty);
}

TEST(SchemaImage, ModelsOfAnotherSetAreNotWritten) {
  // Both sets are built from the same text and so describe the same schema. The models are refused
  // because they point to the set they were prepared for, not because their contents differ.
  BuiltSchema a = fresh();
  BuiltSchema b = fresh();
  auto image = write_schema_image(*a.set, b.models, kIdentity);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().kind, SchemaImageError::Kind::NotSerialisable);
  EXPECT_EQ(to_string(image.error()),
            "schema image not written: the models were prepared for another set");
}

using Kind = SchemaImageError::Kind;

std::size_t identity_size(const std::string& image) {
  // The length of the identity is the first field after the frame, a 32-bit little-endian number.
  // The image must reach at least that far.
  return base::load_le32(image, base::kFrameSize);
}

void set_part(std::string& image, image::Part part, std::uint64_t offset, std::uint64_t length) {
  // The part table comes after the identity, so the place of an entry depends on the identity's
  // length. An entry is the offset and then the length of the part, 8 bytes each. The checksum is
  // left as it was, and a caller that wants to get past it seals the frame afterwards.
  const std::size_t entry = image::part_entry(identity_size(image), part);
  base::store_le64(image, entry, offset);
  base::store_le64(image, entry + 8, length);
}

std::uint64_t part_offset(const std::string& image, image::Part part) {
  // The offset counts from the start of the image, so it can be used directly as an index into the
  // string.
  return base::load_le64(image, image::part_entry(identity_size(image), part));
}

TEST(SchemaImage, DamagedAndForeignImagesAreRefused) {
  BuiltSchema built = fresh();
  const std::string good = image_of(built);
  ASSERT_FALSE(good.empty());
  const std::size_t header = image::header_size(kIdentity.size());
  const std::uint64_t set_part_at = part_offset(good, image::Part::Set);
  // The rows without seal_frame() leave the old checksum in place. Magic, format version and
  // format hash are still refused under their own names, so they are checked before the checksum;
  // a changed identity byte is refused as damage, so the identity is compared after it. Adding 1
  // to byte 8 turns format version 4 into 5, as the detail says. The rows that seal again have a
  // right checksum over wrong contents and so reach the checks of the header, the parts and the
  // decoder.
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    std::string identity;
    Kind kind;
    std::string detail;  // the start of it
  } cases[] = {
      {"empty", [](std::string& i) { i.clear(); }, std::string(kIdentity), Kind::NotAnImage,
       "no schema image"},
      {"other_bytes", [](std::string& i) { i = "<xs:schema/>"; }, std::string(kIdentity),
       Kind::NotAnImage, "no schema image"},
      {"magic", [](std::string& i) { i[3] ^= 0x20; }, std::string(kIdentity), Kind::NotAnImage,
       "no schema image"},
      {"version", [](std::string& i) { i[8] += 1; }, std::string(kIdentity), Kind::OtherFormat,
       "format version 5, this program reads 4"},
      {"format_hash", [](std::string& i) { i[20] ^= 1; }, std::string(kIdentity), Kind::OtherFormat,
       "written by a program with other record layouts"},
      {"identity_length", [](std::string& i) { i[base::kFrameSize] += 1; }, std::string(kIdentity),
       Kind::Damaged, "the image is damaged (checksum)"},
      {"identity_byte", [](std::string& i) { i[image::kIdentityAt] ^= 1; }, std::string(kIdentity),
       Kind::Damaged, "the image is damaged (checksum)"},
      {"part_table", [&](std::string& i) { i[header - 20] ^= 4; }, std::string(kIdentity),
       Kind::Damaged, "the image is damaged (checksum)"},
      {"checksum", [](std::string& i) { i[base::kFrameSize - 1] ^= 0x40; }, std::string(kIdentity),
       Kind::Damaged, "the image is damaged (checksum)"},
      {"truncated_in_header", [&](std::string& i) { i.resize(header - 9); }, std::string(kIdentity),
       Kind::Damaged, "the image is truncated"},
      {"truncated_in_payload", [](std::string& i) { i.resize(i.size() - 100); },
       std::string(kIdentity), Kind::Damaged, "the image is truncated"},
      {"truncated_by_one", [](std::string& i) { i.pop_back(); }, std::string(kIdentity),
       Kind::Damaged, "the image is truncated"},
      {"payload_byte", [&](std::string& i) { i[set_part_at + 40] ^= 0x10; }, std::string(kIdentity),
       Kind::Damaged, "the image is damaged (checksum)"},
      {"bytes_after_the_image", [](std::string& i) { i += "extra"; }, std::string(kIdentity),
       Kind::Damaged, "bytes follow the image"},
      {"wrong_identity", [](std::string&) {}, "manifest 9999", Kind::OtherIdentity,
       "built from other artefacts (manifest 1f2e)"},
      {"empty_identity", [](std::string&) {}, "", Kind::OtherIdentity, "built from other"},
      // Sealed again: the checks behind the checksum.
      {"identity_length_huge",
       [](std::string& i) {
         // Sets the third byte of the little-endian length, which adds 65536: the 13 bytes of the
         // identity are announced as 65549.
         i[base::kFrameSize + 2] = 1;
         base::seal_frame(i);
       },
       std::string(kIdentity), Kind::Damaged, "the header is damaged"},
      {"part_count",
       [](std::string& i) {
         // The length of the identity takes four bytes, so the number of parts starts right behind
         // it.
         i[base::kFrameSize + 4] = 4;
         base::seal_frame(i);
       },
       std::string(kIdentity), Kind::Damaged, "the header is damaged"},
      {"part_beyond_the_end",
       [](std::string& i) {
         // One past the end, with a length of 0: even a part without bytes must start within the
         // image.
         set_part(i, image::Part::Models, i.size() + 1, 0);
         base::seal_frame(i);
       },
       std::string(kIdentity), Kind::Damaged, "a part lies outside the image"},
      {"part_longer_than_the_image",
       [](std::string& i) {
         // With this length, offset + length wraps around to offset - 1, which is a place inside
         // the image. A part like this is only caught when the length is held against the bytes
         // that are left.
         set_part(i, image::Part::Names, part_offset(i, image::Part::Names), ~std::uint64_t{0});
         base::seal_frame(i);
       },
       std::string(kIdentity), Kind::Damaged, "a part lies outside the image"},
      {"part_inside_the_header",
       [](std::string& i) {
         // Offset 8 and length 16 lie inside the image but cover bytes of its frame, where no part
         // may be.
         set_part(i, image::Part::Set, 8, 16);
         base::seal_frame(i);
       },
       std::string(kIdentity), Kind::Damaged, "a part lies outside the image"},
      {"part_cut_short",
       [](std::string& i) {
         const std::uint64_t at = part_offset(i, image::Part::Set);
         // Ends the part three bytes before the Models part begins, so the set runs out of bytes
         // before it is complete.
         set_part(i, image::Part::Set, at, part_offset(i, image::Part::Models) - at - 3);
         base::seal_frame(i);
       },
       std::string(kIdentity), Kind::Damaged, ""},
      {"parts_swapped",
       [](std::string& i) {
         // Both offsets are read before set_part() changes the table. Read later, the entry for
         // Names would already give the place of Set.
         const std::uint64_t names = part_offset(i, image::Part::Names);
         const std::uint64_t set = part_offset(i, image::Part::Set);
         set_part(i, image::Part::Names, set, part_offset(i, image::Part::Models) - set);
         set_part(i, image::Part::Set, names, set - names);
         base::seal_frame(i);
       },
       std::string(kIdentity), Kind::Damaged, ""},
      {"automata_out_of_order",
       [](std::string& i) {
         // The models part starts with the automata: their number, then each key (index,
         // version) and text. The first two change places.
         std::size_t at = part_offset(i, image::Part::Models);
         const auto varint = [&](std::size_t& p) {
           std::uint64_t v = 0;
           // Each byte gives seven bits, the lowest first, and a set high bit says that another
           // byte follows: 0xAC 0x02 is 44 + 2 * 128 = 300. p ends up behind the number.
           for (int shift = 0;; shift += 7) {
             const auto b = static_cast<unsigned char>(i[p++]);
             v |= std::uint64_t{b & 0x7Fu} << shift;
             if (b < 0x80) return v;
           }
         };
         ASSERT_GE(varint(at), 2u);
         std::size_t ends[2];
         const std::size_t first = at;
         for (std::size_t& end : ends) {
           varint(at);
           varint(at);
           at += varint(at);
           end = at;
         }
         const std::string a = i.substr(first, ends[0] - first);
         const std::string b = i.substr(ends[0], ends[1] - ends[0]);
         i.replace(first, a.size() + b.size(), b + a);
         base::seal_frame(i);
       },
       std::string(kIdentity), Kind::Damaged, "an automaton table's keys are not ascending"},
      {"count_beyond_the_part",
       [](std::string& i) {
         // The names part starts with the number of names.
         const std::uint64_t at = part_offset(i, image::Part::Names);
         // Four bytes of seven bits each spell 268'435'455 as a varint, a count far beyond what
         // the bytes of the part could hold.
         i.replace(at, 1, "\xFF\xFF\xFF\x7F");
         base::seal_frame(i);
       },
       std::string(kIdentity), Kind::Damaged, ""},
  };
  for (const Case& c : cases) {
    // Each case works on a copy of the good image, so the damage of one does not carry over to the
    // next.
    std::string image = good;
    c.damage(image);
    auto read = read_schema_image(image, c.identity);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().kind, c.kind) << c.name << ": " << to_string(read.error());
    EXPECT_TRUE(read.error().detail.starts_with(c.detail)) << c.name << ": " << read.error().detail;
    // The prefix sets a refused image apart from a failed write, whose text starts with "schema
    // image not written".
    EXPECT_TRUE(to_string(read.error()).starts_with("schema image refused: ")) << c.name;
  }
}

// The program's own images are read without the checksum (base::ImageCheck::bounds): the frame,
// the header's fields and the parts' places are still checked, and a damaged part meets the
// bounded decoding instead (see NoSealedDamageCrashes).
TEST(SchemaImage, BoundsOnlyLeavesOutTheChecksum) {
  BuiltSchema built = fresh();
  const std::string good = image_of(built);
  ASSERT_FALSE(good.empty());
  const std::size_t header = image::header_size(kIdentity.size());
  const std::uint64_t set_part_at = part_offset(good, image::Part::Set);
  struct Refusal {
    Kind kind;
    std::string detail;  // the start of it
  };
  // Set against the full check, a changed checksum no longer matters and the image reads. A
  // changed identity byte now gets as far as the comparison of identities and is refused there,
  // not as damage. Truncation is still found, since the frame is checked either way.
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    std::optional<Refusal> refused;  // none: the image reads
  } cases[] = {
      {"intact", [](std::string&) {}, std::nullopt},
      {"checksum", [](std::string& i) { i[base::kFrameSize - 1] ^= 0x40; }, std::nullopt},
      {"identity_byte", [](std::string& i) { i[image::kIdentityAt] ^= 1; },
       Refusal{Kind::OtherIdentity, "built from other artefacts"}},
      {"part_table", [&](std::string& i) { i[header - 20] ^= 4; },
       Refusal{Kind::Damaged, "a part lies outside the image"}},
      {"truncated_in_header", [&](std::string& i) { i.resize(header - 9); },
       Refusal{Kind::Damaged, "the image is truncated"}},
      {"truncated_by_one", [](std::string& i) { i.pop_back(); },
       Refusal{Kind::Damaged, "the image is truncated"}},
  };
  for (const Case& c : cases) {
    std::string image = good;
    c.damage(image);
    auto read = read_schema_image(image, kIdentity, base::ImageCheck::bounds);
    if (!c.refused) {
      ASSERT_TRUE(read) << c.name << ": " << to_string(read.error());
      // Writing works the checksum out anew, so even the image with a changed checksum gives back
      // the good bytes.
      auto again = write_schema_image(*read->set, read->models, kIdentity);
      ASSERT_TRUE(again) << c.name;
      EXPECT_EQ(*again, good) << c.name;
      continue;
    }
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().kind, c.refused->kind) << c.name;
    EXPECT_TRUE(read.error().detail.starts_with(c.refused->detail))
        << c.name << ": " << read.error().detail;
  }
  // A damaged byte in a part: whatever the decoding makes of it, never the checksum's refusal.
  std::string damaged = good;
  damaged[set_part_at + 40] ^= 0x10;
  auto read = read_schema_image(damaged, kIdentity, base::ImageCheck::bounds);
  // Reading may succeed or fail here, depending on whether the decoder notices the changed byte.
  // The test excludes only the one refusal that belongs to the step left out.
  if (!read) {
    EXPECT_FALSE(read.error().detail.starts_with("the image is damaged (checksum)"));
  }
}

// Every byte of a sealed image changed in turn: reading either refuses or gives a set whose
// records and automata (read on demand, with their laid successor closures) can all be read
// and written again; nothing crashes, under the sanitizers too. (What the damaged values mean is
// not checked: the checksums keep such an image out.)
TEST(SchemaImage, NoSealedDamageCrashes) {
  // Every byte behind the header costs three whole reads and, where the image is accepted, a
  // write, so the running time climbs steeply with the size of the schema. This small one still
  // has a counted element, a wildcard and an attribute with a default.
  BuiltSchema built =
      build_schema({xsd("<xs:element name='r'><xs:complexType><xs:sequence>"
                        "<xs:element name='a' type='xs:int' maxOccurs='20'/>"
                        "<xs:any namespace='##other' minOccurs='0'/></xs:sequence>"
                        "<xs:attribute name='x' default='1'/></xs:complexType>"
                        "</xs:element>",
                        "urn:t")});
  ASSERT_TRUE(built.error.empty()) << built.error;
  const std::string good = image_of(built);
  const std::size_t header = image::header_size(kIdentity.size());
  std::size_t refused = 0;
  // Starts behind the header, whose fields have their own cases among the refused images.
  for (std::size_t at = header; at < good.size(); ++at) {
    // The lowest bit, the highest bit and all bits: 0x05 becomes 0x04, 0x85 and 0xFA. The highest
    // bit is the one that tells a varint to go on, so changing it also moves the place where the
    // following values are read.
    for (const unsigned char flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
      std::string image = good;
      image[at] = static_cast<char>(image[at] ^ flip);
      // Without a new seal the checksum would refuse every change, and the decoder would never see
      // one.
      base::seal_frame(image);
      auto read = read_schema_image(image, kIdentity);
      if (!read) {
        ++refused;
        continue;
      }
      // Writing reads every record and automaton that waited in the image.
      (void)write_schema_image(*read->set, read->models, kIdentity);
      // The laid successor closures are used as they lie.
      for (const ComplexTypeKey key : built.set->complex_types.keys()) {
        const ContentAutomaton* a = read->models.automata.find(key);
        const auto* content = a ? std::get_if<AutomatonContent>(a) : nullptr;
        if (!content) continue;
        for (std::uint32_t state = 0; state < content->core->state_count(); ++state) {
          (void)successor_closure(*content->core, state);
        }
      }
    }
  }
  // At least one change must have been noticed, which shows that the changed bytes do reach the
  // decoder.
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace corvel::testing
