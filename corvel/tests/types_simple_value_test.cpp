// Simple-type validation over a schema set: built-ins, restrictions, lists, unions, complex
// types with simple content, the XML Schema 1.0 value rules, effective facets and compiled
// enumerations.
#include <gtest/gtest.h>

#include "corvel/types/facets.hpp"
#include "corvel/types/simple_value.hpp"
#include "corvel/types/value_equality.hpp"
#include "schema_helpers.hpp"
#include "types_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

// Folds success and failure into one string, so a single comparison checks either. An accepted
// value prints after "= ", while the errors expected here start with a bracketed code, so the two
// cannot be confused. The value is printed from its typed form, not from the input: "01" read as
// an int gives "= 1".
std::string outcome(const SimpleValueResult& r) {
  if (r) return "= " + canonical_string(r->value);
  return to_string(r.error());
}

// Googletest builds a new fixture object for each test, so types added, facets edited or a version
// switched in one test do not reach the next.
class SimpleValueTest : public ::testing::Test {
 protected:
  // Derives a type from a built-in by name, then writes the facets straight into the stored
  // definition. A type whose base is itself user-defined goes through b.restriction directly, as
  // the inheritance test does.
  SimpleTypeKey restrict(std::string_view name, std::string_view base, FacetSet facets) {
    const auto k = b.restriction(name, b.builtin(base));
    b.set().simple_types.get(k)->facets = std::move(facets);
    // Effective facets are cached per type, so a direct edit of a definition has to be followed by
    // a clear. Otherwise a later lookup could still answer from facets computed before the edit.
    clear_value_caches(b.set());
    return k;
  }
  // The resolver is optional and stays null for types whose values do not depend on prefixes; the
  // QName enumeration test passes one.
  std::string check(SimpleTypeKey type, std::string_view text, const PrefixResolver* r = nullptr) {
    return outcome(validate_simple_value(text, TypeKey::simple(type), b.set(), r));
  }
  std::string check_builtin(std::string_view type, std::string_view text) {
    return check(b.builtin(type), text);
  }

  // Keys handed out by this builder are looked up in its own schema set, so they must be used
  // together with b.set().
  SchemaBuilder b;
};

TEST_F(SimpleValueTest, BuiltInsNormaliseAndReportWithCodes) {
  // The surrounding blanks are collapsed before the date is parsed, and normalized holds the
  // collapsed text. 2024 is a leap year, so day 29 exists, whereas day 30 below fails in any year.
  auto r = validate_simple_value(" 2024-02-29 ", TypeKey::simple(b.builtin("date")), b.set());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->normalized, "2024-02-29");
  EXPECT_EQ(r->value.type_key, b.builtin("date"));
  auto bad = validate_simple_value("2024-02-30", TypeKey::simple(b.builtin("date")), b.set());
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_string(bad.error()),
            "[cvc-datatype-valid] Invalid date value '2024-02-30': Day does not exist in the given "
            "month");
  // 128 is one above the largest byte, 127, so this pins the upper edge of the range.
  EXPECT_EQ(
      check_builtin("byte", "128"),
      "[cvc-datatype-valid] Invalid byte value '128': number too large to fit in target type");
  // A built-in list type is split at white space and printed with single spaces, so two blanks
  // between the items become one.
  EXPECT_EQ(check_builtin("NMTOKENS", "a  b"), "= a b");
}

