// The schema check of one invoice: which roots are checked, a valid and an invalid invoice,
// and the runs that end early under the reader's limits.
#include "fakturo/schema_check/xsd_check.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "corvel/validation/instance_validator.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "fakturo/schema_check/embedded_schemas.hpp"
#include "fakturo/testing/read_file.hpp"

namespace fakturo {
namespace {

using fakturo::test_io::read_file;

std::string read_sample(const std::string& path) {
  return read_file(std::string(FAKTURO_SAMPLES_DIR) + "/" + path);
}

const std::string kUblSample =
    "xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
constexpr std::string_view kUblOpen =
    "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'";

TEST(ValidateInvoiceSchema, RootsWithoutSchemaCheck) {
  const char* cases[] = {
      "<Invoice/>",
      "<x:Invoice xmlns:x='urn:oasis:names:specification:ubl:schema:xsd:invoice-2'/>",
      "<rsm:CrossIndustryDocument xmlns:rsm='urn:ferd:CrossIndustryDocument:invoice:1p0'/>",
      "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'>",
      "",
  };
  for (const char* xml : cases) EXPECT_FALSE(validate_invoice_schema(xml)) << xml;
}

// The guess from the first start tag: the parse's kind where the tag declares the root's
// namespace plainly, none where it cannot be read without a parse.
TEST(SchemaKindOfText, FirstStartTag) {
  constexpr std::string_view kUbl = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
  struct Case {
    const char* name;
    std::string xml;
    std::optional<SchemaKind> expected;
  };
  const Case cases[] = {
      {"default namespace", "<Invoice xmlns='" + std::string(kUbl) + "'/>", SchemaKind::UblInvoice},
      {"prefix, double quotes, other attributes first",
       "<u:Invoice a=\"x>y\" xmlns='other' xmlns:u=\"" + std::string(kUbl) + "\">",
       SchemaKind::UblInvoice},
      {"declaration, comment, processing instruction, byte order mark",
       "\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- a > b --><?pi x?>\n<Invoice xmlns = '" +
           std::string(kUbl) + "'>",
       SchemaKind::UblInvoice},
      {"credit note",
       "<CreditNote xmlns='urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2'/>",
       SchemaKind::UblCreditNote},
      {"cii",
       "<rsm:CrossIndustryInvoice "
       "xmlns:rsm='urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100'>",
       SchemaKind::Cii},
      {"prefix not declared on the root", "<u:Invoice xmlns='" + std::string(kUbl) + "'/>",
       std::nullopt},
      {"namespace through a reference",
       "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice&#x2D;2'/>",
       std::nullopt},
      {"document type declaration first",
       "<!DOCTYPE Invoice><Invoice xmlns='" + std::string(kUbl) + "'/>", std::nullopt},
      {"other root", "<Order xmlns='" + std::string(kUbl) + "'/>", std::nullopt},
      {"no namespace", "<Invoice/>", std::nullopt},
      {"unclosed value", "<Invoice xmlns='" + std::string(kUbl), std::nullopt},
      {"text first", "x<Invoice xmlns='" + std::string(kUbl) + "'/>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(schema_kind_of_text(c.xml), c.expected) << c.name;
}

TEST(ValidateInvoiceSchema, ValidAndInvalidInvoice) {
  const std::string valid = read_sample(kUblSample);
  auto check = validate_invoice_schema(valid);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->name, "UBL 2.1 Invoice");
  const auto* list = std::get_if<std::vector<SchemaViolation>>(&check->result);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->empty()) << list->front().text;

  // A second invoice line with a text where a quantity stands, and an unknown element.
  std::string invalid = valid;
  const std::size_t qty = invalid.find(">", invalid.find("<cbc:InvoicedQuantity")) + 1;
  invalid.replace(qty, invalid.find('<', qty) - qty, "viele");
  const std::size_t note = invalid.find("<cbc:DocumentCurrencyCode");
  invalid.insert(note, "<cbc:Bogus>1</cbc:Bogus>");
  check = validate_invoice_schema(invalid);
  ASSERT_TRUE(check);
  list = std::get_if<std::vector<SchemaViolation>>(&check->result);
  ASSERT_NE(list, nullptr);
  ASSERT_FALSE(list->empty());
  OfficialResult result;
  add_schema_findings(check, result);
  EXPECT_EQ(result.xsd, "UBL 2.1 Invoice");
  // The undeclared element's own cvc-elt.1 below the element already reported is dropped.
  EXPECT_EQ(list->size(), 3u);
  struct Expected {
    const char* rule;
    const char* hint;
    const char* message_start;
  };
  const Expected expected[] = {
      {"cvc-complex-type.2.4", "Fundstelle: /Invoice",
       "Element „Bogus“ ist an dieser Stelle nicht erlaubt"},
      {"cvc-datatype-valid", "Fundstelle: /Invoice/cac:InvoiceLine/cbc:InvoicedQuantity",
       "Ungültiger Wert für den Datentyp: "},
  };
  EXPECT_EQ(result.xsd_errors, 2u);
  ASSERT_EQ(result.findings.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Finding& f = result.findings[i];
    EXPECT_EQ(f.layer, Layer::schema) << i;
    EXPECT_EQ(f.rule, expected[i].rule) << i;
    EXPECT_EQ(f.hint, expected[i].hint) << i;
    EXPECT_TRUE(f.message.starts_with(expected[i].message_start)) << f.message;
  }
}

// Between two elements of element-only content XML allows only space, tab, CR and LF; other
// Unicode spaces are character data that the content model refuses.
TEST(ValidateInvoiceSchema, OnlyXmlWhiteSpaceBetweenElements) {
  struct Case {
    const char* name;
    const char* inserted;  // after the invoice number's end tag
    bool valid;
  };
  const Case cases[] = {
      {"xml_white_space", " \t\r\n", true},
      {"no_break_space", "\xC2\xA0", false},
      {"no_break_space_reference", "\n  &#xA0;\n  ", false},
      {"ideographic_space", "\xE3\x80\x80", false},
      {"em_space", "\xE2\x80\x83", false},
      {"letter", "x", false},  // the finding all character data there gives
  };
  const std::string sample = read_sample(kUblSample);
  const std::string end_tag = "</cbc:ID>";
  const std::size_t after_id = sample.find(end_tag) + end_tag.size();
  for (const Case& c : cases) {
    std::string xml = sample;
    xml.insert(after_id, c.inserted);
    auto check = validate_invoice_schema(xml);
    ASSERT_TRUE(check) << c.name;
    const auto* list = std::get_if<std::vector<SchemaViolation>>(&check->result);
    ASSERT_NE(list, nullptr) << c.name;
    if (c.valid) {
      EXPECT_TRUE(list->empty()) << c.name << ": " << list->front().text;
      continue;
    }
    OfficialResult result;
    add_schema_findings(check, result);
    EXPECT_EQ(result.xsd_errors, 1u) << c.name;
    ASSERT_EQ(result.findings.size(), 1u) << c.name;
    EXPECT_EQ(result.findings[0].rule, "cvc-complex-type.2.3") << c.name;
    EXPECT_EQ(result.findings[0].hint, "Fundstelle: /Invoice") << c.name;
    EXPECT_EQ(result.findings[0].message,
              "Element 'Invoice' has element-only content but non-whitespace text was found")
        << c.name;
  }
}

// Validations against one set take its lock in turn (the validator interns names into the
// set); different sets run side by side.
TEST(ValidateInvoiceSchema, ConcurrentChecksAgree) {
  const std::string ubl = read_sample(kUblSample);
  const std::string cii = read_sample(
      "xml/cii/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml");
  std::string bad = ubl;
  bad.insert(bad.find("<cbc:DocumentCurrencyCode"), "<cbc:Note a=''/>");
  const std::string* texts[] = {&ubl, &cii, &bad};
  std::vector<std::size_t> alone;
  for (const std::string* t : texts) {
    alone.push_back(
        std::get<std::vector<SchemaViolation>>(validate_invoice_schema(*t)->result).size());
  }
  EXPECT_EQ(alone, (std::vector<std::size_t>{0, 0, 1}));
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(12);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    threads.emplace_back([&, i] {
      auto check = validate_invoice_schema(*texts[i % 3]);
      counts[i] = std::get<std::vector<SchemaViolation>>(check->result).size();
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], alone[i % 3]) << i;
}

// Every diagnostic of the validator as a violation: the whole list the check gave before it
// kept only what the report needs.
struct EveryViolation : corvel::DiagnosticSink {
  std::vector<SchemaViolation> list;
  void add(corvel::ValidationDiagnostic d) override {
    std::optional<std::string> location;
    if (d.detail && d.detail->node) {
      location = prefixed_instance_path(corvel::instance_path(*d.detail->node));
    }
    list.push_back({corvel::to_string(d), std::move(location)});
  }
};

SchemaCheck with_every_violation(std::string_view xml, SchemaKind kind) {
  EmbeddedSchemaSlot::Access slot = embedded_schema_slot(kind).lock();
  const corvel::PreparedContentModels& models = *slot.models;
  EveryViolation all;
  std::vector<corvel::ValidationWarning> warnings;
  corvel::InstanceValidator v(corvel::invoice_parse_limits(), *slot.set, &models, all, warnings);
  std::string buffer;
  EXPECT_TRUE(corvel::drive_validation(xml, v, *slot.set, buffer));
  EXPECT_TRUE(v.end_validation());
  return SchemaCheck{std::string(schema_kind_name(kind)), std::move(all.list)};
}

std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The check keeps at most 100 violations, and the report made from them is the report of the
// whole list: the same 50 findings, the same count in the summary.
TEST(ValidateInvoiceSchema, ViolationsPastTheListAreCountedExactly) {
  struct Case {
    const char* name;
    std::string xml;
    SchemaKind kind;
    std::uint64_t counted;
  };
  const std::string ubl = read_sample(kUblSample);
  const std::size_t before_currency = ubl.find("<cbc:DocumentCurrencyCode");
  auto ubl_with = [&](std::string_view inserted) {
    std::string xml = ubl;
    xml.insert(before_currency, inserted);
    return xml;
  };
  // Each undeclared element gives a counted "not allowed" at the root and a repeat of it.
  const std::string undeclared = "<cbc:Bogus><cbc:Inner/></cbc:Bogus>";
  std::string cii = read_sample(
      "xml/cii/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml");
  const std::string quantity = "<ram:BilledQuantity unitCode=\"XPP\">1</ram:BilledQuantity>";
  for (std::size_t at = cii.find(quantity); at != std::string::npos; at = cii.find(quantity, at)) {
    cii.replace(at, quantity.size(),
                "<ram:BilledQuantity unitCode=\"XPP\">viele</ram:BilledQuantity><ram:X/>");
  }
  const std::string line_start = "<ram:IncludedSupplyChainTradeLineItem>";
  const std::size_t first_line = cii.find(line_start);
  const std::size_t line_end = cii.find(line_start, first_line + 1);
  cii.insert(line_end, repeated(cii.substr(first_line, line_end - first_line), 3000));
  const Case cases[] = {
      {"fifty", ubl_with(repeated("<cbc:Note a=''/>", 50)), SchemaKind::UblInvoice, 50},
      {"fifty_one", ubl_with(repeated("<cbc:Note a=''/>", 51)), SchemaKind::UblInvoice, 51},
      {"sixty", ubl_with(repeated("<cbc:Note a=''/>", 60)), SchemaKind::UblInvoice, 60},
      {"hundred_thousand", ubl_with(repeated("<cbc:Note a=''/>", 100'000)), SchemaKind::UblInvoice,
       100'000},
      {"repeats_among_them", ubl_with(repeated(undeclared, 70)), SchemaKind::UblInvoice, 70},
      {"repeats_and_values", ubl_with(repeated("<cbc:Note a=''/>" + undeclared, 40)),
       SchemaKind::UblInvoice, 80},
      // Per line a wrong quantity and an element the line does not allow (and its repeat).
      {"cii_lines", cii, SchemaKind::Cii, 2 * 3002},
  };
  for (const Case& c : cases) {
    const std::optional<SchemaCheck> check = validate_invoice_schema(c.xml);
    ASSERT_TRUE(check) << c.name;
    const auto* kept = std::get_if<std::vector<SchemaViolation>>(&check->result);
    ASSERT_NE(kept, nullptr) << c.name;
    EXPECT_LE(kept->size(), 2 * MAX_LISTED_XSD_ERRORS) << c.name;
    OfficialResult got;
    add_schema_findings(check, got);
    OfficialResult whole;
    add_schema_findings(with_every_violation(c.xml, c.kind), whole);
    EXPECT_EQ(got.xsd_errors, c.counted) << c.name;
    EXPECT_EQ(whole.xsd_errors, c.counted) << c.name;
    EXPECT_EQ(got.xsd, whole.xsd) << c.name;
    EXPECT_EQ(got.findings, whole.findings) << c.name;
    const std::size_t listed = std::min<std::size_t>(c.counted, MAX_LISTED_XSD_ERRORS);
    ASSERT_EQ(got.findings.size(), listed + (c.counted > listed ? 1 : 0)) << c.name;
    if (c.counted > listed) {
      EXPECT_EQ(got.findings.back().message, "Weitere " + std::to_string(c.counted - listed) +
                                                 " Schemaverstöße nicht einzeln aufgeführt.")
          << c.name;
    }
  }
}

// The check reads every invoice that the invoice parse accepts and stops one node past the
// parse's limit, though its reader also counts namespace declarations and CDATA sections, which
// the parse's tree does not, and the tree counts the document.
TEST(ValidateInvoiceSchema, NodeLimitOfTheInvoiceParse) {
  struct Case {
    const char* name;
    std::string notes;  // before the currency code
    bool refused_past_it;
  };
  const std::string cbc =
      "xmlns:cbc='urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2'";
  const Case cases[] = {
      {"elements_and_text", repeated("<cbc:Note>x</cbc:Note>\n", 300), true},
      {"declarations", repeated("<cbc:Note " + cbc + " xmlns:a='urn:a'>x</cbc:Note>", 300), true},
      {"cdata_inside_text", repeated("<cbc:Note>a<![CDATA[b]]>c</cbc:Note>", 300), true},
      {"references_comments_instructions",
       repeated("<cbc:Note>a&amp;b&#x41;<!--c--><?p x?>d</cbc:Note><!--e-->", 300), true},
      // The only text of its element: one node to both, the limit a little above the bound.
      {"cdata_alone", repeated("<cbc:Note><![CDATA[b]]></cbc:Note>", 300), false},
  };
  const std::string sample = read_sample(kUblSample);
  for (const Case& c : cases) {
    std::string xml = sample;
    xml.insert(xml.find("<cbc:DocumentCurrencyCode"), c.notes);
    auto tree = parse_xml(xml);
    ASSERT_TRUE(tree) << c.name;
    const std::uint64_t bound = (*tree)->node_count();
    ASSERT_TRUE(parse_xml(xml, bound)) << c.name;
    ASSERT_FALSE(parse_xml(xml, bound - 1)) << c.name;

    const std::optional<SchemaCheck> at_bound = validate_invoice_schema(xml, bound);
    ASSERT_TRUE(at_bound) << c.name;
    const auto* list = std::get_if<std::vector<SchemaViolation>>(&at_bound->result);
    ASSERT_NE(list, nullptr) << c.name << ": " << std::get<std::string>(at_bound->result);
    EXPECT_TRUE(list->empty()) << c.name << ": " << list->front().text;
    if (!c.refused_past_it) continue;
    const std::optional<SchemaCheck> past = validate_invoice_schema(xml, bound - 1);
    ASSERT_TRUE(past) << c.name;
    const auto* error = std::get_if<std::string>(&past->result);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_TRUE(error->starts_with("Schemaprüfung abgebrochen: parse limit max_nodes exceeded"))
        << c.name << ": " << *error;
  }

  // Past the 2,000,000 nodes the check once stopped at, well inside the invoice parse's limit.
  std::string large = sample;
  large.insert(large.find("<cbc:DocumentCurrencyCode"), repeated("<cbc:Note/>\n", 1'000'100));
  ASSERT_TRUE(parse_xml(large));
  const std::optional<SchemaCheck> check = validate_invoice_schema(large);
  ASSERT_TRUE(check);
  const auto* list = std::get_if<std::vector<SchemaViolation>>(&check->result);
  ASSERT_NE(list, nullptr) << std::get<std::string>(check->result);
  EXPECT_TRUE(list->empty()) << list->front().text;
}

// A caller that no longer needs the check stops it; without the request it runs to its end.
TEST(ValidateInvoiceSchema, StopsOnRequest) {
  const std::string ubl = read_sample(kUblSample);
  std::atomic<bool> stop{true};
  const std::optional<SchemaCheck> stopped =
      validate_invoice_schema(ubl, SchemaKind::UblInvoice, &stop);
  ASSERT_TRUE(stopped);
  const auto* error = std::get_if<std::string>(&stopped->result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(*error, "Schemaprüfung abgebrochen: vom Aufrufer beendet");
  stop = false;
  const std::optional<SchemaCheck> checked =
      validate_invoice_schema(ubl, SchemaKind::UblInvoice, &stop);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(std::holds_alternative<std::vector<SchemaViolation>>(checked->result));
}

TEST(ValidateInvoiceSchema, ReaderLimitsEndTheRun) {
  struct Case {
    const char* name;
    std::string xml;
    const char* error_part;
  };
  std::string deep(kUblOpen);
  deep += ">";
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  deep += "</Invoice>";
  // Besides depth and node count, an invoice may not declare namespaces without bound.
  std::string declarations(kUblOpen);
  for (int i = 0; i < 300; ++i) declarations += " xmlns:p" + std::to_string(i) + "='urn:p'";
  declarations += "/>";
  std::string long_value(kUblOpen);
  long_value += " a='" + std::string(4u * 1024 * 1024 + 1, 'x') + "'/>";
  const Case cases[] = {
      {"depth", deep, "max_depth"},
      {"namespace_declarations", declarations, "max_namespace_declarations"},
      {"attribute_value", long_value, "max_attribute_value_bytes"},
  };
  for (const Case& c : cases) {
    auto check = validate_invoice_schema(c.xml);
    ASSERT_TRUE(check) << c.name;
    const auto* error = std::get_if<std::string>(&check->result);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_TRUE(error->starts_with("Schemaprüfung abgebrochen: ")) << c.name << ": " << *error;
    EXPECT_NE(error->find(c.error_part), std::string::npos) << c.name << ": " << *error;
    OfficialResult result;
    add_schema_findings(check, result);
    EXPECT_FALSE(result.xsd) << c.name;
    EXPECT_EQ(result.xsd_errors, 0u) << c.name;
    ASSERT_EQ(result.findings.size(), 1u) << c.name;
    EXPECT_EQ(result.findings[0].message, "Schemaprüfung nicht möglich: " + *error) << c.name;
  }
}

}  // namespace
}  // namespace fakturo

namespace fakturo {
namespace {

bool same_violations(const std::vector<SchemaViolation>& a, const std::vector<SchemaViolation>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].text != b[i].text || a[i].location != b[i].location) return false;
  }
  return true;
}

// Given the reader's tree of the same text, the check takes the root from it and comes to the
// same result as from the text alone: the same set, the same violations or the same error.
TEST(ValidateInvoiceSchema, WithTheReadersTree) {
  const std::string ubl = read_sample(kUblSample);
  std::string invalid = ubl;
  invalid.insert(invalid.find("<cbc:DocumentCurrencyCode"), "<cbc:Bogus>1</cbc:Bogus>");
  std::string deep = ubl;
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += "<cbc:Note>";
  for (int i = 0; i < 300; ++i) nested += "</cbc:Note>";
  deep.insert(deep.find("<cbc:DocumentCurrencyCode"), nested);
  struct Case {
    const char* name;
    std::string xml;
  };
  const Case cases[] = {
      {"valid UBL invoice", ubl},
      {"invalid UBL invoice", invalid},
      {"nested deeper than the schema reader reads", deep},
      {"UBL credit note", read_sample("xml/ubl/cen-en16931/examples/ubl-tc434-creditnote1.xml")},
      {"CII invoice", read_sample("xml/cii/cen-en16931/examples/CII_example1.xml")},
      {"ZUGFeRD 1.0 root",
       "<rsm:CrossIndustryDocument xmlns:rsm='urn:ferd:CrossIndustryDocument:invoice:1p0'/>"},
      {"root in no namespace", "<Invoice/>"},
      {"other CII namespace",
       "<rsm:CrossIndustryInvoice xmlns:rsm='urn:un:unece:uncefact:data:standard:"
       "CrossIndustryInvoice:99'/>"},
  };
  for (const Case& c : cases) {
    auto tree = parse_xml(c.xml);
    ASSERT_TRUE(tree) << c.name;
    const std::optional<SchemaCheck> alone = validate_invoice_schema(c.xml);
    const std::optional<SchemaCheck> with_tree = validate_invoice_schema(c.xml, **tree);
    ASSERT_EQ(alone.has_value(), with_tree.has_value()) << c.name;
    if (!alone) continue;
    EXPECT_EQ(alone->name, with_tree->name) << c.name;
    ASSERT_EQ(alone->result.index(), with_tree->result.index()) << c.name;
    if (const auto* error = std::get_if<std::string>(&alone->result)) {
      EXPECT_EQ(*error, std::get<std::string>(with_tree->result)) << c.name;
    } else {
      EXPECT_TRUE(same_violations(std::get<std::vector<SchemaViolation>>(alone->result),
                                  std::get<std::vector<SchemaViolation>>(with_tree->result)))
          << c.name;
    }
  }
}

}  // namespace
}  // namespace fakturo
