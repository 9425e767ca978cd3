// The validator record: call order, fatal diagnostics, the end of validation, diagnostics
// with their instance paths, the document driver and sibling positions.
#include <gtest/gtest.h>

#include "validation_cases.hpp"

namespace corvel::testing {
namespace {

// Runs the instance validator in two ways and compares the exact diagnostics it gives. Some tests
// play the reader themselves through `Direct`, calling the validator event by event to see which
// calls each state accepts. The others feed instance text to `drive_validation`, mostly with a new
// validator for each run, and collect the findings in capped lists or in a sink. Displays are
// compared whole and in order, so a change of wording, path or sequence shows up here. A run over
// text is driven first and closed with `end_validation` afterwards; the table rows and `positions`
// go through the shared helpers.
const char* kString = "<xs:element name='r' type='xs:string'/>";

// A validator for one test to call by hand. It writes into the lists beside it and points at the
// schema's models, so `v` is declared last: it is built after them and destroyed before them.
struct Direct {
  BuiltSchema schema = build_schema({xsd(kString)});
  std::vector<ValidationDiagnostic> diagnostics;
  std::vector<ValidationWarning> warnings;
  std::unique_ptr<InstanceValidator> v;
  // With the default root nothing is stipulated about the document element. A test passes its own
  // `ValidationRoot` to start from a particular declaration.
  explicit Direct(ValidationRoot root = {}) {
    EXPECT_TRUE(schema.error.empty()) << schema.error;
    v = std::make_unique<InstanceValidator>(invoice_parse_limits(), *schema.set, &schema.models,
                                            diagnostics, warnings, kOfficialOptions, root);
  }
  // Interns in the schema set's own name table, so that an id made here equals the id of the same
  // name in the declarations. An id from another table would not be comparable.
  NameId name(std::string_view s) { return intern(schema.set->name_table, s); }
  // Starts an element in no namespace and leaves the optional arguments empty. The caller still
  // has to call `end_of_attributes` before any content.
  void start(std::string_view local) {
    v->start_element(name(local), std::nullopt, std::nullopt, std::nullopt, {});
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& d : diagnostics) out.push_back(to_string(d));
    return out;
  }
};

// A call that the current state does not allow adds a diagnostic and changes nothing else. An
// attribute that is merely invalid is different: 'x' is reported, yet the state still moves on to
// Attribute.
TEST(ValidatorCore, RefusedCallLeavesTheState) {
  Direct d;
  d.start("r");
  d.v->validate_attribute(QName{std::nullopt, d.name("x")}, "1");
  ASSERT_EQ(d.v->state(), ValidatorState::Attribute);
  d.v->validate_text("t");
  EXPECT_EQ(d.v->state(), ValidatorState::Attribute);
  // The refused start must not push 'c'. The first `end_element` below then closes 'r' and the
  // second finds an empty stack; had 'c' been pushed, the second call would close 'r' and the last
  // expected diagnostic would be absent.
  d.v->start_element(d.name("c"), std::nullopt, std::nullopt, std::nullopt, {});
  d.v->end_of_attributes();
  d.v->end_element();
  d.v->end_element();  // the root is already closed
  EXPECT_EQ(d.texts(),
            (std::vector<std::string>{
                "[cvc-complex-type.3.2.1] Attribute 'x' is not allowed on a simple-typed element "
                "(/r)",
                "[cvc-complex-type] Text content not allowed in current state Attribute (/r)",
                "[cvc-complex-type] Element start not allowed in current state Attribute (/r)",
                "[cvc-complex-type] End element called but validation stack is empty"}));
  EXPECT_EQ(d.v->state(), ValidatorState::EndElement);
  // Findings do not make the end of validation fail. Four diagnostics stand here and the call
  // still succeeds, because the state is right and no element is open.
  EXPECT_TRUE(d.v->end_validation());
}

// After a fatal diagnostic later calls are ignored without a finding of their own: five calls
// follow the constructor and one diagnostic stands, although 'c' and its text would be wrong under
// a string type.
TEST(ValidatorCore, FatalDiagnosticStopsEverything) {
  ValidationRoot root;
  root.kind = ValidationRoot::Kind::Element;  // the null key names no declaration
  Direct d(root);
  d.start("r");
  d.v->end_of_attributes();
  d.start("c");
  d.v->validate_text("x");
  d.v->end_element();
  ASSERT_EQ(d.diagnostics.size(), 1u);
  EXPECT_EQ(d.texts()[0],
            "[validation-root-unknown] The element declaration stipulated for the validation root "
            "is not part of this run's schema set");
  // The fatal diagnostic comes back as the error of `end_validation`, its display behind a prefix.
  // The state becomes Finish even though the call fails.
  auto end = d.v->end_validation();
  ASSERT_FALSE(end);
  EXPECT_EQ(to_string(end.error()),
            "end_validation failed: [validation-root-unknown] The element declaration stipulated "
            "for the validation root is not part of this run's schema set");
  EXPECT_EQ(d.v->state(), ValidatorState::Finish);
}

TEST(ValidatorCore, EndValidationChecksStateAndOpenElements) {
  {
    // A validator that has seen no element may be ended at once; an empty run is no error at this
    // level.
    Direct fresh;
    EXPECT_TRUE(fresh.v->end_validation());
    EXPECT_EQ(fresh.v->state(), ValidatorState::Finish);
  }
  {
    Direct text;
    text.start("r");
    text.v->end_of_attributes();
    text.v->validate_text("x");
    // Text is a state in which an element is certainly still open, so the call is refused for the
    // state and not for the count of open elements.
    auto end = text.v->end_validation();
    ASSERT_FALSE(end);
    EXPECT_EQ(to_string(end.error()),
              "end_validation failed: [cvc-complex-type] end_validation called in invalid state "
              "Text");
    // The failure is only returned. It is not added to the list, so a caller that looks at the
    // diagnostics alone would miss it.
    EXPECT_TRUE(text.diagnostics.empty());
  }
  {
    Direct open;
    // None of these names is declared as a root, but an invalid element is still opened and
    // counted. Three starts and one end leave 2 unclosed elements.
    for (const char* n : {"a", "b", "c"}) {
      open.start(n);
      open.v->end_of_attributes();
    }
    // Closing 'c' brings the validator to a state in which ending is allowed, so the check that
    // fails is the one for open elements.
    open.v->end_element();
    auto end = open.v->end_validation();
    ASSERT_FALSE(end);
    EXPECT_EQ(
        to_string(end.error()),
        "end_validation failed: [cvc-complex-type] Validation ended with 2 unclosed elements");
  }
}

// A diagnostic holds its place twice: as a node that gives the exact path with namespaces,
// positions and the attribute, and as a shorter display text with names alone. The bad value sits
// in the second InvoiceLine, so the position [2] shows in the first form only.
TEST(ValidatorCore, InstancePathsOfDiagnostics) {
  BuiltSchema s = build_schema({xsd(R"(
    <xs:element name='Invoice'><xs:complexType><xs:sequence>
      <xs:element name='InvoiceLine' maxOccurs='unbounded'><xs:complexType><xs:sequence>
        <xs:element name='Item'><xs:complexType><xs:attribute name='currencyID' type='xs:int'/>
        </xs:complexType></xs:element>
      </xs:sequence></xs:complexType></xs:element>
    </xs:sequence></xs:complexType></xs:element>)")});
  ASSERT_TRUE(s.error.empty()) << s.error;
  RunOutcome r = validate(s,
                          "<Invoice><InvoiceLine><Item/></InvoiceLine>"
                          "<InvoiceLine><Item currencyID='x'/></InvoiceLine></Invoice>");
  ASSERT_EQ(r.diagnostics.size(), 1u);
  const ValidationDiagnostic& d = r.diagnostics[0];
  EXPECT_EQ(d.code, "cvc-datatype-valid");
  // The lines below dereference both pointers, so the test stops here if either is null.
  ASSERT_TRUE(d.detail && d.detail->node);
  EXPECT_EQ(instance_path(*d.detail->node),
            "/Q{}Invoice[1]/Q{}InvoiceLine[2]/Q{}Item[1]/@Q{}currencyID");
  EXPECT_EQ(d.detail->subject.kind, DiagnosticSubject::Kind::Attribute);
  // This check has to come before the first `to_string`, which fills the text. Displaying the
  // diagnostic any earlier, even in a failure message, would make it fail.
  EXPECT_FALSE(d.detail->path_text->text);  // rendered on first display only
  const std::string first = to_string(d);
  EXPECT_TRUE(first.ends_with(" (/Invoice/InvoiceLine/Item)")) << first;
  EXPECT_EQ(*d.detail->path_text->text, "/Invoice/InvoiceLine/Item");
  // A second display must give the same words now that the path text is already there, and so must
  // a clone taken after it.
  EXPECT_EQ(to_string(d), first);
  const ValidationDiagnostic copy = clone_diagnostic(d);
  EXPECT_EQ(to_string(copy), first);
}

// An IDREF can be judged only when every ID has been seen. 'later' is named before the element
// that carries it and gives no finding, while 'x' matches nothing. Its two uses are reported one
// by one, after the findings on 'q', although both stand earlier in the document.
TEST(ValidatorCore, UnknownIdrefsAreReportedLastInDocumentOrder) {
  BuiltSchema s = build_schema({xsd(R"(
    <xs:element name='r'><xs:complexType><xs:sequence>
      <xs:element name='p' maxOccurs='unbounded'><xs:complexType>
        <xs:attribute name='ref' type='xs:IDREF'/><xs:attribute name='id' type='xs:ID'/>
      </xs:complexType></xs:element>
    </xs:sequence></xs:complexType></xs:element>)")});
  ASSERT_TRUE(s.error.empty()) << s.error;
  RunOutcome r = validate(s, "<r><p ref='x'/><p ref='later'/><p ref='x'/><q/><p id='later'/></r>");
  EXPECT_EQ(r.texts(),
            (std::vector<std::string>{
                "[cvc-complex-type.2.4] Element 'q' is not allowed at this position in the content "
                "model (/r)",
                "[cvc-elt.1] Element 'q' is not declared (/r/q)",
                "[cvc-id.1] IDREF 'x' does not match any ID in the document (/r/p)",
                "[cvc-id.1] IDREF 'x' does not match any ID in the document (/r/p)"}));
  EXPECT_EQ(r.root_validity, static_cast<int>(Validity::Invalid));
}

// A sink that keeps the display of everything it gets.
struct AllDiagnostics : DiagnosticSink {
  std::vector<std::string> texts;
  // The display is made on arrival, since the diagnostic is taken by value and ends with the call.
  void add(ValidationDiagnostic d) override { texts.push_back(to_string(d)); }
};

// The code and path of every diagnostic a sink gets, whole or noted; it keeps `keep` whole.
struct NotingSink : DiagnosticSink {
  // The default is no practical bound, so a plain `NotingSink` takes every diagnostic whole and
  // serves as the reference run.
  std::size_t keep = SIZE_MAX;
  std::size_t whole = 0;
  // Both `add` and `note` write the same format, with "-" where there is no node, so a noted
  // finding compares equal to a whole one.
  std::vector<std::string> seen;  // "code path"
  void add(ValidationDiagnostic d) override {
    ++whole;
    seen.push_back(std::string(d.code) + " " +
                   (d.detail && d.detail->node ? instance_path(*d.detail->node) : "-"));
  }
  // Turns false once `keep` diagnostics have arrived; from then on the validator is expected to
  // call `note` instead of `add`. With `keep` 0 it is false from the start.
  bool keeps_diagnostics() const override { return whole < keep; }
  void note(std::string_view code, std::shared_ptr<const InstancePathNode> node) override {
    seen.push_back(std::string(code) + " " + (node ? instance_path(*node) : "-"));
  }
};

// A sink that keeps no more diagnostics gets the rest as code and path node only: the same
// codes at the same paths, in the same order, as a sink that keeps everything.
TEST(ValidatorCore, DiagnosticsPastTheSinksListAreNotedAlike) {
  BuiltSchema s = build_schema({xsd(R"(
    <xs:element name='r'><xs:complexType><xs:sequence>
      <xs:element name='i' type='xs:int' minOccurs='0' maxOccurs='unbounded'/>
      <xs:element name='e' minOccurs='0' maxOccurs='unbounded'><xs:complexType>
        <xs:sequence><xs:element name='c' type='xs:string'/></xs:sequence>
        <xs:attribute name='need' type='xs:string' use='required'/>
      </xs:complexType></xs:element>
    </xs:sequence></xs:complexType></xs:element>)")});
  ASSERT_TRUE(s.error.empty()) << s.error;
  // A bad value, an unknown attribute, a missing attribute and child, an element out of place
  // (and undeclared), each a few times.
  std::string instance = "<r>";
  // Each round repeats the same kinds of fault, so that the switch from whole to noted falls among
  // different kinds, depending on `keep`.
  for (int i = 0; i < 4; ++i) {
    instance += "<i>x" + std::to_string(i) + "</i><e need='1' bad='2'><c/></e><e/><q><z/></q>";
  }
  instance += "</r>";
  NotingSink all;
  std::vector<ValidationWarning> warnings;
  std::string buffer;
  InstanceValidator v(invoice_parse_limits(), *s.set, &s.models, all, warnings);
  ASSERT_TRUE(drive_validation(instance, v, *s.set, buffer));
  ASSERT_TRUE(v.end_validation());
  // Makes sure the reference run is longer than the largest `keep` below, which is 5; otherwise
  // nothing would be noted and the comparison would prove little.
  ASSERT_GT(all.seen.size(), 12u);
  for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
    NotingSink some;
    some.keep = keep;
    InstanceValidator w(invoice_parse_limits(), *s.set, &s.models, some, warnings);
    ASSERT_TRUE(drive_validation(instance, w, *s.set, buffer)) << keep;
    ASSERT_TRUE(w.end_validation()) << keep;
    // Exactly `keep` diagnostics come whole: one more would mean the validator did not ask the
    // sink again, one fewer that it noted too early.
    EXPECT_EQ(some.whole, keep);
    EXPECT_EQ(some.seen, all.seen) << keep;
  }
}

// A stop request ends the run before the next event of the reader, from the first one on.
TEST(ValidatorCore, DriverStopsOnRequest) {
  BuiltSchema s = build_schema({xsd(kString)});
  ASSERT_TRUE(s.error.empty()) << s.error;
  // Each <x/> is one event with two diagnostics (a child of a simple type, undeclared): the
  // sink asks for the stop at its n-th one, and the rest of that event's still come.
  struct Stopping : DiagnosticSink {
    // Points at the flag the driver watches. The sink sets it from inside the validator's call,
    // while an event is still being handled.
    std::atomic<bool>* stop = nullptr;
    std::size_t at = 0;
    std::size_t got = 0;
    void add(ValidationDiagnostic) override {
      // Counts first and compares afterwards, so `at` is 1 for the first diagnostic. Later ones
      // are still counted, which shows how many arrive after the request.
      if (++got == at) stop->store(true);
    }
  };
  std::string instance = "<r>";
  for (int i = 0; i < 50; ++i) instance += "<x/>";
  instance += "</r>";
  for (std::size_t at : {std::size_t{1}, std::size_t{7}}) {
    std::atomic<bool> stop{false};
    Stopping sink;
    sink.stop = &stop;
    sink.at = at;
    std::vector<ValidationWarning> warnings;
    std::string buffer;
    InstanceValidator v(invoice_parse_limits(), *s.set, &s.models, sink, warnings);
    auto drive = drive_validation(instance, v, *s.set, buffer, &stop);
    ASSERT_TRUE(drive) << at;
    // A requested stop is a successful result with `stopped` set, not an error.
    EXPECT_TRUE(drive->stopped) << at;
    // Diagnostics come in pairs, so an odd `at` is the first of its pair and the second still
    // arrives. For 1 the sink gets 1 + 1 = 2; for 7, the first finding of the fourth <x/>, it gets
    // 7 + 1 = 8.
    EXPECT_EQ(sink.got, at + at % 2);
  }
  // With the flag set beforehand not even the root is read, hence the deepest depth of 0.
  std::atomic<bool> stop{true};
  std::vector<ValidationDiagnostic> diagnostics;
  std::vector<ValidationWarning> warnings;
  std::string buffer;
  InstanceValidator v(invoice_parse_limits(), *s.set, &s.models, diagnostics, warnings);
  auto drive = drive_validation(instance, v, *s.set, buffer, &stop);
  ASSERT_TRUE(drive);
  EXPECT_TRUE(drive->stopped);
  EXPECT_EQ(drive->deepest_depth, 0u);
  stop = false;
  // A new validator is needed for the full run. It shares the lists with the stopped one, so the
  // final count also shows that the stopped run added nothing.
  InstanceValidator w(invoice_parse_limits(), *s.set, &s.models, diagnostics, warnings);
  drive = drive_validation(instance, w, *s.set, buffer, &stop);
  ASSERT_TRUE(drive);
  EXPECT_FALSE(drive->stopped);
  // 50 children with two findings each give 100. The list is capped, so this holds only while
  // `kMaxKeptDiagnostics` is at least 100.
  EXPECT_EQ(diagnostics.size(), 100u);
}

// The lists keep the first kMaxKeptDiagnostics diagnostics and warnings in order and count the
// others exactly; a sink gets every diagnostic in the same order.
TEST(ValidatorCore, ListsKeepTheFirstAndCountTheRest) {
  BuiltSchema s = build_schema({xsd(R"(
    <xs:element name='r'><xs:complexType><xs:sequence>
      <xs:element name='i' type='xs:int' minOccurs='0' maxOccurs='unbounded'/>
      <xs:element name='d' type='xs:decimal' minOccurs='0' maxOccurs='unbounded'/>
    </xs:sequence></xs:complexType></xs:element>)")});
  ASSERT_TRUE(s.error.empty()) << s.error;
  struct Case {
    const char* name;
    std::size_t bad_values;     // each one diagnostic
    std::size_t long_decimals;  // each one capacity warning
  };
  const std::size_t n = kMaxKeptDiagnostics;
  // The sizes stand on both sides of the bound. In the last row, 3n + 7 bad values leave n kept
  // and 2n + 7 counted, and 2n + 3 long decimals leave n kept and n + 3 counted.
  const Case cases[] = {
      {"none", 0, 0},
      {"exactly_the_bound", n, n},
      {"one_more", n + 1, n + 1},
      {"many_more", 3 * n + 7, 2 * n + 3},
  };
  for (const Case& c : cases) {
    std::string instance = "<r>";
    // Each value is different, so the position of a finding can be checked by its text. All <i>
    // come before all <d>, as the sequence demands; any other order would add content model
    // findings to the counts.
    for (std::size_t i = 0; i < c.bad_values; ++i) instance += "<i>v" + std::to_string(i) + "</i>";
    for (std::size_t i = 0; i < c.long_decimals; ++i) {
      // Gives 29 fraction digits: 28 zeros and a last digit from 1 to 9. The last digit is never
      // 0, as a trailing zero would not add to the value's precision.
      instance += "<d>0." + std::string(28, '0') + std::to_string(i % 9 + 1) + "</d>";
    }
    instance += "</r>";
    std::vector<ValidationDiagnostic> diagnostics;
    std::vector<ValidationWarning> warnings;
    InstanceValidator listed(invoice_parse_limits(), *s.set, &s.models, diagnostics, warnings);
    std::string buffer;
    ASSERT_TRUE(drive_validation(instance, listed, *s.set, buffer)) << c.name;
    ASSERT_TRUE(listed.end_validation()) << c.name;
    EXPECT_EQ(diagnostics.size(), std::min(c.bad_values, n)) << c.name;
    EXPECT_EQ(listed.diagnostics_not_kept(), c.bad_values - diagnostics.size()) << c.name;
    EXPECT_EQ(warnings.size(), std::min(c.long_decimals, n)) << c.name;
    EXPECT_EQ(listed.warnings_not_kept(), c.long_decimals - warnings.size()) << c.name;

    AllDiagnostics all;
    std::vector<ValidationWarning> more_warnings;
    InstanceValidator sunk(invoice_parse_limits(), *s.set, &s.models, all, more_warnings);
    ASSERT_TRUE(drive_validation(instance, sunk, *s.set, buffer)) << c.name;
    ASSERT_TRUE(sunk.end_validation()) << c.name;
    // The cap belongs to the lists. A sink that does not say otherwise gets everything, so nothing
    // is counted as not kept.
    EXPECT_EQ(sunk.diagnostics_not_kept(), 0u) << c.name;
    ASSERT_EQ(all.texts.size(), c.bad_values) << c.name;
    for (std::size_t i = 0; i < c.bad_values; ++i) {
      // The quotes are part of the search: without them 'v1' would also be found in the text for
      // 'v10'.
      const std::string value = "'v" + std::to_string(i) + "'";
      EXPECT_NE(all.texts[i].find(value), std::string::npos) << c.name << " " << all.texts[i];
      if (i < diagnostics.size()) {
        EXPECT_EQ(to_string(diagnostics[i]), all.texts[i]) << c.name;
      }
    }
  }
}

// Positions of like-named siblings, seen through the instance paths of cvc-elt.1 findings on
// undeclared children under a strict wildcard.
std::vector<std::string> positions(std::string_view instance) {
  BuiltSchema s = build_schema({xsd(R"(
    <xs:complexType name='T'><xs:sequence>
      <xs:any processContents='strict' namespace='##any' minOccurs='0' maxOccurs='unbounded'/>
    </xs:sequence></xs:complexType>
    <xs:element name='r' type='T'/><xs:element name='x' type='T'/>)")});
  EXPECT_TRUE(s.error.empty()) << s.error;
  RunOutcome r = validate(s, instance);
  std::vector<std::string> out;
  for (const auto& d : r.diagnostics) {
    if (d.code == "cvc-elt.1" && d.detail && d.detail->node) {
      out.push_back(instance_path(*d.detail->node));
    }
  }
  return out;
}

// The count belongs to one parent and one expanded name. A second 'x' starts its children at 1
// again, and a 'b' in urn:p does not advance the 'b' in no namespace.
TEST(ValidatorCore, SiblingPositionsPerParent) {
  EXPECT_EQ(positions("<r><b/><c/><b/></r>"),
            (std::vector<std::string>{"/Q{}r[1]/Q{}b[1]", "/Q{}r[1]/Q{}c[1]", "/Q{}r[1]/Q{}b[2]"}));
  EXPECT_EQ(positions("<r><x><b/></x><x><b/><b/></x></r>"),
            (std::vector<std::string>{"/Q{}r[1]/Q{}x[1]/Q{}b[1]", "/Q{}r[1]/Q{}x[2]/Q{}b[1]",
                                      "/Q{}r[1]/Q{}x[2]/Q{}b[2]"}));
  EXPECT_EQ(
      positions("<r><b/><p:b xmlns:p='urn:p'/><b/></r>"),
      (std::vector<std::string>{"/Q{}r[1]/Q{}b[1]", "/Q{}r[1]/Q{urn:p}b[1]", "/Q{}r[1]/Q{}b[2]"}));
  // A prefix or the default namespace bound anew for a while: the names around take the
  // binding in force.
  EXPECT_EQ(
      positions("<r><p:b xmlns:p='urn:p'/><x xmlns:p='urn:q'><p:b/><b/></x>"
                "<p:b xmlns:p='urn:p'/><b/><x xmlns='urn:d'><b/></x><b/></r>"),
      (std::vector<std::string>{"/Q{}r[1]/Q{urn:p}b[1]", "/Q{}r[1]/Q{}x[1]/Q{urn:q}b[1]",
                                "/Q{}r[1]/Q{}x[1]/Q{}b[1]", "/Q{}r[1]/Q{urn:p}b[2]",
                                "/Q{}r[1]/Q{}b[1]", "/Q{}r[1]/Q{urn:d}x[1]", "/Q{}r[1]/Q{}b[2]"}));
}

TEST(ValidatorCore, SiblingPositionsWithManyNames) {
  // 40 distinct names twice each: the counter moves to its slot table, then overflows.
  std::string doc = "<r>";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) doc += "<n" + std::to_string(i) + "/>";
  }
  doc += "</r>";
  const auto paths = positions(doc);
  ASSERT_EQ(paths.size(), 80u);
  // The first 40 paths are round one and the next 40 round two, so entry i and entry 40 + i are
  // the same name at positions 1 and 2.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(paths[i], "/Q{}r[1]/Q{}n" + std::to_string(i) + "[1]");
    EXPECT_EQ(paths[40 + i], "/Q{}r[1]/Q{}n" + std::to_string(i) + "[2]");
  }
}

// What an element with many children or attributes leaves behind is forgotten by the next
// element at its depth: positions start again, and the attributes seen are its own.
TEST(ValidatorCore, StateOfAClosedElementWithManyNamesIsForgotten) {
  std::string names;
  for (int i = 0; i < 200; ++i) names += "<n" + std::to_string(i) + "/>";
  // The names 'n7' and 'n150' were also children of the first 'x'. Counts left over from it would
  // give [2] and [3] for 'n7' and [2] for 'n150'.
  const auto paths = positions("<r><x>" + names + "</x><x><n7/><n7/><n150/></x></r>");
  ASSERT_EQ(paths.size(), 203u);
  // Skips the 200 paths of the first 'x' and looks at the three of the second.
  EXPECT_EQ(std::vector<std::string>(paths.begin() + 200, paths.end()),
            (std::vector<std::string>{"/Q{}r[1]/Q{}x[2]/Q{}n7[1]", "/Q{}r[1]/Q{}x[2]/Q{}n7[2]",
                                      "/Q{}r[1]/Q{}x[2]/Q{}n150[1]"}));

  BuiltSchema s = build_schema({xsd(R"(
    <xs:element name='r'><xs:complexType><xs:sequence>
      <xs:element name='p' maxOccurs='unbounded'><xs:complexType>
        <xs:attribute name='req' use='required'/><xs:anyAttribute processContents='skip'/>
      </xs:complexType></xs:element>
    </xs:sequence></xs:complexType></xs:element>)")});
  ASSERT_TRUE(s.error.empty()) << s.error;
  std::string many = "<p req='1'";
  for (int i = 0; i < 100; ++i) many += " a" + std::to_string(i) + "='1'";
  many += "/>";
  // The middle <p> has no 'req'. If the attributes seen on the first <p> were carried over, 'req'
  // would count as present and the one expected finding would be lost. The third <p> repeats all
  // the names and must give none.
  RunOutcome r = validate(s, "<r>" + many + "<p a5='1'/>" + many + "</r>");
  EXPECT_EQ(r.texts(), (std::vector<std::string>{
                           "[cvc-complex-type.4] Required attribute 'req' is missing (/r/p)"}));
}

// The line feed in the fixed values is written as &#10; because a literal one in an attribute
// would be normalised to a space. The type xs:string keeps white space, so 'f' and 'g' match only
// if the instance text really holds a line feed there. 'g' is the long variant with 100 characters
// before it.
const std::string kElementOnly =
    "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='a' minOccurs='0'/>"
    "</xs:sequence></xs:complexType></xs:element>"
    "<xs:element name='e'><xs:complexType/></xs:element>"
    "<xs:element name='f' type='xs:string' fixed='a&#10;b'/>"
    "<xs:element name='g' type='xs:string' fixed='" +
    std::string(100, 'x') + "&#10;b'/>";

// A QName is compared by namespace and local name, not by its spelling. That is why a row can
// report fixed value 't:x' against actual value 't:x': the prefix is bound to another namespace at
// that element.
const std::string kQNames =
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='q' type='xs:QName' fixed='t:x' minOccurs='0' maxOccurs='unbounded'/>"
    "</xs:sequence></xs:complexType></xs:element>";

class DriverCases : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(DriverCases, Validate) { run_case(GetParam()); }

// The number after the diagnostics is the root validity: 1 in rows without findings, 2 in rows
// with them, 255 where the reader ended the run with an error. That error is appended last, with
// the prefix RUN, behind the findings made before it. Its byte offsets count from 0: in
// "<r>x<p:a/></r>" the prefix stands at 5, and in the row with text after the root, 11 bytes of
// element and 8 of comment put the 'x' at 19.
INSTANTIATE_TEST_SUITE_P(
    Document, DriverCases,
    ::testing::Values(
        ValidationCase{"byte_order_mark", kElementOnly, "\xEF\xBB\xBF<r><a/></r>", {}, 1},
        ValidationCase{"white_space_in_element_only", kElementOnly, "<r>\n  <a/>\n</r>", {}, 1},
        ValidationCase{
            "tab_and_line_ends_in_element_only", kElementOnly, "<r>\t\r\n <a/>\r</r>", {}, 1},
        // XML white space is space, tab, CR and LF only: other Unicode spaces are character
        // data, which element-only and empty content do not allow.
        ValidationCase{"no_break_space_is_text",
                       kElementOnly,
                       "<r><a/>\xC2\xA0</r>",
                       {"[cvc-complex-type.2.3] Element 'r' has element-only content but "
                        "non-whitespace text was found (/r)"},
                       2},
        ValidationCase{"ideographic_space_among_white_space_is_text",
                       kElementOnly,
                       "<r>\n  \xE3\x80\x80\n  <a/></r>",
                       {"[cvc-complex-type.2.3] Element 'r' has element-only content but "
                        "non-whitespace text was found (/r)"},
                       2},
        ValidationCase{"no_break_space_by_reference_is_text",
                       kElementOnly,
                       "<r>&#xA0;<a/></r>",
                       {"[cvc-complex-type.2.3] Element 'r' has element-only content but "
                        "non-whitespace text was found (/r)"},
                       2},
        ValidationCase{"no_break_space_in_cdata_is_text",
                       kElementOnly,
                       "<r><![CDATA[ \xC2\xA0 ]]><a/></r>",
                       {"[cvc-complex-type.2.3] Element 'r' has element-only content but "
                        "non-whitespace text was found (/r)"},
                       2},
        ValidationCase{"no_break_space_in_empty_content",
                       kElementOnly,
                       "<e>\xE2\x80\x83</e>",
                       {"[cvc-complex-type.2.1] Element 'e' has empty content type but text was "
                        "found (/e)"},
                       2},
        ValidationCase{"space_in_empty_content",
                       kElementOnly,
                       "<e> </e>",
                       {"[cvc-complex-type.2.1] Element 'e' has empty content type but text was "
                        "found (/e)"},
                       2},
        ValidationCase{
            "cdata_of_spaces_in_element_only", kElementOnly, "<r><![CDATA[  ]]><a/></r>", {}, 1},
        ValidationCase{"line_ends_normalised", kElementOnly, "<f>a\r\nb</f>", {}, 1},
        ValidationCase{
            "line_ends_normalised_in_cdata", kElementOnly, "<f><![CDATA[a\r\nb]]></f>", {}, 1},
        ValidationCase{"reference_joins_text", kElementOnly, "<f>a&#10;b</f>", {}, 1},
        // A long text is scanned many bytes at a time: its line ends are normalised wherever
        // they stand.
        ValidationCase{"line_ends_normalised_in_a_long_text",
                       kElementOnly,
                       "<g>" + std::string(100, 'x') + "\r\nb</g>",
                       {},
                       1},
        ValidationCase{"carriage_return_normalised_in_a_long_text",
                       kElementOnly,
                       "<g>" + std::string(100, 'x') + "\rb</g>",
                       {},
                       1},
        ValidationCase{"tab_kept_in_a_long_text",
                       kElementOnly,
                       "<g>" + std::string(100, 'x') + "\tb</g>",
                       {"[cvc-elt.5.2.2] Element 'g' has fixed value '" + std::string(100, 'x') +
                        "\nb' but actual value is '" + std::string(100, 'x') + "\tb' (/g)"},
                       2},
        ValidationCase{"comment_splits_text",
                       kElementOnly,
                       "<r>a<!-- -->b</r>",
                       {"[cvc-complex-type.2.3] Element 'r' has element-only content but "
                        "non-whitespace text was found (/r)",
                        "[cvc-complex-type.2.3] Element 'r' has element-only content but "
                        "non-whitespace text was found (/r)"},
                       2},
        ValidationCase{"two_elements_open",
                       kElementOnly,
                       "<r><a>",
                       {"RUN not well-formed (XML 1.0 §2.1 [1] document, [39] element) at byte 6: "
                        "the input ends inside the element 'a' (2 elements not closed)"},
                       255},
        ValidationCase{"unbound_prefix_keeps_earlier_findings",
                       kElementOnly,
                       "<r>x<p:a/></r>",
                       {"[cvc-complex-type.2.3] Element 'r' has element-only content but "
                        "non-whitespace text was found (/r)",
                        "RUN not well-formed (Namespaces in XML 1.0 §5, NSC: Prefix Declared) at "
                        "byte 5: the prefix 'p' of the element name is not bound to a namespace "
                        "in scope"},
                       255},
        ValidationCase{"text_after_the_root",
                       kElementOnly,
                       "<r><a/></r><!-- -->x",
                       {"RUN not well-formed (XML 1.0 §2.1 [1] document) at byte 19: character "
                        "data outside the root element"},
                       255},
        // Names and QName values take the bindings in force: an inner declaration hides an
        // outer one until its element ends.
        ValidationCase{"bindings_of_the_innermost_declaration",
                       kQNames,
                       "<r xmlns='urn:t' xmlns:t='urn:t'><q>t:x</q><q xmlns:t='urn:o'>t:x</q>"
                       "<q>t:x</q><o:q xmlns:o='urn:t'>t:x</o:q><r xmlns=''/><q>t:x</q></r>",
                       {"[cvc-elt.5.2.2] Element 'q' has fixed value 't:x' but actual value is "
                        "'t:x' (/r/q)",
                        "[cvc-complex-type.2.4] Element 'r' is not allowed at this position in "
                        "the content model (/r)",
                        "[cvc-elt.1] Element 'r' is not declared (/r/r)"},
                       2,
                       XsdVersion::V1_0,
                       "urn:t"}),
    case_name);

// The driver reads under the validator's limits: the invoice limits stop deep nesting and
// hostile namespace use, a node budget stops a long document; findings before the limit stay.
struct LimitCase {
  const char* name;
  ParseLimits limits;
  std::string instance;
  // The limit that must end the run. Some inputs come near several limits, so the kind is checked
  // and not just the failure.
  ParseLimit kind;
  // The exact number of findings made before the reader gave up.
  std::size_t diagnostics_before;
};

std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Gives each declaration its own prefix, since the same one twice on a tag would be a
// well-formedness error. `first` shifts the numbers: declarations(2, 10) binds p10 and p11.
std::string declarations(int n, int first = 0) {
  std::string out;
  for (int i = first; i < first + n; ++i) out += " xmlns:p" + std::to_string(i) + "='urn:x'";
  return out;
}

TEST(ValidatorCore, ReaderLimitsEndTheRun) {
  ParseLimits few_nodes;
  few_nodes.max_nodes = 50;
  std::string nested_scope;
  // Spreads 600 distinct prefixes over 60 open elements, 10 on each. No single tag has many, so
  // the limit on prefixes in scope is reached and not the one for a tag.
  for (int i = 0; i < 60; ++i) nested_scope += "<a" + declarations(10, i * 10) + ">";
  // The undeclared roots give one finding each; the surplus <a/> children two each (not in
  // the content model, not declared) until the node budget ends the run.
  const LimitCase cases[] = {
      {"depth", invoice_parse_limits(), repeated("<a>", 257), ParseLimit::MaxDepth, 1},
      {"declarations_on_one_tag", invoice_parse_limits(), "<r" + declarations(300) + "/>",
       ParseLimit::MaxNamespaceDeclarations, 0},
      {"namespaces_in_scope", invoice_parse_limits(), nested_scope,
       ParseLimit::MaxNamespacesInScope, 1},
      {"attribute_value_size", invoice_parse_limits(),
       "<r a='" + std::string(4 * 1024 * 1024 + 1, 'x') + "'/>", ParseLimit::MaxAttributeValueBytes,
       0},
      {"nodes", few_nodes, "<r>" + repeated("<a/>", 100) + "</r>", ParseLimit::MaxNodes, 96},
  };
  BuiltSchema s = build_schema({xsd(kElementOnly)});
  ASSERT_TRUE(s.error.empty()) << s.error;
  for (const LimitCase& c : cases) {
    std::vector<ValidationDiagnostic> diagnostics;
    std::vector<ValidationWarning> warnings;
    // The limits are given to the validator alone; `drive_validation` takes no limits of its own
    // and reads them from there.
    InstanceValidator v(c.limits, *s.set, &s.models, diagnostics, warnings);
    std::string buffer;
    auto drive = drive_validation(c.instance, v, *s.set, buffer);
    ASSERT_FALSE(drive) << c.name;
    // The driver's error can be of several kinds. A null result means the run ended for another
    // reason, which the message below then shows.
    const auto* limit = std::get_if<ParseLimitExceeded>(&drive.error());
    ASSERT_NE(limit, nullptr) << c.name << ": " << to_string(drive.error());
    EXPECT_EQ(limit->kind, c.kind) << c.name;
    // The reader stops at the first item too many and does not count on: with a budget of 50 nodes
    // the reported amount is 51, though the document has 101 elements.
    EXPECT_EQ(limit->actual, c.limits.effective(c.kind) + 1) << c.name;
    EXPECT_EQ(diagnostics.size(), c.diagnostics_before) << c.name;
  }
}

}  // namespace
}  // namespace corvel::testing