TEST_F(SimpleValueTest, Xsd10ValueRules) {
  EXPECT_EQ(check_builtin("date", "0000-01-01"),
            "[cvc-datatype-valid] Year 0000 is not a valid XSD 1.0 lexical form (value "
            "'0000-01-01'); use '-0001' for 1 BCE");
  // The message quotes the text as it was passed in, blanks included, although the rule itself is
  // about the form without them.
  EXPECT_EQ(check_builtin("double", " +INF "),
            "[cvc-datatype-valid] '+INF' is not a valid XSD 1.0 float/double lexical form (value ' "
            "+INF ')");
  EXPECT_EQ(check_builtin("double", "INF"), "= INF");
  FacetSet nan;
  // A NaN bound separates the two versions. Under 1.0 the value NaN satisfies a minimum of NaN;
  // under 1.1, checked at the end with the same type, it does not.
  nan.min_inclusive = testing::bound("NaN");
  const auto f = restrict("nanFloat", "float", nan);
  EXPECT_EQ(check(f, "NaN"), "= NaN");
  FacetSet years;
  years.enumeration = make_enumeration({"-0001"});
  const auto g = restrict("oldYear", "gYear", years);
  EXPECT_EQ(check(g, "-0001"), "= -0001");
  FacetSet min;
  // Years before the common era are ordered as signed numbers: -0010 is earlier than -0005 and so
  // falls below the minimum, although its digits are larger.
  min.min_inclusive = testing::bound("-0005");
  const auto h = restrict("laterYear", "gYear", min);
  EXPECT_EQ(
      check(h, "-0010"),
      "[cvc-minInclusive-valid] minInclusive constraint violation: value '-0010' is less than "
      "minimum '-0005'");

  // The version is switched in place and no cache is cleared, so the type built above must give a
  // different answer from the same facets. The 1.0 expectations therefore have to come before this
  // line, and anything added after it runs under 1.1.
  b.set().xsd_version = XsdVersion::V1_1;
  EXPECT_EQ(check_builtin("date", "0000-01-01"), "= 0000-01-01");
  EXPECT_EQ(check(f, "NaN"),
            "[cvc-minInclusive-valid] minInclusive constraint violation: value 'NaN' is less than "
            "minimum 'NaN'");
}

TEST_F(SimpleValueTest, TypesWithoutDatatype) {
  SimpleTypeDef def;
  // Deriving from anySimpleType gives a type with no datatype to parse against. Validation then
  // succeeds with an untyped value instead of reporting an error.
  def.base_type = TypeKey::simple(b.builtin("anySimpleType"));
  const auto any = b.simple("anything", std::move(def));
  auto r = validate_simple_value(" x ", TypeKey::simple(any), b.set());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value.kind, TypedValueKind::Untyped);
  EXPECT_EQ(r->value.builtin, BuiltInType::UntypedAtomic);
  EXPECT_EQ(
      check_builtin("NOTATION", "a"),
      "[cvc-datatype-valid] xs:NOTATION cannot be used directly for instance validation; only "
      "datatypes derived from NOTATION by restriction with an enumeration facet are permitted "
      "(\u00A73.2)");
  // A default complex type has no simple content type to check the text against, so the text is
  // accepted as untyped atomic.
  const auto empty = b.complex("empty", ComplexTypeDef{});
  auto c = validate_simple_value("text", TypeKey::complex(empty), b.set());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->value.builtin, BuiltInType::UntypedAtomic);
  // A key that names no definition in the set comes back as an ordinary validation error, so
  // callers can handle it like any other failure.
  EXPECT_EQ(check(SimpleTypeKey{999, 1}, "x"),
            "[cvc-simple-type] Simple type definition not found");
}

TEST_F(SimpleValueTest, QNamesResolveThroughTheResolver) {
  NamespaceBindings bindings;
  const NameId ns = b.name("urn:a");
  bindings.pairs.emplace_back(b.name("p"), ns);
  BindingsResolver resolver(bindings, b.set().name_table);
  // Resolution works on the collapsed text: " p:x " becomes "p:x", and p is then looked up to give
  // the namespace id compared below.
  auto r = validate_simple_value(" p:x ", TypeKey::simple(b.builtin("QName")), b.set(), &resolver);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value.kind, TypedValueKind::QName);
  EXPECT_EQ(*r->normalized, "p:x");
  EXPECT_EQ(r->value.as_qname().qname.name.namespace_id, ns);
  // An unbound prefix is no error at this level. The lexically correct name is returned as a
  // String value, so a caller that needs a resolved name must look at the kind, not just at
  // success.
  auto u = validate_simple_value("q:x", TypeKey::simple(b.builtin("QName")), b.set(), &resolver);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->value.kind, TypedValueKind::String);
}

