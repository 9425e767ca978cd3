// Document assembly and registration: arena records, global names, defaults, identity
// constraints, redefinitions, and the undo that leaves the set as it was when a document
// fails.
#include <gtest/gtest.h>

#include "parser_helpers.hpp"

namespace corvel {
namespace {

using testing::describe;
using testing::parse_body;
using testing::parse_text;
using testing::schema;

// Snapshot of how many records the set's arenas hold and how many namespaces have an entry in
// globals. The defaulted comparison covers every field, so a single EXPECT_EQ shows whether a
// failed document left something behind in one of them.
struct SetCounts {
  std::size_t simple, complex, elements, identity, globals;
  friend bool operator==(const SetCounts&, const SetCounts&) = default;
};
// globals is counted by namespace, not by declared name: a namespace entry left behind with empty
// tables still changes the snapshot.
SetCounts counts(const SchemaSet& set) {
  return {set.simple_types.size(), set.complex_types.size(), set.elements.size(),
          set.identity_constraints.size(), set.globals.size()};
}

// Simple and complex types share one name table per namespace, so the two T declarations collide
// although their kinds differ. The element e and the first T come before the clash in the text,
// and neither may survive it.
TEST(Assembly, DuplicateInOneDocumentLeavesNothingBehind) {
  auto set = create_schema_set();
  const SetCounts before = counts(*set);
  const std::string text = schema(
      "<xs:element name='e'/><xs:complexType name='T'/>"
      "<xs:simpleType name='T'><xs:restriction base='xs:int'/></xs:simpleType>");
  // The set is moved in and comes back in parsed.set even when parsing fails, which is what lets
  // the state after the failure be examined.
  auto parsed = parse_text(text, {}, std::move(set));
  EXPECT_EQ(describe(parsed.error), "sch-props-correct: Duplicate type declaration 'T'");
  const auto* s = std::get_if<schema_error::Structural>(&*parsed.error);
  ASSERT_TRUE(s && s->location);
  // find counts from zero and columns from one, hence the + 1. The equality also relies on the
  // text before the declaration having no line break.
  EXPECT_EQ(s->location->column, text.find("<xs:simpleType") + 1);  // the second declaration
  EXPECT_EQ(counts(*parsed.set), before);
  // count looks the namespace up without inserting it; operator[] would create the very entry
  // whose absence is tested.
  EXPECT_EQ(parsed.set->globals.count(parsed.name("urn:t")), 0u);
  EXPECT_TRUE(parsed.set->documents.empty());
  EXPECT_EQ(parsed.set->line_tables.size(), 0u);
}

// A failing document takes back only its own work. U is declared before the clash on T and has to
// disappear, while the T and e of the first document stay registered.
TEST(Assembly, DuplicateAcrossDocumentsRestoresTheFirst) {
  auto first = parse_text(schema("<xs:complexType name='T'/><xs:element name='e'/>"));
  ASSERT_TRUE(first.id);
  // Saved as a key before first.set is moved away; comparing it afterwards shows that T still
  // names the same record, not merely that some T exists.
  const TypeKey original = first.set->globals[first.name("urn:t")].types.at(first.name("T"));
  auto second = parse_text(schema("<xs:complexType name='U'/><xs:complexType name='T'/>"), {},
                           std::move(first.set), "b.xsd");
  EXPECT_EQ(describe(second.error), "sch-props-correct: Duplicate type declaration 'T'");
  const NamespaceGlobals& g = second.set->globals[second.name("urn:t")];
  EXPECT_EQ(g.types.at(second.name("T")), original);
  EXPECT_EQ(g.types.count(second.name("U")), 0u);
  EXPECT_EQ(second.set->documents.size(), 1u);

  // The set has to remain usable after a rejected document. That e clashes here proves the first
  // document's element outlived the failed second one.
  auto third = parse_text(schema("<xs:element name='e'/>"), {}, std::move(second.set), "c.xsd");
  EXPECT_EQ(describe(third.error), "sch-props-correct: Duplicate element declaration 'e'");
  EXPECT_EQ(third.set->globals[third.name("urn:t")].elements.size(), 1u);
}

// One name can be declared once for each of these kinds within a namespace. Simple and complex
// types share a table, which is why just one type is declared here: a second type n would be a
// duplicate.
TEST(Assembly, KindsHaveTablesOfTheirOwn) {
  auto parsed = parse_body(
      "<xs:element name='n'/><xs:complexType name='n'/><xs:attribute name='n'/>"
      "<xs:group name='n'><xs:sequence/></xs:group><xs:attributeGroup name='n'/>"
      "<xs:notation name='n' public='p'/>");
  ASSERT_TRUE(parsed.id) << describe(parsed.error);
  const NamespaceGlobals& g = parsed.set->globals[parsed.name("urn:t")];
  EXPECT_EQ(g.elements.size() + g.types.size() + g.attributes.size() + g.model_groups.size() +
                g.attribute_groups.size() + g.notations.size(),
            6u);
  EXPECT_EQ(parsed.document().component_table.size(), 6u);
}

// The schema-wide defaults fill in an attribute that is absent and are replaced, not merged, by
// one that is present. Type a and element e take blockDefault; s asks for final='list' and ends
// with exactly kList, without the restriction bit from finalDefault.
TEST(Assembly, SchemaDefaultsApplyUnlessGiven) {
  auto parsed =
      parse_text(schema("<xs:complexType name='a'/><xs:complexType name='b' block=''/>"
                        "<xs:element name='e'/><xs:simpleType name='s' final='list'>"
                        "<xs:restriction base='xs:int'/></xs:simpleType>",
                        "blockDefault='extension' finalDefault='restriction'"));
  ASSERT_TRUE(parsed.id) << describe(parsed.error);
  const NamespaceGlobals& g = parsed.set->globals[parsed.name("urn:t")];
  const ComplexTypeDef* a =
      parsed.set->complex_types.get(g.types.at(parsed.name("a")).complex_key());
  const ComplexTypeDef* b =
      parsed.set->complex_types.get(g.types.at(parsed.name("b")).complex_key());
  const SimpleTypeDef* s = parsed.set->simple_types.get(g.types.at(parsed.name("s")).simple_key());
  const ElementDecl* e = parsed.set->elements.get(g.elements.at(parsed.name("e")));
  EXPECT_EQ(a->block.bits, DerivationSet::kExtension);
  EXPECT_EQ(a->final.bits, DerivationSet::kRestriction);
  // block='' counts as given: the empty set overrides blockDefault='extension', so present but
  // empty must be kept apart from absent.
  EXPECT_TRUE(b->block.empty());
  EXPECT_EQ(s->final.bits, DerivationSet::kList);
  EXPECT_EQ(e->block.bits, DerivationSet::kExtension);
  EXPECT_EQ(s->target_namespace, parsed.name("urn:t"));
}

const char* kKey = "<xs:key name='k'><xs:selector xpath='a'/><xs:field xpath='b'/></xs:key>";

// Identity constraint names are unique per target namespace, not per element, so a k on e and a k
// on f clash. The check works both within a document and against the documents already in the set,
// and the wording tells which: 'in schema document' for the first, 'in schema' for the second.
TEST(Assembly, IdentityConstraintsOfTopLevelElements) {
  auto parsed = parse_body(std::string("<xs:element name='e'>") + kKey +
                           "<xs:keyref name='r' refer='t:k'><xs:selector xpath='.//a|b'/>"
                           "<xs:field xpath='@x'/></xs:keyref></xs:element>");
  ASSERT_TRUE(parsed.id) << describe(parsed.error);
  const NamespaceGlobals& g = parsed.set->globals[parsed.name("urn:t")];
  const ElementDecl* e = parsed.set->elements.get(g.elements.at(parsed.name("e")));
  ASSERT_EQ(e->identity_constraints.size(), 2u);
  EXPECT_EQ(g.identity_constraints.size(), 2u);
  const IdentityConstraintDef* r = parsed.set->identity_constraints.get(e->identity_constraints[1]);
  EXPECT_EQ(r->kind, IdentityConstraintKind::Keyref);
  EXPECT_TRUE(r->refer);

  auto twice = parse_body(std::string("<xs:element name='e'>") + kKey + "</xs:element>" +
                          "<xs:element name='f'>" + kKey + "</xs:element>");
  EXPECT_EQ(describe(twice.error),
            "ic-unique: Duplicate identity constraint name 'k' in schema document");

  auto first = parse_body(std::string("<xs:element name='e'>") + kKey + "</xs:element>");
  auto across = parse_text(schema(std::string("<xs:element name='f'>") + kKey + "</xs:element>"),
                           {}, std::move(first.set), "b.xsd");
  EXPECT_EQ(describe(across.error), "ic-unique: Duplicate identity constraint name 'k' in schema");
}

// name serves as the test's suffix and also selects the faulty expression: a rejected case whose
// name starts with Selector expects the error for the selector, and a rejected case with another
// name expects it for the field.
struct XPathCase {
  const char* name;
  const char* selector;
  const char* field;
  const char* expected;  // the compiler's text, or "" for none
};

class IdentityXPath : public ::testing::TestWithParam<XPathCase> {};

// Puts both expressions into one xs:unique and parses it. p is bound on the element so that p:b
// resolves, while q stays unbound for the case that needs it. The expressions land inside
// single-quoted attributes, so a case cannot contain an apostrophe.
TEST_P(IdentityXPath, IsCheckedAtRegistration) {
  std::string body = std::string(
                         "<xs:element name='e' xmlns:p='urn:p'><xs:unique name='u'>"
                         "<xs:selector xpath='") +
                     GetParam().selector + "'/><xs:field xpath='" + GetParam().field +
                     "'/></xs:unique></xs:element>";
  auto parsed = parse_body(body);
  std::string expected = GetParam().expected;
  if (expected.empty()) {
    EXPECT_FALSE(parsed.error) << describe(parsed.error);
    return;
  }
  bool in_selector = std::string(GetParam().name).rfind("Selector", 0) == 0;
  std::string which = in_selector ? "selector" : "field";
  std::string text = in_selector ? GetParam().selector : GetParam().field;
  // The message quotes the expression as written in the case: SelectorAttribute yields invalid
  // selector XPath 'a/@b', followed by the case's expected text.
  EXPECT_EQ(describe(parsed.error), "src-identity-constraint: Identity constraint 'u': invalid " +
                                        which + " XPath '" + text + "': " + expected);
}

// The first two cases are the accepted forms: unions, a leading .//, explicit axes, wildcards and
// a final attribute step in a field. Positions count from zero, so in a/@b the attribute step is
// at 2 and in a[1] the bracket is at 1.
INSTANTIATE_TEST_SUITE_P(
    Registration, IdentityXPath,
    ::testing::Values(
        XPathCase{"Paths", "./a/p:b | .//c | child::d/*/p:*", "@x", ""},
        XPathCase{"SelfAndAttribute", ".", "./a/attribute::p:y", ""},
        XPathCase{"SelectorAbsolute", "/a", "b",
                  "identity XPath parse error at position 0: absolute paths are not allowed in "
                  "identity-constraint XPath"},
        XPathCase{"SelectorAttribute", "a/@b", "b",
                  "identity XPath restriction at position 2: attribute axis is not allowed in "
                  "selector expressions"},
        XPathCase{"SelectorPredicate", "a[1]", "b",
                  "identity XPath lex error at position 1: predicates `[...]` are not allowed in "
                  "identity-constraint XPath"},
        XPathCase{"SelectorParent", "a/..", "b",
                  "identity XPath lex error at position 2: parent axis `..` is not allowed in "
                  "identity-constraint XPath"},
        XPathCase{"SelectorAxis", "ancestor::a", "b",
                  "identity XPath parse error at position 0: unsupported axis `ancestor` in "
                  "identity-constraint XPath (only `child` and `attribute` are allowed)"},
        XPathCase{"SelectorUnbound", "q:a", "b",
                  "identity XPath error at position 0: unbound prefix `q`"},
        XPathCase{"SelectorTrailingSlash", "a/", "b",
                  "identity XPath parse error at position 1: trailing `/` in path"},
        XPathCase{"SelectorEmpty", " ", "b",
                  "identity XPath parse error at position 0: empty selector expression"},
        XPathCase{"SelectorAfterExpression", "a b", "b",
                  "identity XPath parse error at position 2: unexpected token Some(NCName(\"b\")) "
                  "after expression"},
        XPathCase{"FieldEmpty", "a", "",
                  "identity XPath parse error at position 0: empty field expression"},
        XPathCase{"FieldAttributeNotLast", "a", "@b/c",
                  "identity XPath restriction at position 4: attribute step must be the last "
                  "step in a path"},
        XPathCase{"FieldSpaceAfterPrefix", "a", "p :b",
                  "identity XPath parse error at position 1: whitespace is not allowed between "
                  "namespace prefix and `:`"},
        XPathCase{"FieldFunction", "a", "f()",
                  "identity XPath lex error at position 1: function calls are not allowed in "
                  "identity-constraint XPath"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names have to be unique inside one xs:redefine, not across blocks: X occurs in both blocks and
// is accepted, but twice in one block is a src-redefine error. A redefined component also needs a
// name.
TEST(Assembly, RedefineChildren) {
  auto parsed = parse_body(
      "<xs:redefine schemaLocation='r.xsd'><xs:simpleType name='X'><xs:restriction base='t:X'/>"
      "</xs:simpleType><xs:group name='g'><xs:sequence/></xs:group></xs:redefine>"
      "<xs:redefine schemaLocation='s.xsd'><xs:simpleType name='X'><xs:restriction base='t:X'/>"
      "</xs:simpleType></xs:redefine>");
  ASSERT_TRUE(parsed.id) << describe(parsed.error);
  const SchemaDocument& d = parsed.document();
  ASSERT_EQ(d.redefines.size(), 2u);
  EXPECT_EQ(d.redefines[0].simple_types.size(), 1u);
  EXPECT_EQ(d.redefines[0].model_groups.size(), 1u);
  EXPECT_EQ(d.redefines[1].simple_types.size(), 1u);
  EXPECT_NE(d.redefines[0].simple_types[0], d.redefines[1].simple_types[0]);
  // Components inside a redefinition are held by its block and stay out of the table of top-level
  // components.
  EXPECT_TRUE(d.component_table.empty());

  auto twice = parse_body(
      "<xs:redefine schemaLocation='r.xsd'><xs:simpleType name='X'><xs:restriction base='t:X'/>"
      "</xs:simpleType><xs:simpleType name='X'><xs:restriction base='t:X'/></xs:simpleType>"
      "</xs:redefine>");
  EXPECT_EQ(describe(twice.error),
            "src-redefine: Duplicate <xs:simpleType name=\"X\"> within a single <xs:redefine> "
            "block");

  auto nameless = parse_body("<xs:redefine schemaLocation='r.xsd'><xs:complexType/></xs:redefine>");
  EXPECT_EQ(describe(nameless.error), "src-resolve: Missing required name for complexType");
}

}  // namespace
}  // namespace corvel
