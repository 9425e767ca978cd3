// The format that the root element and BT-24 of a parsed tree give, by which the rule sets are
// selected before the model is read, is the format of the model that the XML check reads: on
// every shared sample and on crafted roots and identifiers.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "fakturo/testing/pinned_samples.hpp"
#include "fakturo/testing/read_file.hpp"

namespace fakturo {
namespace {

namespace fs = std::filesystem;

// The quotes keep an empty text, shown as '', apart from a missing one, shown as (none). Without
// them a difference of that kind would be hard to see in a failure message.
std::string opt(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "(none)"; }

// Template deduction does not convert a plain value to an optional, so this takes only fields that
// are declared optional.
template <typename E>
std::string opt_word(const std::optional<E>& e) {
  return e ? std::string(format_word(*e)) : "(none)";
}

// Everything of a format but BT-23 and BT-24 as written, which only the readers add.
std::string shown(const InvoiceFormat& f) {
  // The comparison of two formats rests on this text, so a field that is not listed here is not
  // compared. A new field of InvoiceFormat that both ways should agree on has to be added.
  return "syntax " + opt_word(f.syntax) + ", document " + opt_word(f.document) + ", standard " +
         opt_word(f.standard) + ", version " + opt(f.version) + ", profile " + opt_word(f.profile) +
         ", id " + opt(f.customization_id) + ", ns '" + f.root_namespace + "', label '" + f.label +
         "', capable " + (f.einvoice_capable ? "yes" : "no") + ", extension " +
         (f.extension ? "yes" : "no");
}

// Gives check_xml() the rule callback it needs without raising any findings, since only the format
// and the success of the check matter here.
std::vector<Finding> no_own_rules(const InvoiceModel&, FindingBound&) { return {}; }

// The format from the tree against the model's, or the refusal of both; "" when they agree.
// `read` tells whether the check read a model.
std::string disagreement(const std::string& bytes, bool* read = nullptr) {
  // The first way runs the whole check on the raw bytes. The steps below take the same bytes the
  // second way, through decoding, parsing and format_of_tree(), and each step compares its outcome
  // with this result.
  const auto checked = check_xml(std::string_view(bytes), no_own_rules);
  // Set before the first return, so the caller learns the outcome even when both ways refuse the
  // document.
  if (read) *read = checked.ok();
  auto text = decode_xml_text(bytes);
  // Bytes that cannot be decoded count as agreement only if the check failed as well. At this
  // stage and the next the error texts are not compared, just the fact of the refusal.
  if (!text) return checked ? "decoded by the check only" : "";
  auto tree = parse_xml(*text);
  if (!tree) return checked ? "parsed by the check only" : "";
  const auto format = format_of_tree(**tree);
  // Once the tree exists, a refusal must have the same error text on both sides. If only one side
  // succeeds, its placeholder "a format" or "a model" stands against the other's error, and the
  // mismatch is reported.
  if (!checked || !format) {
    const std::string from_tree = format ? "a format" : format.error();
    const std::string from_check = checked ? "a model" : checked.error();
    return from_tree == from_check ? "" : "tree: " + from_tree + "; check: " + from_check;
  }
  // These two are not part of the compared text, so they are checked here: the tree way must leave
  // them empty. EXPECT records a failure and still lets the comparison go on.
  EXPECT_FALSE(format->business_process);
  EXPECT_FALSE(format->customization_id_raw);
  const std::string a = shown(*format);
  const std::string b = shown(checked->invoice.format);
  return a == b ? "" : "tree: " + a + "\nmodel: " + b;
}

// The invoice XML of a sample: the file itself, or a PDF's chosen invoice attachment.
std::optional<std::string> invoice_bytes(const std::string& sample) {
  std::string bytes = test_io::read_file(fs::path(FAKTURO_SAMPLES_DIR) / sample);
  // The content decides, not the file extension: whatever does not start with the PDF signature is
  // taken as XML unchanged.
  if (!bytes.starts_with("%PDF")) return bytes;
  auto analysis = analyze_pdf(bytes);
  // A PDF that cannot be analysed and one without an invoice attachment both give nullopt, and the
  // sample test then passes without comparing anything.
  if (!analysis || !analysis->invoice_attachment) return std::nullopt;
  return analysis->attachments[*analysis->invoice_attachment].data;
}

class FormatOfTreeSample : public testing::TestWithParam<std::string> {};

TEST_P(FormatOfTreeSample, IsTheFormatOfTheModel) {
  const std::optional<std::string> bytes = invoice_bytes(GetParam());
  if (!bytes) return;  // a PDF without an invoice XML has no format
  // Comparing with the empty text makes a failure print both formats in full, next to the path of
  // the sample.
  EXPECT_EQ(disagreement(*bytes), "") << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Samples, FormatOfTreeSample,
                         testing::ValuesIn(test_io::sample_documents(FAKTURO_SAMPLES_DIR)),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // The running index keeps the names unique when samples in different
                           // folders share a file name, or when the replacement below makes names
                           // equal: "a-b.xml" and "a b.xml" both become "a_b_xml".
                           std::string name = std::to_string(info.index) + "_";
                           // Test names allow no dots, hyphens or blanks, so everything but
                           // letters and digits turns into an underscore. The cast is needed
                           // because isalnum() is undefined for negative values, which the bytes
                           // of an umlaut can be where char is signed.
                           for (char c : fs::path(info.param).filename().string())
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

constexpr std::string_view kUbl = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr std::string_view kUblCreditNote =
    "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
constexpr std::string_view kCbc =
    "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2";
constexpr std::string_view kCii = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";
constexpr std::string_view kRam =
    "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100";
// The usual identifier of the crafted cases. Where it is put in a place that should not count,
// reading it by mistake on one side would give XRechnung there and a mismatch.
constexpr std::string_view kXr30 =
    "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";

// Copies the pieces into a new string, so the views need to live only until the call returns.
// Nested calls such as cat() within ubl() rely on this.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// A UBL document of the root and namespace with `inner` as its content.
std::string ubl(std::string_view root, std::string_view ns, std::string_view inner) {
  // Nothing is escaped. The cases use that to put comments, CDATA sections and child elements into
  // the content, but a stray < or & in an argument would make the XML malformed.
  return cat({"<", root, " xmlns='", ns, "' xmlns:cbc='", kCbc, "'>", inner, "</", root, ">"});
}
std::string ubl_with_id(std::string_view id) {
  return ubl("Invoice", kUbl, cat({"<cbc:CustomizationID>", id, "</cbc:CustomizationID>"}));
}

// A CII document with `inner` as its content; `context` the name of its context element.
std::string cii(std::string_view ns, std::string_view inner) {
  // The rsm prefix is bound to the given namespace, so another ns moves the root and the context
  // elements built by cii_context() together.
  return cat({"<rsm:CrossIndustryInvoice xmlns:rsm='", ns, "' xmlns:ram='", kRam, "'>", inner,
              "</rsm:CrossIndustryInvoice>"});
}
// The context element's name is a parameter because ZUGFeRD 1.0 calls it
// SpecifiedExchangedDocumentContext. That also allows a CII root with the name that does not
// belong to it.
std::string cii_context(std::string_view context, std::string_view id) {
  return cat({"<rsm:", context, "><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>", id,
              "</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:", context, ">"});
}
std::string cii_with_id(std::string_view id) {
  return cii(kCii, cii_context("ExchangedDocumentContext", id));
}

TEST(FormatOfTree, CraftedRootsAndIdentifiers) {
  struct Case {
    const char* name;
    std::string xml;
    // True means that the check reads a model, not that the identifier is known: a missing or
    // unknown identifier is still read, and so is a CrossIndustryInvoice root in a foreign
    // namespace. Only wrong UBL roots and unknown roots are set to false.
    bool read = true;
  };
  // No expected format is given, because the test asks only whether both ways agree. The cases
  // therefore aim at places where two readers could part: white space, split text, repeated,
  // nested or misplaced identifiers. With two ids, a reader taking the last one would give
  // XRechnung instead of the bare core.
  const Case cases[] = {
      {"ubl xrechnung", ubl_with_id(kXr30)},
      {"ubl xrechnung 2.x", ubl_with_id("urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:"
                                        "standard:xrechnung_2.3")},
      {"ubl xrechnung extension",
       ubl_with_id(cat({kXr30, "#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0"}))},
      {"ubl in capitals", ubl_with_id("URN:CEN.EU:EN16931:2017#COMPLIANT#URN:XEINKAUF.DE:KOSIT:"
                                      "XRECHNUNG_3.0")},
      {"ubl id in white space", ubl_with_id(cat({"\n  ", kXr30, " \t"}))},
      {"ubl id of white space only", ubl_with_id(" \n ")},
      {"ubl empty id", ubl_with_id("")},
      {"ubl bare core id", ubl_with_id("urn:cen.eu:en16931:2017")},
      {"ubl core id with a cius", ubl_with_id("urn:cen.eu:en16931:2017#compliant#urn:x:y")},
      {"ubl peppol", ubl_with_id("urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:"
                                 "poacc:billing:3.0")},
      {"ubl unknown id", ubl_with_id("urn:nobody:knows")},
      {"ubl without id", ubl("Invoice", kUbl, "<cbc:ID>1</cbc:ID>")},
      {"ubl id split by a comment", ubl_with_id("urn:cen.eu:en16931:2017#compliant#urn:"
                                                "xeinkauf.de:kosit:<!-- x -->xrechnung_3.0")},
      {"ubl id in cdata", ubl_with_id(cat({"<![CDATA[", kXr30, "]]>"}))},
      {"ubl id with a child element",
       ubl_with_id(cat({"urn:cen.eu:en16931:2017#compliant#<cbc:X>urn:xeinkauf.de:kosit:"
                        "xrechnung_3.0</cbc:X>"}))},
      {"ubl two ids, the first counts",
       ubl("Invoice", kUbl,
           cat({"<cbc:CustomizationID>urn:cen.eu:en16931:2017</cbc:CustomizationID>"
                "<cbc:CustomizationID>",
                kXr30, "</cbc:CustomizationID>"}))},
      {"ubl id deeper only", ubl("Invoice", kUbl,
                                 cat({"<cbc:Note><cbc:CustomizationID>", kXr30,
                                      "</cbc:CustomizationID>", "</cbc:Note>"}))},
      {"ubl id in another namespace",
       ubl("Invoice", kUbl,
           cat({"<o:CustomizationID xmlns:o='urn:other'>", kXr30, "</o:CustomizationID>"}))},
      {"ubl credit note", ubl("CreditNote", kUblCreditNote,
                              cat({"<cbc:CustomizationID>", kXr30, "</cbc:CustomizationID>"}))},
      {"ubl invoice root in the credit note namespace", ubl("Invoice", kUblCreditNote, ""), false},
      {"cii xrechnung", cii_with_id(kXr30)},
      {"cii bare core id", cii_with_id("urn:cen.eu:en16931:2017")},
      {"cii factur-x minimum", cii_with_id("urn:factur-x.eu:1p0:minimum")},
      {"cii zugferd basic wl", cii_with_id("urn:cen.eu:en16931:2017#compliant#urn:zugferd.de:"
                                           "2p0:basicwl")},
      {"cii factur-x basic", cii_with_id("urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:"
                                         "1p0:basic")},
      {"cii extended", cii_with_id("urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:"
                                   "extended")},
      {"cii without id", cii(kCii, "<rsm:ExchangedDocumentContext/>")},
      {"cii without context", cii(kCii, "<rsm:ExchangedDocument/>")},
      {"cii id outside the context", cii(kCii, cat({"<rsm:ExchangedDocument><ram:ID>", kXr30,
                                                    "</ram:ID></rsm:ExchangedDocument>"}))},
      {"cii two contexts, the first counts",
       cii(kCii, cii_context("ExchangedDocumentContext", "urn:factur-x.eu:1p0:minimum") +
                     cii_context("ExchangedDocumentContext", kXr30))},
      {"cii context of the forerunner's name",
       cii(kCii, cii_context("SpecifiedExchangedDocumentContext", kXr30))},
      {"cii of another namespace",
       cii("urn:not:cii", cii_context("ExchangedDocumentContext", kXr30))},
      {"zugferd 1.0",
       cat({"<rsm:CrossIndustryDocument xmlns:rsm='urn:ferd:CrossIndustryDocument:invoice:1p0' "
            "xmlns:ram='",
            kRam, "'>",
            cii_context("SpecifiedExchangedDocumentContext",
                        "urn:ferd:CrossIndustryDocument:invoice:1p0:comfort"),
            "</rsm:CrossIndustryDocument>"})},
      {"zugferd 1.0 with an xrechnung id",
       cat({"<rsm:CrossIndustryDocument xmlns:rsm='urn:ferd:CrossIndustryDocument:invoice:1p0' "
            "xmlns:ram='",
            kRam, "'>", cii_context("SpecifiedExchangedDocumentContext", kXr30),
            "</rsm:CrossIndustryDocument>"})},
      {"an order", "<Order xmlns='urn:oasis:names:specification:ubl:schema:xsd:Order-2'/>", false},
      {"an unknown root", "<Rechnung xmlns='urn:x'><ID>1</ID></Rechnung>", false},
  };
  for (const Case& c : cases) {
    bool read = false;
    // An empty result also comes out when both ways refuse the document, so this alone would pass
    // for a crafted text that is broken by accident.
    EXPECT_EQ(disagreement(c.xml, &read), "") << c.name;
    // Closes that gap by pinning down whether a model was read at all.
    EXPECT_EQ(read, c.read) << c.name;
  }
}

}  // namespace
}  // namespace fakturo