TEST_F(SimpleValueTest, QNameEnumerationsCompareExpandedNames) {
  const NameId a = b.name("urn:a"), other = b.name("urn:other");
  FacetSet f;
  EnumerationFacet e;
  // The literal is built by hand because it must carry the prefix bindings of the place where it
  // was written; make_enumeration is given texts alone.
  EnumerationValue literal;
  literal.text = "p:a";
  literal.namespace_bindings.pairs.emplace_back(b.name("p"), a);
  // The facet holds its literals twice, as plain texts and as values with bindings, and both have
  // to be filled.
  e.texts.insert(literal.text);
  e.values.push_back(literal);
  f.enumeration = e;
  const auto t = restrict("names", "QName", f);
  NamespaceBindings same, differ;
  same.pairs.emplace_back(b.name("q"), a);
  differ.pairs.emplace_back(b.name("p"), other);
  BindingsResolver r_same(same, b.set().name_table), r_differ(differ, b.set().name_table);
  // The prefixes differ, but q and the literal's p both stand for urn:a, so the names are equal.
  // In the next check the text is identical to the literal, yet p means urn:other there, and the
  // value is refused.
  EXPECT_EQ(check(t, "q:a", &r_same), "= q:a");
  EXPECT_EQ(check(t, "p:a", &r_differ),
            "[cvc-enumeration-valid] enumeration constraint violation: value 'p:a' is not in the "
            "allowed set");
}

TEST_F(SimpleValueTest, ListsCountItemsAndCompareLiteralsByValue) {
  const auto decimals = b.list_of("decimals", b.builtin("decimal"));
  // Blank text is a valid list of no items, so only a length facet can refuse it.
  EXPECT_EQ(check(decimals, "   "), "= ");
  auto two = validate_simple_value("1  2", TypeKey::simple(decimals), b.set());
  ASSERT_TRUE(two);
  EXPECT_EQ(*two->normalized, "1 2");
  EXPECT_EQ(two->value.as_list().items.size(), 2u);

  auto* def = b.set().simple_types.get(decimals);
  // Length facets on a list count items, not characters. The definition is edited in place from
  // here on, with the caches cleared after each change, and the facets add up: minLength 1 is
  // still set when length 2 is added.
  def->facets.min_length = testing::count(1);
  clear_value_caches(b.set());
  EXPECT_EQ(check(decimals, ""),
            "[cvc-minLength-valid] minLength constraint violation: value length 0 is less than "
            "minimum 1");
  def->facets.length = testing::count(2);
  clear_value_caches(b.set());
  // Three items pass minLength 1, so it is the exact length of 2 that fails.
  EXPECT_EQ(check(decimals, "1 2 3"),
            "[cvc-length-valid] length constraint violation: list length 3 does not equal required "
            "length 2");
  // Literals are parsed as lists and compared item by item as decimals: "1   2.00" equals "1.0 2"
  // because 1 equals 1.0 and 2.00 equals 2. The three-item literal can match nothing while length
  // 2 is in force. "2 1" has the right length but the wrong order, which leaves the enumeration to
  // refuse it.
  def->facets.enumeration = make_enumeration({"1.0 2", "1 2 3"});
  clear_value_caches(b.set());
  EXPECT_EQ(check(decimals, "1   2.00"), "= 1 2");
  EXPECT_EQ(check(decimals, "2 1"),
            "[cvc-enumeration-valid] enumeration constraint violation: value '2 1' is not in the "
            "allowed set");
}

