// The schema check's outcome as findings: instance paths in prefixed form, the German
// rewording of the common constraints, repeats below undeclared elements, the listing limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fakturo/schema_check/xsd_check.hpp"

namespace fakturo {
namespace {

// These constants are the namespace part of a path step, written as Q{namespace}; a test puts the
// local name and position behind it. The prefix a namespace turns into is seen in the expected
// paths: kCac gives "cac:", while kInv and kDsig give none.
const std::string kInv = "Q{urn:oasis:names:specification:ubl:schema:xsd:Invoice-2}";
const std::string kCac =
    "Q{urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2}";
const std::string kCbc = "Q{urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2}";
const std::string kExt =
    "Q{urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2}";
const std::string kRsm = "Q{urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100}";
const std::string kRam =
    "Q{urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100}";
const std::string kQdt = "Q{urn:un:unece:uncefact:data:standard:QualifiedDataType:100}";
const std::string kUdt = "Q{urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100}";
const std::string kDsig = "Q{http://www.w3.org/2000/09/xmldsig#}";

// Steps in the Q{} form lose the position [1] and an empty [], but keep higher ones such as [2]. A
// step without Q{} is passed on as it stands, so "/Plain[3]/Bare" comes back unchanged. Empty
// steps vanish, which turns "//" into an empty path.
TEST(PrefixedInstancePath, Steps) {
  struct Case {
    const char* name;
    std::string path;
    const char* expected;
  };
  const Case cases[] = {
      {"ubl_line", "/" + kInv + "Invoice[1]/" + kCac + "InvoiceLine[2]/" + kCbc + "ID[1]",
       "/Invoice/cac:InvoiceLine[2]/cbc:ID"},
      {"attribute", "/" + kInv + "Invoice[1]/" + kCbc + "PayableAmount[1]/@Q{}currencyID",
       "/Invoice/cbc:PayableAmount/@currencyID"},
      {"extension", "/" + kInv + "Invoice[1]/" + kExt + "UBLExtensions[1]",
       "/Invoice/ext:UBLExtensions"},
      {"cii",
       "/" + kRsm + "CrossIndustryInvoice[1]/" + kRam + "X[3]/" + kUdt + "Y[1]/" + kQdt + "Z[12]",
       "/rsm:CrossIndustryInvoice/ram:X[3]/udt:Y/qdt:Z[12]"},
      {"no_namespace", "/Q{}Local[1]/Q{}Other[2]", "/Local/Other[2]"},
      {"plain_step", "/Plain[3]/Bare", "/Plain[3]/Bare"},
      {"empty_position", "/Q{}A[]", "/A"},
      // A namespace with "/" in it stays one step.
      {"namespace_with_slashes", "/" + kDsig + "Signature[1]/" + kDsig + "SignedInfo[2]",
       "/Signature/SignedInfo[2]"},
      {"empty", "", ""},
      {"only_slashes", "//", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(prefixed_instance_path(c.path), c.expected) << c.name;
}

// The code in square brackets becomes the rule, and a text without one gets the rule "XSD". The
// message is then either a German sentence around the name in apostrophes, a German lead before
// the original text, or the original text alone when the code has no rewording.
TEST(RewordSchemaViolation, ByCode) {
  struct Case {
    const char* name;
    const char* text;
    const char* rule;
    const char* message;
  };
  // Two rows share the code cvc-complex-type.2.4 and get different messages, so the wording after
  // the code decides as well. The rows with a missing apostrophe show the fallback: with one, the
  // rest of the text counts as the name, and with none the name is empty.
  const Case cases[] = {
      {"undeclared", "[cvc-elt.1] Element 'Foo' is not declared at a:1:2 (/Invoice/Foo)",
       "cvc-elt.1", "Element „Foo“ ist im Schema nicht deklariert."},
      {"missing_attribute",
       "[cvc-complex-type.4] Attribute 'currencyID' must appear on element 'Amount'",
       "cvc-complex-type.4",
       "Pflichtattribut fehlt: Attribute 'currencyID' must appear on element 'Amount'"},
      {"not_allowed", "[cvc-complex-type.2.4] Element 'Note' is not allowed here (/Invoice/Note)",
       "cvc-complex-type.2.4",
       "Element „Note“ ist an dieser Stelle nicht erlaubt – falsche Reihenfolge, falscher "
       "Namensraum oder ein im Schema unbekanntes Element."},
      {"incomplete", "[cvc-complex-type.2.4] Content of 'Party' is incomplete, expected 'Name'",
       "cvc-complex-type.2.4",
       "Ein Pflichtelement fehlt oder der Inhalt ist unvollständig: Content of 'Party' is "
       "incomplete, expected 'Name'"},
      {"attribute_not_allowed", "[cvc-complex-type.3.2.2] Attribute 'x' is not allowed",
       "cvc-complex-type.3.2.2", "Attribut „x“ ist hier nicht erlaubt."},
      {"datatype", "[cvc-datatype-valid.1.2.1] 'abc' is not a valid decimal",
       "cvc-datatype-valid.1.2.1",
       "Ungültiger Wert für den Datentyp: 'abc' is not a valid decimal"},
      {"type", "[cvc-type.3.1.3] bad value", "cvc-type.3.1.3",
       "Ungültiger Wert für den Datentyp: bad value"},
      {"simple_type", "[cvc-simple-type] bad", "cvc-simple-type",
       "Ungültiger Wert für den Datentyp: bad"},
      {"enumeration", "[cvc-enumeration-valid] 'XX' not in list", "cvc-enumeration-valid",
       "Wert ist nicht in der zulässigen Werteliste: 'XX' not in list"},
      {"pattern", "[cvc-pattern-valid] 'a' does not match", "cvc-pattern-valid",
       "Wert entspricht nicht dem vorgeschriebenen Format: 'a' does not match"},
      {"unlisted_code", "[cvc-id.1] IDREF 'x' does not match any ID in the document", "cvc-id.1",
       "IDREF 'x' does not match any ID in the document"},
      {"no_code", "Die XML ist nicht wohlgeformt: at byte 3", "XSD",
       "Die XML ist nicht wohlgeformt: at byte 3"},
      // The source location stays; only the instance path at the end goes.
      {"location_kept", "[cvc-x] m at d:1:2 (/a/b)", "cvc-x", "m at d:1:2"},
      {"path_not_at_end", "[cvc-x] m (/a) more", "cvc-x", "m (/a) more"},
      {"one_apostrophe", "[cvc-elt.1] Element 'Foo is odd", "cvc-elt.1",
       "Element „Foo is odd“ ist im Schema nicht deklariert."},
      {"no_apostrophe", "[cvc-elt.1] Element", "cvc-elt.1",
       "Element „“ ist im Schema nicht deklariert."},
  };
  for (const Case& c : cases) {
    // The violation is passed without a location, so rule and message must come from the text
    // alone.
    const ReworkedViolation r = reword_schema_violation({c.text, std::nullopt});
    EXPECT_EQ(r.rule, c.rule) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
  }
}

// Picks the alternative of the check's outcome that lists violations; an empty list means the
// document is valid. The other alternative, a plain text, says that the check could not be made.
SchemaCheck violations(std::vector<SchemaViolation> list) {
  return SchemaCheck{"UBL 2.1 Invoice", std::move(list)};
}

TEST(AddSchemaFindings, OutcomesOfTheCheck) {
  OfficialResult none;
  // No check at all leaves the result untouched, which differs from a check that failed and from
  // one that found nothing.
  add_schema_findings(std::nullopt, none);
  EXPECT_FALSE(none.xsd);
  EXPECT_TRUE(none.findings.empty());

  OfficialResult error;
  add_schema_findings(SchemaCheck{"UBL 2.1 Invoice", std::string("kaputt")}, error);
  // A check that could not be made names no schema and counts no violation, yet it still yields
  // one finding of severity error, so it can't be mistaken for a valid document.
  EXPECT_FALSE(error.xsd);
  EXPECT_EQ(error.xsd_errors, 0u);
  ASSERT_EQ(error.findings.size(), 1u);
  EXPECT_EQ(error.findings[0].severity, Severity::error);
  EXPECT_EQ(error.findings[0].rule, "XSD");
  EXPECT_EQ(error.findings[0].layer, Layer::schema);
  EXPECT_EQ(error.findings[0].message, "Schemaprüfung nicht möglich: kaputt");
  EXPECT_FALSE(error.findings[0].hint);

  OfficialResult valid;
  add_schema_findings(violations({}), valid);
  // The schema's name is set even without violations; together with a count of 0 it tells "checked
  // and valid" from "not checked".
  EXPECT_EQ(valid.xsd, "UBL 2.1 Invoice");
  EXPECT_EQ(valid.xsd_errors, 0u);
  EXPECT_TRUE(valid.findings.empty());

  OfficialResult one;
  add_schema_findings(violations({{"[cvc-pattern-valid] 'a' x", "/cbc:ID"}}), one);
  ASSERT_EQ(one.findings.size(), 1u);
  EXPECT_EQ(one.findings[0].rule, "cvc-pattern-valid");
  EXPECT_EQ(one.findings[0].layer, Layer::schema);
  // The location goes into the hint behind "Fundstelle: ", not into the message.
  EXPECT_EQ(one.findings[0].hint, "Fundstelle: /cbc:ID");
  EXPECT_FALSE(one.findings[0].bt);
}

// The 60 locations are siblings, X[1] to X[60], so none is dropped as a repeat. The first 50
// become findings and one summary line follows, 51 in all, with 60 - 50 = 10 in its text.
// xsd_errors still counts all 60.
TEST(AddSchemaFindings, FiftyListedThenASummary) {
  std::vector<SchemaViolation> list;
  for (int i = 1; i <= 60; ++i) {
    list.push_back(
        {"[cvc-elt.1] Element 'X' is not declared", "/Invoice/X[" + std::to_string(i) + "]"});
  }
  OfficialResult r;
  add_schema_findings(violations(list), r);
  EXPECT_EQ(r.xsd_errors, 60u);
  ASSERT_EQ(r.findings.size(), 51u);
  // Index 49 is the last finding listed singly, and index 50 is the summary.
  EXPECT_EQ(r.findings[49].hint, "Fundstelle: /Invoice/X[50]");
  EXPECT_EQ(r.findings[50].rule, "XSD");
  EXPECT_EQ(r.findings[50].message, "Weitere 10 Schemaverstöße nicht einzeln aufgeführt.");
  EXPECT_FALSE(r.findings[50].hint);
}

// An undeclared element (cvc-elt.1) is dropped when its location equals, or lies below, one
// already counted. A violation with another code is kept in either place, but its location is
// recorded as well and can silence later cvc-elt.1 entries.
TEST(AddSchemaFindings, RepeatsBelowAnUndeclaredElement) {
  struct Case {
    const char* name;
    std::vector<SchemaViolation> list;
    std::vector<std::size_t> kept;  // indexes into the list
  };
  const std::string elt = "[cvc-elt.1] Element 'X' is not declared";
  const std::string other = "[cvc-datatype-valid] bad";
  // Below means whole path steps, not a common beginning of the text: "/cac:It" does not cover
  // "/cac:Item", and "/cac:InvoiceLine" does not cover "/cac:InvoiceLine[2]". An entry without a
  // location is neither dropped nor a reason to drop others.
  const Case cases[] = {
      {"children_dropped_other_codes_kept",
       {{elt, "/cac:X"},
        {elt, "/cac:X/cbc:Y"},
        {other, "/cac:X/cbc:Y"},
        {elt, "/cac:X/cbc:Y/cbc:Z"}},
       {0, 2}},
      {"same_location_again", {{elt, "/cac:X"}, {elt, "/cac:X"}}, {0}},
      {"step_by_step", {{elt, "/cac:It"}, {elt, "/cac:Item"}}, {0, 1}},
      {"second_line_kept",
       {{elt, "/cac:InvoiceLine/cbc:Z"}, {elt, "/cac:InvoiceLine[2]/cbc:Z"}},
       {0, 1}},
      {"earlier_other_code_records", {{other, "/cac:X"}, {elt, "/cac:X/cbc:Y"}}, {0}},
      {"without_location_suppresses_nothing",
       {{elt, std::nullopt}, {elt, "/cac:X"}, {elt, std::nullopt}},
       {0, 1, 2}},
      {"other_code_below_kept", {{elt, "/cac:X"}, {other, "/cac:X/cbc:Y"}}, {0, 1}},
  };
  for (const Case& c : cases) {
    OfficialResult r;
    add_schema_findings(violations(c.list), r);
    // Dropped repeats are left out of the total too, unlike violations past the listing limit,
    // which still count.
    EXPECT_EQ(r.xsd_errors, c.kept.size()) << c.name;
    ASSERT_EQ(r.findings.size(), c.kept.size()) << c.name;
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      // kept[i] is the place in the input of the i-th finding, so this also checks that the order
      // is preserved.
      const std::optional<std::string>& loc = c.list[c.kept[i]].location;
      EXPECT_EQ(r.findings[i].hint, loc ? std::optional("Fundstelle: " + *loc) : std::nullopt)
          << c.name << " " << i;
      EXPECT_EQ(r.findings[i].rule, reword_schema_violation(c.list[c.kept[i]]).rule) << c.name;
    }
  }
}

// --- counting from path nodes ---

using corvel::InstancePathNode;
using corvel::PathNodeStep;
using Node = std::shared_ptr<const InstancePathNode>;

// The bare namespace names, for building path nodes; the constants at the top of the file carry
// the Q{} wrapping needed in path texts.
const std::string kInvNs = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
const std::string kCbcNs = "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2";
const std::string kCacNs =
    "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2";

// Makes one step and links it to its parent; a null parent makes it the root with depth 1, so
// Invoice, X and Y below each other have depths 1, 2 and 3. The node is filled while still mutable
// and handed out as const.
Node path_node(const Node& parent, PathNodeStep::Kind kind, std::optional<std::string> ns,
               std::string local, std::uint64_t position = 1) {
  auto n = std::make_shared<InstancePathNode>();
  n->step.kind = kind;
  n->step.local = std::make_shared<const std::string>(std::move(local));
  // An absent namespace leaves the pointer null, whereas an empty string gives a pointer to an
  // empty name. The random test uses both.
  if (ns) n->step.namespace_name = std::make_shared<const std::string>(std::move(*ns));
  n->step.position = position;
  n->parent = parent;
  n->depth = parent ? parent->depth + 1 : 1;
  return n;
}
Node element(const Node& parent, std::optional<std::string> ns, std::string local,
             std::uint64_t position = 1) {
  return path_node(parent, PathNodeStep::Kind::Element, std::move(ns), std::move(local), position);
}
// Takes no position, so an attribute's step keeps the default of 1.
Node attribute(const Node& parent, std::optional<std::string> ns, std::string local) {
  return path_node(parent, PathNodeStep::Kind::Attribute, std::move(ns), std::move(local));
}

// One violation as a counter sees it. code is a view, so the text behind it must outlive the
// sequence; the tests use literals or strings that live as long as the test. A null node stands
// for a violation without a location.
struct Said {
  std::string_view code;
  Node node;
};

// The decisions of both counters, the one on location texts as the reference.
std::vector<bool> decisions(const std::vector<Said>& sequence, std::vector<bool>* reference) {
  // Both counters start empty on each call and see the same violations in the same order, which
  // matters because an answer depends on what was counted before.
  ViolationCounter by_text;
  PathViolationCounter by_node;
  std::vector<bool> out;
  for (const Said& s : sequence) {
    std::optional<std::string> location;
    // Builds the text from the very node the other counter gets; without a node the location stays
    // empty.
    if (s.node) location = prefixed_instance_path(corvel::instance_path(*s.node));
    // Appends without clearing, so the caller has to pass an empty vector.
    reference->push_back(by_text.counts(s.code, location));
    out.push_back(by_node.counts(s.code, s.node));
  }
  return out;
}

// The counter on path nodes decides as the counter on location texts, also where different
// nodes have one location text (namespaces without a usual prefix, an absent namespace, a local
// name that looks prefixed), where a namespace holds "}" or "/", and for nodes met again later.
TEST(PathViolationCounter, DecidesAsTheLocationTexts) {
  const std::string elt = "cvc-elt.1";
  const std::string other = "cvc-complex-type.2.4";
  const Node inv = element(nullptr, kInvNs, "Invoice");
  const Node x = element(inv, kCacNs, "X");
  const Node x_y = element(x, kCbcNs, "Y");
  const Node x_y_z = element(x_y, std::nullopt, "Z", 3);
  // The next three differ in namespace, but none of these has a usual prefix, so they share the
  // location /Invoice/U. The node cbc_u is written /Invoice/cbc:U, and so is looks_prefixed, whose
  // local name brings the colon itself.
  const Node u1 = element(inv, "urn:u1", "U");
  const Node u2 = element(inv, "urn:u2", "U");
  const Node u0 = element(inv, std::nullopt, "U");
  const Node cbc_u = element(inv, kCbcNs, "U");
  const Node looks_prefixed = element(inv, std::nullopt, "cbc:U");
  // This namespace contains "}" and what looks like a step of its own. A counter that splits the
  // path text at these characters could take it for something below cac:X.
  const Node weird = element(inv, "x}/cac:X/", "W");
  const Node weird_below = element(weird, kCbcNs, "V", 2);
  // 4294967296 is 2 to the power of 32, and near below is one less. Cut to 32 bits the first would
  // become 0, so the position has to be kept in full width.
  const Node far = element(inv, std::nullopt, "P", 4'294'967'296);
  const Node far_below = element(far, std::nullopt, "Q");
  const Node near = element(inv, std::nullopt, "P", 4'294'967'295);
  const Node near_below = element(near, std::nullopt, "Q");
  // An attribute and an element of the same name differ in their location by the "@", while attr
  // and attr_ns share one, as urn:u1 has no usual prefix.
  const Node attr = attribute(x, std::nullopt, "a");
  const Node attr_ns = attribute(x, "urn:u1", "a");
  const Node elem_a = element(x, std::nullopt, "a");
  struct Case {
    const char* name;
    std::vector<Said> sequence;
    std::vector<bool> counted;
  };
  // To trace the first row: X is counted under another code, so the undeclared Y and Z below it
  // are not, but a different code at Y is counted again. In above_is_not_below, counting Y leaves
  // its parent X free to be counted. The last row uses newly made nodes, so equal paths must be
  // recognised by their content and not by the node's address.
  const Case cases[] = {
      {"below_a_counted_location",
       {{other, x}, {elt, x_y}, {elt, x_y_z}, {other, x_y}},
       {true, false, false, true}},
      {"at_a_counted_location", {{elt, x}, {elt, x}, {other, x}}, {true, false, true}},
      {"above_is_not_below", {{other, x_y}, {elt, x}, {elt, x_y_z}}, {true, true, false}},
      {"without_node", {{elt, nullptr}, {elt, x}, {elt, nullptr}}, {true, true, true}},
      {"namespaces_without_prefix_share_a_location",
       {{other, u1}, {elt, u2}, {elt, u0}, {elt, cbc_u}},
       {true, false, false, true}},
      {"a_local_name_that_looks_prefixed", {{other, cbc_u}, {elt, looks_prefixed}}, {true, false}},
      {"and_the_other_way",
       {{other, looks_prefixed}, {elt, cbc_u}, {elt, u0}},
       {true, false, true}},
      {"a_namespace_with_brace_and_slashes",
       {{other, weird}, {elt, weird_below}, {elt, x}, {elt, inv}, {elt, weird}},
       {true, false, true, true, false}},
      {"a_strange_path_below_a_plain_one", {{other, inv}, {elt, weird_below}}, {true, false}},
      {"positions_past_32_bits",
       {{other, far}, {elt, far_below}, {elt, near_below}, {elt, near}, {elt, near_below}},
       {true, false, true, true, false}},
      {"attributes_and_elements_of_one_name",
       {{other, attr}, {elt, elem_a}, {elt, attr_ns}, {elt, attr}},
       {true, true, false, false}},
      {"a_path_met_again_after_others",
       {{other, x_y}, {other, u1}, {elt, x_y_z}, {other, weird}, {elt, x_y_z}},
       {true, true, false, true, false}},
      {"another_node_of_the_same_path",
       {{other, element(x, kCbcNs, "Y")}, {elt, element(element(x, kCbcNs, "Y"), kCbcNs, "Z")}},
       {true, false}},
  };
  for (const Case& c : cases) {
    std::vector<bool> reference;
    // The second argument is bound by reference and read only in the comparison, after decisions()
    // has filled it, so the order in which the arguments are evaluated does no harm.
    EXPECT_EQ(decisions(c.sequence, &reference), reference) << c.name;
    // Ties the reference itself to values written by hand; without it both counters could be wrong
    // in the same way.
    EXPECT_EQ(reference, c.counted) << c.name;
  }
}

// The same over long random sequences on a small alphabet, so that locations meet often.
TEST(PathViolationCounter, DecidesAsTheLocationTextsOnRandomPaths) {
  // Chosen so that different nodes often share a location text: an absent and an empty namespace,
  // two without a usual prefix, one holding "}/", and the local name "cbc:a" that imitates a
  // prefixed one.
  const std::vector<std::optional<std::string>> spaces = {
      std::nullopt,          std::string(),      kCbcNs, kCacNs, std::string("urn:u1"),
      std::string("urn:u2"), std::string("a}/b")};
  const std::vector<std::string> locals = {"a", "b", "cbc:a"};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    // Returns a number from 0 to n - 1; n must not be 0.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const Node root = element(nullptr, kInvNs, "Invoice");
    std::vector<Node> known = {root};
    std::vector<Said> sequence;
    for (int i = 0; i < 20'000; ++i) {
      Node at = known[pick(known.size())];
      // In two of three rounds a new step is added below the chosen node, as long as its depth is
      // under 6. Otherwise the known node itself is used again, which produces repeats of the same
      // location.
      if (at->depth < 6 && pick(3) != 0) {
        // About one new step in eight is an attribute, and pick(2) keeps "cbc:a" out of the
        // attribute names.
        at = pick(8) == 0 ? attribute(at, spaces[pick(spaces.size())], locals[pick(2)])
                          : element(at, spaces[pick(spaces.size())], locals[pick(locals.size())],
                                    1 + pick(3));
        // Attributes are not added, since nothing can lie below them.
        if (at->step.kind == PathNodeStep::Kind::Element) known.push_back(at);
      }
      sequence.push_back({pick(2) == 0 ? "cvc-elt.1" : "cvc-type.3.1.1", at});
    }
    std::vector<bool> reference;
    const std::vector<bool> got = decisions(sequence, &reference);
    ASSERT_EQ(got.size(), reference.size());
    std::size_t first_difference = 0;
    // Runs to the first place where the counters disagree, or to the end. Comparing that index
    // with the size reports one position instead of printing two lists of 20000 decisions.
    while (first_difference < got.size() && got[first_difference] == reference[first_difference])
      ++first_difference;
    EXPECT_EQ(first_difference, got.size()) << "seed " << seed;
    // Makes sure the agreement means something: if hardly any violation were dropped, two counters
    // that accept everything would pass as well.
    EXPECT_GT(std::count(reference.begin(), reference.end(), false), 1000) << "seed " << seed;
  }
}

}  // namespace
}  // namespace fakturo
