// Identity-constraint XPath: the compiled shapes and every refusal with its position.
#include <gtest/gtest.h>

#include "corvel/parser/identity_xpath.hpp"

namespace corvel {
namespace {

// Compiles selector and field expressions of identity constraints and compares the outcome as
// text. A fixture supplies a name table and the one prefix p, bound to urn:p; the compiler
// resolves names against both, and render() turns the compiled paths back into a short string
// through the same table. In the table of cases that string, or the error message with its
// position, is matched against one expected text. The last test covers how unprefixed element
// names get a namespace under XSD 1.1 and stay without one under 1.0.
struct Fixture {
  NameTable table = NameTable::with_well_known_names();
  NamespaceBindings bindings;
  Fixture() { bindings.pairs.push_back({intern(table, "p"), intern(table, "urn:p")}); }
  NameId id(std::string_view s) { return intern(table, s); }
};

// A compact rendering of compiled paths: "S" self, "C(name)" / "C(*)" / "C({ns}name)" child,
// "A(name)" attribute, "//" prefix for descendant paths, "|" between alternatives.
std::string render(const IdentityPaths& paths, const NameTable& table) {
  std::string out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Separators go before every item but the first, so nothing trails: two alternatives of one
    // step each give "S|C(a)".
    if (i) out += "|";
    if (paths[i].descendant) out += "//";
    for (std::size_t j = 0; j < paths[i].steps.size(); ++j) {
      const IdentityStep& s = paths[i].steps[j];
      if (j) out += ",";
      // A self step is written without a name test, so it leaves before the test is read and
      // before a bracket is opened.
      if (s.kind == IdentityStep::Kind::Self) {
        out += "S";
        continue;
      }
      out += s.kind == IdentityStep::Kind::Child ? "C(" : "A(";
      switch (s.test.kind) {
        case NameTest::Kind::Any:
          out += "*";
          break;
        // Braces mark a namespace, so p:* renders as "{urn:p}*" and stays distinct from the plain
        // "*" that matches any name.
        case NameTest::Kind::AnyInNamespace:
          out.append("{").append(table.view(s.test.namespace_id)).append("}*");
          break;
        // Writes the namespace and falls through for the local name. A name in no namespace enters
        // at the next case and so shows no braces, which is what makes a wrongly applied namespace
        // visible.
        case NameTest::Kind::InNamespace:
          out.append("{").append(table.view(s.test.namespace_id)).append("}");
          [[fallthrough]];
        case NameTest::Kind::NoNamespace:
          out += table.view(s.test.local);
          break;
      }
      out += ")";
    }
  }
  return out;
}

struct Case {
  // Positions in the expected errors count bytes from 0. In the last case the first letter takes
  // two bytes in UTF-8, so the slash after it is at position 2, not 1.
  const char* name;
  const char* text;
  // Chooses compile_field over compile_selector. The choice decides whether attribute steps are
  // allowed: "@id" compiles as a field, while "@a" is refused as a selector.
  bool field;
  const char* expected;  // rendering, or the error display
};

class IdentityXPathCases : public ::testing::TestWithParam<Case> {};

TEST_P(IdentityXPathCases, CompileOrRefuse) {
  const Case& c = GetParam();
  // A new table and new bindings for each case keep names interned by one case out of the next.
  Fixture f;
  auto r = c.field ? compile_field(c.text, f.bindings, f.table, {}, XsdVersion::V1_0)
                   : compile_selector(c.text, f.bindings, f.table, {}, XsdVersion::V1_0);
  // Success and failure share one comparison, so a case that compiles when it should be refused
  // fails with its rendering in the message, and the other way round.
  EXPECT_EQ(r ? render(*r, f.table) : to_string(r.error()), c.expected);
}

// Shared by "/a" and "//a", which are both refused at their first character. The same wording at
// position 3 belongs to ".///a", where the third slash starts the refused part.
constexpr const char* kAbsolute =
    "identity XPath parse error at position 0: absolute paths are not allowed in "
    "identity-constraint XPath";

// Errors found at the end of the input carry the text's length as position: 2 for "a|" and 7 for
// "child::". A trailing slash is reported at the slash itself, so "a/" gives 1. An attribute step
// that is not last is reported where its path ends, which is 4 for both "@a/b" and "@a/b|c". The
// case "/a(" shows that lexical errors come before grammar errors: the bracket at 2 is reported,
// not the absolute path at 0.
INSTANTIATE_TEST_SUITE_P(
    IdentityXPath, IdentityXPathCases,
    ::testing::Values(
        Case{"self", ".", false, "S"},
        Case{"self_spaced", " . ", false, "S"},
        Case{"self_or_child", ".|a", false, "S|C(a)"},
        Case{"child_axis", "child::a", false, "C(a)"},
        Case{"dot_slash", "./a/b", false, "S,C(a),C(b)"},
        Case{"descendant", ".//a/b", false, "//C(a),C(b)"},
        Case{"inner_dot", "a/./b", false, "C(a),S,C(b)"},
        Case{"attribute_field", "@id", true, "A(id)"},
        Case{"attribute_axis", "attribute::id", true, "A(id)"},
        Case{"prefixed_star_then_attribute", "./p:*/@y", true, "S,C({urn:p}*),A(y)"},
        Case{"prefixed_name", "p:a", false, "C({urn:p}a)"},
        Case{"xml_prefix_needs_no_binding", "@xml:lang", true,
             "A({http://www.w3.org/XML/1998/namespace}lang)"},
        Case{"names_with_dot_and_hyphen", "a.b|a-b", false, "C(a.b)|C(a-b)"},
        Case{"empty_selector", "", false,
             "identity XPath parse error at position 0: empty selector expression"},
        Case{"blank_field", "  ", true,
             "identity XPath parse error at position 0: empty field expression"},
        Case{"triple_slash", ".///a", false,
             "identity XPath parse error at position 3: absolute paths are not allowed in "
             "identity-constraint XPath"},
        Case{"absolute", "/a", false, kAbsolute}, Case{"absolute_descendant", "//a", false, kAbsolute},
        Case{"inner_double_slash", "a//b", false,
             "identity XPath parse error at position 1: unexpected token Some(DoubleSlash) "
             "after expression"},
        Case{"trailing_slash", "a/", false,
             "identity XPath parse error at position 1: trailing `/` in path"},
        Case{"dot_trailing_slash", "./", false,
             "identity XPath parse error at position 1: trailing `/` in path"},
        Case{"dangling_pipe", "a|", false,
             "identity XPath parse error at position 2: unexpected end of expression"},
        Case{"two_names", "a b", false,
             "identity XPath parse error at position 2: unexpected token Some(NCName(\"b\")) "
             "after expression"},
        Case{"dot_name", ".x", false,
             "identity XPath parse error at position 0: unexpected token Some(NCName(\"x\")) "
             "after `.`"},
        Case{"attribute_in_selector", "@a", false,
             "identity XPath restriction at position 0: attribute axis is not allowed in "
             "selector expressions"},
        Case{"attribute_axis_in_selector", "attribute::a", false,
             "identity XPath restriction at position 0: attribute axis is not allowed in "
             "selector expressions"},
        Case{"attribute_not_last", "@a/b", true,
             "identity XPath restriction at position 4: attribute step must be the last step "
             "in a path"},
        Case{"attribute_not_last_then_pipe", "@a/b|c", true,
             "identity XPath restriction at position 4: attribute step must be the last step "
             "in a path"},
        Case{"space_before_colon", "p :a", false,
             "identity XPath parse error at position 1: whitespace is not allowed between "
             "namespace prefix and `:`"},
        Case{"space_after_colon", "p: a", false,
             "identity XPath parse error at position 2: whitespace is not allowed between `:` "
             "and local name"},
        Case{"space_before_star", "p: *", false,
             "identity XPath parse error at position 2: whitespace is not allowed between `:` "
             "and `*`"},
        Case{"colon_at_end", "p:", false,
             "identity XPath parse error at position 2: expected name or `*` after `:`"},
        Case{"colon_then_slash", "p:/a", false,
             "identity XPath parse error at position 2: expected name or `*` after `:`"},
        Case{"unbound_prefix", "q:a", false,
             "identity XPath error at position 0: unbound prefix `q`"},
        Case{"predicate", "a[1]", false,
             "identity XPath lex error at position 1: predicates `[...]` are not allowed in "
             "identity-constraint XPath"},
        Case{"parent_axis", "a/..", false,
             "identity XPath lex error at position 2: parent axis `..` is not allowed in "
             "identity-constraint XPath"},
        Case{"function_call", "f()", false,
             "identity XPath lex error at position 1: function calls are not allowed in "
             "identity-constraint XPath"},
        Case{"lex_error_wins", "/a(", false,
             "identity XPath lex error at position 2: function calls are not allowed in "
             "identity-constraint XPath"},
        Case{"dollar", "a$", false, "identity XPath lex error at position 1: unexpected character `$`"},
        Case{"digit_first", "1a", false,
             "identity XPath lex error at position 0: unexpected character `1`"},
        Case{"other_axis", "descendant::a", false,
             "identity XPath parse error at position 0: unsupported axis `descendant` in "
             "identity-constraint XPath (only `child` and `attribute` are allowed)"},
        Case{"axis_without_test", "child::", false,
             "identity XPath parse error at position 7: expected name or `*`, found None"},
        Case{"step_starting_with_pipe", "a/|", false,
             "identity XPath parse error at position 2: unexpected token `Pipe` at start of "
             "step"},
        Case{"axis_then_slash", "child::/a", false,
             "identity XPath parse error at position 7: expected name or `*`, found "
             "Some(Slash)"},
        Case{"byte_positions", "\xC3\xA9/", false,
             "identity XPath parse error at position 2: trailing `/` in path"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdentityXPath, DefaultNamespaceOnlyUnderXsd11) {
  Fixture f;
  // Set for every row, yet it reaches the result only through "##defaultNamespace". The row
  // without any defaults still expects a plain C(a), so the default binding of the document alone
  // does not apply to paths.
  f.bindings.default_namespace = f.id("urn:default");
  const NameId tns = f.id("urn:tns");
  // The own value wins over the inherited one: "##local" together with an inherited urn:x gives no
  // namespace. The attribute b stays without a namespace in every row, because the default
  // concerns element names.
  struct Row {
    const char* own;
    const char* inherited;
    const char* expected;
  };
  const Row rows[] = {
      {"##targetNamespace", nullptr, "C({urn:tns}a),A(b)"},
      {"##defaultNamespace", nullptr, "C({urn:default}a),A(b)"},
      {"##local", "urn:x", "C(a),A(b)"},
      {nullptr, "urn:x", "C({urn:x}a),A(b)"},
      {nullptr, nullptr, "C(a),A(b)"},
  };
  for (const Row& r : rows) {
    XPathDefaults d;
    // Null stands for an absent value and must not be assigned, since text cannot be built from a
    // null pointer.
    if (r.own) d.own = r.own;
    if (r.inherited) d.inherited = r.inherited;
    d.target_namespace = tns;
    auto p = compile_field("a/@b", f.bindings, f.table, d, XsdVersion::V1_1);
    // Stops the test here on failure, as the next line dereferences the result.
    ASSERT_TRUE(p);
    EXPECT_EQ(render(*p, f.table), r.expected) << (r.own ? r.own : "-");
    // The same defaults are passed again, so the plain result shows that version 1.0 ignores them.
    auto v10 = compile_field("a/@b", f.bindings, f.table, d, XsdVersion::V1_0);
    EXPECT_EQ(render(*v10, f.table), "C(a),A(b)");
  }
  // Here the target namespace is left unset, and "##targetNamespace" then means no namespace.
  XPathDefaults none_target;
  none_target.own = "##targetNamespace";
  auto p = compile_selector("a", f.bindings, f.table, none_target, XsdVersion::V1_1);
  EXPECT_EQ(render(*p, f.table), "C(a)");
}

}  // namespace
}  // namespace corvel