TEST_F(SimpleValueTest, UnionsPickTheirMember) {
  // With no members there is nothing that could accept the text, so an empty union refuses every
  // value.
  const auto none = b.union_of("nothing", {});
  EXPECT_EQ(check(none, "x"),
            "[cvc-simple-type] Value 'x' does not match any member type of the union");

  // QName comes first, but p is bound nowhere. On its own the QName type would return a String
  // value for this text; inside a union the unresolved name does not count as a match, and the
  // next member, string, takes it. Both the nested value and the recorded member key show that
  // choice.
  const auto qs = b.union_of("qnameOrString", {b.builtin("QName"), b.builtin("string")});
  NamespaceBindings nothing;
  BindingsResolver resolver(nothing, b.set().name_table);
  auto r = validate_simple_value("p:x", TypeKey::simple(qs), b.set(), &resolver);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value.member().builtin, BuiltInType::String);
  EXPECT_EQ(r->member, TypeKey::simple(b.builtin("string")));

  const auto is = b.union_of("intOrString", {b.builtin("int"), b.builtin("string")});
  // The literal "01" is typed by the first member that accepts it, so it is the int 1, not the
  // string "01". That is why the instance "1" matches, and why "01" prints as 1.
  b.set().simple_types.get(is)->facets.enumeration = make_enumeration({"01"});
  clear_value_caches(b.set());
  EXPECT_EQ(check(is, "1"), "= 1");
  EXPECT_EQ(check(is, "01"), "= 1");
  EXPECT_EQ(check(is, "2"),
            "[cvc-enumeration-valid] enumeration constraint violation: value '2' is not in the "
            "allowed set");

  const auto items =
      b.list_of("items", b.union_of("dateOrInt", {b.builtin("date"), b.builtin("int")}));
  auto list = validate_simple_value("7 2024-01-01", TypeKey::simple(items), b.set());
  ASSERT_TRUE(list);
  // Inside a list, each item holds the value of the chosen member directly, here an int and a
  // date, with no union wrapper around it. A single union value is reached through member()
  // instead.
  for (const auto& item : list->value.as_list().items) EXPECT_NE(item.kind, TypedValueKind::Union);
}

TEST_F(SimpleValueTest, EffectiveFacetsInheritAlongTheBaseChain) {
  FacetSet base;
  base.length = testing::count(5);
  base.patterns = testing::with_patterns({"[a-z]+"}).patterns;
  const auto five = restrict("five", "string", base);
  // The middle level sets only a pattern, so the length of 5 has to pass through it to reach the
  // top type.
  const auto mid = b.restriction("mid", five);
  b.set().simple_types.get(mid)->facets.patterns = testing::with_patterns({"a.*"}).patterns;
  const auto top = b.restriction("top", mid);
  b.set().simple_types.get(top)->facets.max_length = testing::count(9);
  b.set().simple_types.get(top)->facets.patterns = testing::with_patterns({".*e"}).patterns;
  // One clear after the last edit is enough, since no facets are looked up while the three levels
  // are being built.
  clear_value_caches(b.set());
  const auto f = effective_facets(b.set(), top);
  EXPECT_EQ(f->length->value, 5u);
  EXPECT_EQ(f->max_length->value, 9u);
  // Patterns from different derivation levels are kept side by side and all must match, rather
  // than the newest replacing the older ones. "abcdf" satisfies [a-z]+ and a.* but not .*e, so the
  // top level's pattern is the one reported.
  EXPECT_EQ(f->patterns.size(), 3u);
  EXPECT_EQ(check(top, "apple"), "= apple");
  EXPECT_EQ(check(top, "abcde"), "= abcde");
  EXPECT_EQ(check(top, "abcdf"),
            "[cvc-pattern-valid] pattern constraint violation: value 'abcdf' does not match "
            "pattern '.*e'");

  EXPECT_EQ(effective_facets(b.set(), top).get(), f.get());  // cached
  // A maximum of 3 contradicts the inherited length of 5, but no value is validated here. The
  // number only has to show that clearing the caches makes the edited facet visible.
  b.set().simple_types.get(top)->facets.max_length = testing::count(3);
  clear_value_caches(b.set());
  EXPECT_EQ(effective_facets(b.set(), top)->max_length->value, 3u);
  // An unknown key yields an empty facet set, not a null pointer, so the result can be
  // dereferenced without a check.
  EXPECT_TRUE(facet_set_is_empty(*effective_facets(b.set(), SimpleTypeKey{12345, 1})));
}

TEST_F(SimpleValueTest, BuiltInDefinitionsCarryTheirFacets) {
  const auto integer = effective_facets(b.set(), b.builtin("integer"));
  EXPECT_EQ(integer->fraction_digits->value, 0u);
  // A fixed facet may not be given another value by a derived type.
  EXPECT_TRUE(integer->fraction_digits->fixed);
  const auto byte = effective_facets(b.set(), b.builtin("byte"));
  EXPECT_EQ(byte->min_inclusive->text, "-128");
  EXPECT_EQ(byte->max_inclusive->text, "127");
  EXPECT_EQ(effective_facets(b.set(), b.builtin("NMTOKENS"))->min_length->value, 1u);
  EXPECT_EQ(effective_facets(b.set(), b.builtin("string"))->white_space->mode,
            WhiteSpace::Preserve);
  EXPECT_EQ(effective_facets(b.set(), b.builtin("normalizedString"))->white_space->mode,
            WhiteSpace::Replace);
  // No mode is set at the root of the simple types, so code reading white_space has to allow for
  // its absence.
  EXPECT_FALSE(effective_facets(b.set(), b.builtin("anySimpleType"))->white_space);
  // A restriction of byte inherits its bounds through the chain.
  FacetSet f;
  f.max_inclusive = testing::bound("100");
  EXPECT_EQ(check(restrict("small", "byte", f), "-128"), "= -128");
}

TEST_F(SimpleValueTest, ValueConstraintsResolveWithTheirBindings) {
  // The source identifies where a constraint was written and is the key under which its prefix
  // bindings are stored.
  const ValueConstraintSource at{0, 42};
  const TypeKey qname = TypeKey::simple(b.builtin("QName"));
  // Three states are told apart. With no entry for the source, the unresolved prefix is let
  // through; with an entry that lacks p, the value is refused; once p is bound in that entry, it
  // passes again.
  EXPECT_TRUE(check_value_constraint(b.set(), at, "p:x", qname));
  b.set().namespace_bindings[at] = NamespaceBindings{};
  EXPECT_FALSE(check_value_constraint(b.set(), at, "p:x", qname));
  b.set().namespace_bindings[at].pairs.emplace_back(b.name("p"), b.name("urn:p"));
  EXPECT_TRUE(check_value_constraint(b.set(), at, "p:x", qname));
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

// Each row is run under both versions: error gives the outcome for 1.0 and engine_accepts the
// outcome for 1.1, so the two columns may disagree, as they do for "[a-c-e]".
struct ClassCase {
  const char* name;
  const char* pattern;
  const char* error;    // empty: valid under the 1.0 rules
  bool engine_accepts;  // under 1.1 only the engine judges
};
// Googletest finds this overload by argument-dependent lookup and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class PatternCompileTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(PatternCompileTest, Xsd10ClassRules) {
  const auto& c = GetParam();
  for (auto version : {XsdVersion::V1_0, XsdVersion::V1_1}) {
    // A new builder per version keeps a pattern compiled under one set of rules from being found
    // already compiled under the other.
    testing::SchemaBuilder b;
    b.set().xsd_version = version;
    const auto k = b.restriction("p", b.builtin("string"));
    b.set().simple_types.get(k)->facets.patterns = testing::with_patterns({c.pattern}).patterns;
    const auto s = compile_simple_type_patterns(b.set());
    // A non-empty error must win under 1.0 even when the engine would accept the pattern. The
    // expected text is rendered through the same error type, so a row needs only the reason.
    if (version == XsdVersion::V1_0 && *c.error) {
      ASSERT_FALSE(s);
      EXPECT_EQ(display_schema_error(s.error()),
                display_schema_error(SchemaError(schema_error::Structural{
                    "invalid pattern regex '" + std::string(c.pattern) + "': " + c.error,
                    std::nullopt, "pattern-valid"})));
    } else if (version == XsdVersion::V1_0 || c.engine_accepts) {
      EXPECT_TRUE(s) << (s ? "" : display_schema_error(s.error()));
      EXPECT_TRUE(b.set().simple_types.get(k)->facets.patterns[0][0].compiled);
    } else {
      // Only the failure is checked under 1.1, because the wording then belongs to the engine.
      EXPECT_FALSE(s);
    }
  }
}

// Positions count from 0 in the pattern after C++ unescaping: in "ab*?c" the stray question mark
// is at 3, in "a{,2}" the brace is at 1, and the open group in "(a" is noticed at the end,
// position 2.
const ClassCase kClassCases[] = {
    {"leading_hyphen", "[-a]", "", true},
    {"trailing_hyphen", "[a-]", "", true},
    {"chained_range", "[a-c-e]", "hyphen is not a valid character range operator", true},
    {"hyphen_endpoint", "[a--]", "unescaped hyphen cannot be a character range endpoint", false},
    {"multi_char_endpoint", "[a-\\d]", "hyphen is not followed by a valid range endpoint", false},
    {"subtraction", "[a-z-[aeiou]]", "", true},
    {"nested_without_hyphen", "[a[b]]", "unescaped '[' in character class", true},
    {"unterminated", "[abc", "unterminated character class", false},
    {"quantifier_first", "?a", "regular expression error at position 0: quantifier without an atom",
     true},
    {"lazy_quantifier", "ab*?c",
     "regular expression error at position 3: quantifier without an atom", true},
    {"open_quantity", "a{,2}", "regular expression error at position 1: invalid quantity", true},
    {"unknown_escape", "\\x41", "regular expression error at position 0: invalid escape", true},
    {"unknown_escape_in_class", "[\\x41]", "invalid escape in character class", true},
    {"unbalanced_group", "(a", "regular expression error at position 2: unbalanced '('", false},
};
INSTANTIATE_TEST_SUITE_P(Classes, PatternCompileTest, ::testing::ValuesIn(kClassCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatternCompile, CompiledPatternsAreKeptAndEngineErrorsReported) {
  testing::SchemaBuilder b;
  // Version 1.1 leaves the judgement to the engine, so the message for "(a" below is the engine's
  // own and differs from the table's 1.0 wording.
  b.set().xsd_version = XsdVersion::V1_1;
  const auto k = b.restriction("p", b.builtin("string"));
  b.set().simple_types.get(k)->facets.patterns = testing::with_patterns({"[a-z]+"}).patterns;
  ASSERT_TRUE(compile_simple_type_patterns(b.set()));
  const auto first = b.set().simple_types.get(k)->facets.patterns[0][0].compiled;
  ASSERT_TRUE(compile_simple_type_patterns(b.set()));
  // Compiling again must keep the object already stored, which is why the handle from the first
  // run is compared and not merely tested for presence.
  EXPECT_EQ(b.set().simple_types.get(k)->facets.patterns[0][0].compiled, first);
  const auto bad = b.restriction("q", b.builtin("string"));
  b.set().simple_types.get(bad)->facets.patterns = testing::with_patterns({"(a"}).patterns;
  // One pattern that does not compile fails the call for the whole set, even though the other
  // type's pattern is fine.
  const auto s = compile_simple_type_patterns(b.set());
  ASSERT_FALSE(s);
  EXPECT_NE(display_schema_error(s.error()).find("invalid pattern regex '(a': missing )"),
            std::string::npos);
}

TEST(AnyUri, SchemeRule) {
  EXPECT_TRUE(is_valid_any_uri(""));
  EXPECT_TRUE(is_valid_any_uri("http://example.org/a b"));
  // The slash comes before the colon, so the text in front of the colon is not taken for a scheme.
  // Compare ":a", where the scheme is empty, and the next case, where it starts with a digit; both
  // are refused.
  EXPECT_TRUE(is_valid_any_uri("a/b:c"));
  EXPECT_TRUE(is_valid_any_uri("\u00A0 "));
  EXPECT_FALSE(is_valid_any_uri(":a"));
  EXPECT_FALSE(is_valid_any_uri("1http://x"));
  EXPECT_TRUE(is_valid_any_uri("urn:isbn:123"));
  // Collapsing drops XML white space only: a no-break space stays part of the scheme.
  EXPECT_TRUE(is_valid_any_uri("\t http://x\r\n"));
  EXPECT_FALSE(is_valid_any_uri("\u00A0http://x"));
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

TEST(QNameConstraints, ResolvedEachInItsOwnScope) {
  testing::SchemaBuilder b;
  NamespaceBindings one, two;
  one.pairs.emplace_back(b.name("p"), b.name("urn:x"));
  two.pairs.emplace_back(b.name("q"), b.name("urn:x"));
  const TypeKey qname = TypeKey::simple(b.builtin("QName"));
  // Each literal is resolved with the bindings passed next to it. Here p and q both stand for
  // urn:x, so the two names are equal despite their different prefixes.
  auto pair = resolve_qname_constraints("p:a", &one, "q:a", &two, qname, b.set());
  ASSERT_TRUE(pair);
  EXPECT_TRUE(values_equal(pair->first, pair->second));
  // No pair is returned when either side cannot be resolved: here the second has no bindings at
  // all, and in the next check its scope binds q but not p. The last call shows that a type other
  // than QName gives no pair either.
  EXPECT_FALSE(resolve_qname_constraints("p:a", &one, "q:a", nullptr, qname, b.set()));
  EXPECT_FALSE(resolve_qname_constraints("p:a", &one, "p:a", &two, qname, b.set()));
  EXPECT_FALSE(resolve_qname_constraints("a", &one, "a", &two, TypeKey::simple(b.builtin("string")),
                                         b.set()));
}

TEST(ConstantValues, CachedPerTypeSourceAndText) {
  testing::SchemaBuilder b;
  ConstantValueCache cache;
  const TypeKey qname = TypeKey::simple(b.builtin("QName"));
  const ValueConstraintSource at{0, 7};
  b.set().namespace_bindings[at].pairs.emplace_back(b.name("p"), b.name("urn:p"));
  auto first = cache.validate(b.set(), at, "p:x", qname);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value.kind, TypedValueKind::QName);
  // Same type and same text as before, but no source. If the source were left out of the cache
  // key, this call would return the QName found above instead of an unresolved String.
  auto unbound = cache.validate(b.set(), std::nullopt, "p:x", qname);
  ASSERT_TRUE(unbound);
  EXPECT_EQ(unbound->value.kind, TypedValueKind::String);
  // A name cannot start with a digit, so this fails on its form, whatever the bindings.
  EXPECT_FALSE(cache.validate(b.set(), std::nullopt, "1a", qname));
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

TEST(Enumerations, QNameLiteralsNeedTheirBindings) {
  testing::SchemaBuilder b;
  const NameId ns = b.name("urn:d");
  FacetSet f;
  EnumerationFacet e;
  for (const char* text : {"u:a", "plain"}) {
    EnumerationValue v;
    v.text = text;
    // The default namespace applies to the unprefixed literal, which therefore means plain in
    // urn:d, but it does not help the prefixed one.
    v.namespace_bindings.default_namespace = ns;  // "u" is bound nowhere
    e.texts.insert(v.text);
    e.values.push_back(v);
  }
  f.enumeration = e;
  const auto t = b.restriction("names", b.builtin("QName"));
  b.set().simple_types.get(t)->facets = f;
  clear_value_caches(b.set());
  NamespaceBindings inst;
  inst.default_namespace = ns;
  inst.pairs.emplace_back(b.name("u"), b.name("urn:u"));
  BindingsResolver r(inst, b.set().name_table);
  EXPECT_TRUE(validate_simple_value("plain", TypeKey::simple(t), b.set(), &r));
  // The instance resolves u without trouble, but the literal "u:a" has no expanded name to compare
  // with, so equal text is not enough.
  EXPECT_FALSE(validate_simple_value("u:a", TypeKey::simple(t), b.set(), &r));
  NamespaceBindings none;
  BindingsResolver no_default(none, b.set().name_table);
  // Without a default namespace the instance name is in no namespace and differs from the
  // literal's name in urn:d.
  EXPECT_FALSE(validate_simple_value("plain", TypeKey::simple(t), b.set(), &no_default));
}

TEST(Enumerations, UnionLiteralsNoMemberAcceptsNeverMatch) {
  testing::SchemaBuilder b;
  const auto u = b.union_of("dateOrInt", {b.builtin("date"), b.builtin("int")});
  // Each literal is tried against the members: "x" is neither a date nor an int and is left out,
  // so two of the three remain. "+5" becomes the int 5 and so matches the instance "5".
  b.set().simple_types.get(u)->facets.enumeration = make_enumeration({"x", "2024-01-01", "+5"});
  clear_value_caches(b.set());
  const auto e = compiled_enumeration(b.set(), u);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->values.size(), 2u);
  EXPECT_TRUE(validate_simple_value("5", TypeKey::simple(u), b.set()));
  EXPECT_TRUE(validate_simple_value(" 2024-01-01", TypeKey::simple(u), b.set()));
  EXPECT_FALSE(validate_simple_value("6", TypeKey::simple(u), b.set()));
  // The same pointer shows that the validations in between did not replace the compiled
  // enumeration.
  EXPECT_EQ(compiled_enumeration(b.set(), u).get(), e.get());  // cached
}

}  // namespace
}  // namespace corvel
