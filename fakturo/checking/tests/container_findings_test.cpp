// The PDF container findings of a hybrid PDF, from hand-built PDF analyses.
#include "fakturo/checking/container_findings.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace fakturo {
namespace {

// Marked PDF/A-3, every row ok, XMP complete and matching, the invoice XML "factur-x.xml"
// embedded as Alternative, listed in /AF, MIME text/xml, the only embedded file.
PdfAnalysis clean_hybrid() {
  // Fields left alone here keep their defaults, and a case sets one only to bring out a finding,
  // as encrypted and has_javascript show. The result must stay free of findings, or every case
  // gains an extra one.
  PdfAnalysis p;
  // The part is text, and cases replace it with "4" or "2", or reset it to stand for a PDF without
  // marking.
  p.pdfa_part = "3";
  p.pdfa_conformance = "B";
  p.fx_namespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";
  // The same name as xml.name below. A case that changes just one of the two gets XMP-02, unless
  // the names differ in ASCII case only.
  p.fx_document_file_name = "factur-x.xml";
  // Has to mean the same profile as the one comfort_format() sets. Changing either alone would
  // bring XMP-03 into the cases that expect no such finding.
  p.fx_conformance_level = "EN 16931";
  p.fx_version = "1.0";
  EmbeddedFile xml;
  xml.name = "factur-x.xml";
  xml.af_relationship = "Alternative";
  xml.in_af = true;
  xml.mime = "text/xml";
  xml.is_invoice_xml = true;
  // The invoice XML is the single entry, so the cases reach it as attachments[0].
  p.attachments = {xml};
  // An index into attachments, not a flag. A case that clears the list also resets this, since the
  // index would otherwise point past the end.
  p.invoice_attachment = 0;
  // The cases address these rows by position: 0 is "struct", 1 is "fonts". A failing row is
  // reported under its id in capitals, with title and detail joined by a colon, so "struct" gives
  // PDFA-STRUCT and "Dateistruktur: ...".
  p.pdfa_checks = {{"struct", "6.1", "Dateistruktur", CheckStatus::ok, "keine Probleme"},
                   {"fonts", "6.2.11", "Schriften", CheckStatus::ok, "keine Probleme"}};
  return p;
}

// Stands in for the format read from the invoice XML. It is the other side of the XMP profile
// comparison, so a case about another profile changes it together with the XMP level.
InvoiceFormat comfort_format() {
  InvoiceFormat f;
  f.syntax = Syntax::cii;
  f.standard = Standard::zugferd_facturx;
  f.profile = Profile::en16931_comfort;
  return f;
}

// What a test expects of one finding: severity, rule, layer, message and, where set, hint.
struct Expected {
  Severity severity;
  const char* rule;
  Layer layer;
  const char* message;
  // Leaving the hint out is itself an expectation: the test compares it for every finding, so a
  // finding that unexpectedly carries a hint fails.
  std::optional<std::string> hint = std::nullopt;
};

struct Case {
  const char* name;
  // Gets the clean PDF and format by reference and turns them into the situation under test. Each
  // test builds both anew, so changes do not leak into another case.
  std::function<void(PdfAnalysis&, InvoiceFormat&)> change;
  // The complete list in the order of reporting; an empty list demands that there is no finding at
  // all.
  std::vector<Expected> findings;
};

// Shared by the cases in which an invoice XML exists but is not used. The PDF without any invoice
// XML expects a different hint.
constexpr const char* kNotUsedHint =
    "Die Rechnungsdaten wurden daher nicht geprüft. Bitte beim Rechnungssteller eine korrigierte "
    "Datei anfordern.";
constexpr const char* kPdfaHint =
    "Anforderung nach ISO 19005-3 (PDF/A-3), die ZUGFeRD/Factur-X voraussetzt.";

std::vector<Case> cases() {
  return {
      {"clean_hybrid_has_none", [](PdfAnalysis&, InvoiceFormat&) {}, {}},
      {"no_invoice_attachment",
       [](PdfAnalysis& p, InvoiceFormat&) {
         // The XMP fields still name "factur-x.xml", yet HYB-01 is the only finding expected:
         // without a chosen attachment there is nothing to compare the name with, and no AF rule
         // applies.
         p.invoice_attachment.reset();
         p.attachments.clear();
       },
       {{Severity::error, "HYB-01", Layer::hybrid,
         "Die PDF enthält keine eingebettete Rechnungs-XML. Es handelt sich nicht um eine "
         "ZUGFeRD/Factur-X-Rechnung (nur Bild-/Text-PDF).",
         "Seit 01.01.2025 müssen inländische B2B-Rechnungen empfangen werden können; reine "
         "PDF-Rechnungen gelten als „sonstige Rechnung“."}}},
      // An invoice XML that is there but could not be used is named with the reason, not
      // called an image or text PDF.
      {"invoice_xml_not_extracted",
       [](PdfAnalysis& p, InvoiceFormat&) {
         // The file stays in attachments but is no longer the chosen one. No AF-05 is expected, so
         // it is not counted as a further embedded file.
         p.invoice_attachment.reset();
         p.attachments[0].is_invoice_xml = false;
         p.attachments[0].not_extracted = "Nicht geladen: Die Datei ist größer als 64 MB.";
         // The reason given here ends up word for word at the end of the HYB-01 message, after the
         // file name and the statement that the XML could not be used.
         p.unused_invoice = UnusedInvoiceXml{UnusedInvoiceXml::Why::not_extracted, "factur-x.xml",
                                             *p.attachments[0].not_extracted};
       },
       {{Severity::error, "HYB-01", Layer::hybrid,
         "Die PDF enthält eine eingebettete Rechnungs-XML („factur-x.xml“), die nicht verwendet "
         "werden konnte. Nicht geladen: Die Datei ist größer als 64 MB.",
         kNotUsedHint}}},
      {"invoice_xml_only_in_an_annotation",
       [](PdfAnalysis& p, InvoiceFormat&) {
         p.invoice_attachment.reset();
         p.attachments.clear();
         // The kind of reason selects the message: annotation_only has its own wording, which
         // names the file but adds no separate reason text.
         p.unused_invoice =
             UnusedInvoiceXml{UnusedInvoiceXml::Why::annotation_only, "factur-x.xml", ""};
       },
       {{Severity::error, "HYB-01", Layer::hybrid,
         "Die PDF enthält eine Rechnungs-XML („factur-x.xml“) nur als Dateianhang einer Seite "
         "(FileAttachment-Annotation), nicht als eingebettete Datei des Dokuments; als "
         "ZUGFeRD/Factur-X-Rechnungsdaten wird sie daher nicht verwendet.",
         kNotUsedHint}}},
      {"invoice_xml_without_a_name_in_an_annotation",
       [](PdfAnalysis& p, InvoiceFormat&) {
         p.invoice_attachment.reset();
         p.attachments.clear();
         p.unused_invoice = UnusedInvoiceXml{UnusedInvoiceXml::Why::annotation_only, "", ""};
       },
       {{Severity::error, "HYB-01", Layer::hybrid,
         "Die PDF enthält eine Rechnungs-XML nur als Dateianhang einer Seite "
         "(FileAttachment-Annotation), nicht als eingebettete Datei des Dokuments; als "
         "ZUGFeRD/Factur-X-Rechnungsdaten wird sie daher nicht verwendet.",
         kNotUsedHint}}},
      // Part 4 is allowed, and still every failing row is reported.
      {"pdfa4_with_failing_row",
       [](PdfAnalysis& p, InvoiceFormat&) {
         p.pdfa_part = "4";
         // Only row 0 fails, so just PDFA-STRUCT follows. It comes after the PDFA-04 info although
         // it is an error, which shows that the order is not by severity.
         p.pdfa_checks[0].status = CheckStatus::fail;
         p.pdfa_checks[0].detail = "Querverweistabelle beschädigt";
       },
       {{Severity::info, "PDFA-04", Layer::pdfa,
         "PDF/A-4 gekennzeichnet (ab Factur-X 1.07 / ZUGFeRD 2.3 als PDF/A-4f zulässig)."},
        {Severity::error, "PDFA-STRUCT", Layer::pdfa,
         "Dateistruktur: Querverweistabelle beschädigt", kPdfaHint}}},
      // Without a marking the rows are not reported even when they fail.
      {"unmarked_ignores_rows",
       [](PdfAnalysis& p, InvoiceFormat&) {
         // Takes away the marking while row 1 fails. PDFA-01 alone is expected; a PDFA-FONTS
         // finding here would mean the rows were read without a marking.
         p.pdfa_part.reset();
         p.pdfa_checks[1].status = CheckStatus::fail;
       },
       {{Severity::warning, "PDFA-01", Layer::pdfa,
         "Keine PDF/A-Kennzeichnung in den XMP-Metadaten gefunden (ZUGFeRD/Factur-X verlangt "
         "PDF/A-3)."}}},
      {"other_part_encrypted_active",
       [](PdfAnalysis& p, InvoiceFormat&) {
         // An unsuitable part shares the rule PDFA-01 with a missing marking, but its message
         // names the part found. Encryption and active content are reported independently of it,
         // each under its own rule.
         p.pdfa_part = "2";
         p.encrypted = true;
         p.has_javascript = true;
       },
       {{Severity::warning, "PDFA-01", Layer::pdfa,
         "Die PDF ist als PDF/A-2 gekennzeichnet – ZUGFeRD/Factur-X verlangt PDF/A-3."},
        {Severity::warning, "PDFA-02", Layer::pdfa,
         "Die PDF ist verschlüsselt – in PDF/A nicht zulässig."},
        {Severity::warning, "SEC-01", Layer::pdfa,
         "Die PDF enthält aktive Inhalte (JavaScript/Aktionen). Diese werden vom Viewer nicht "
         "ausgeführt."}}},
      // Without the extension neither the file name nor the profile is compared.
      {"xmp_extension_missing",
       [](PdfAnalysis& p, InvoiceFormat&) {
         // The namespace decides whether the extension counts as present. The two values set below
         // would both mismatch, so a comparison made in spite of the missing namespace would show
         // up as XMP-02 or XMP-03.
         p.fx_namespace.reset();
         p.fx_document_file_name = "other.xml";
         p.fx_conformance_level = "BASIC";
       },
       {{Severity::warning, "XMP-01", Layer::hybrid,
         "XMP-Erweiterung für ZUGFeRD/Factur-X (DocumentFileName, ConformanceLevel) fehlt."}}},
      {"xmp_names_other_file_and_profile",
       [](PdfAnalysis& p, InvoiceFormat&) {
         // Both values differ, and each gives its own finding: the name is held against the
         // attachment, the level against the profile in InvoiceFormat.
         p.fx_document_file_name = "invoice.xml";
         p.fx_conformance_level = "EXTENDED";
       },
       {{Severity::warning, "XMP-02", Layer::hybrid,
         "XMP nennt die Datei „invoice.xml“, eingebettet ist „factur-x.xml“."},
        {Severity::warning, "XMP-03", Layer::hybrid,
         "Profil laut XMP „EXTENDED“ passt nicht zum Profil der XML „EN 16931 (COMFORT)“."}}},
      // File names compare ASCII-case-insensitively; COMFORT, en-16931 and EN_16931 all mean
      // the profile EN 16931.
      {"xmp_spellings_that_match",
       [](PdfAnalysis& p, InvoiceFormat&) {
         p.fx_document_file_name = "FACTUR-X.XML";
         // The blanks around the value are deliberate input: they must be ignored along with the
         // hyphen and the lower case.
         p.fx_conformance_level = " en-16931 ";
       },
       {}},
      {"xmp_comfort_matches",
       [](PdfAnalysis& p, InvoiceFormat&) { p.fx_conformance_level = "comfort"; },
       {}},
      {"xmp_basic_wl_without_space",
       [](PdfAnalysis& p, InvoiceFormat& f) {
         // The level is written without the space of "BASIC WL". The format has to change too,
         // since the default profile would not match this level.
         p.fx_conformance_level = "BASICWL";
         f.profile = Profile::basic_wl;
       },
       {}},
      {"xmp_xrechnung_standard",
       [](PdfAnalysis& p, InvoiceFormat& f) {
         p.fx_conformance_level = "XRECHNUNG";
         f.standard = Standard::xrechnung;
         f.profile = Profile::xrechnung_cius;
       },
       {}},
      {"af_relationship_missing_not_in_af_wrong_mime",
       [](PdfAnalysis& p, InvoiceFormat&) {
         p.attachments[0].af_relationship.reset();
         p.attachments[0].in_af = false;
         // The MIME type is compared with its case: "text/XML" is reported although it differs
         // from the accepted "text/xml" in capitals only.
         p.attachments[0].mime = "text/XML";
       },
       {{Severity::warning, "AF-01", Layer::pdfa, "AFRelationship der Rechnungs-XML fehlt."},
        {Severity::warning, "AF-02", Layer::pdfa,
         "Die Rechnungs-XML ist nicht im /AF-Array des Dokuments verknüpft (PDF/A-3 Associated "
         "File)."},
        {Severity::warning, "AF-03", Layer::pdfa,
         "MIME-Typ der Rechnungs-XML ist „text/XML“ (erwartet text/xml)."}}},
      // The relationship is compared exactly; application/xml is an XML type.
      {"af_relationship_lower_case",
       [](PdfAnalysis& p, InvoiceFormat&) {
         // A wrong relationship shares AF-01 with a missing one, but the message quotes the value
         // and lists the accepted ones. "Data" would pass where "data" does not.
         p.attachments[0].af_relationship = "data";
         p.attachments[0].mime = "application/xml";
       },
       {{Severity::warning, "AF-01", Layer::pdfa,
         "AFRelationship der Rechnungs-XML ist „data“ (erwartet: Alternative, Data oder "
         "Source)."}}},
      {"mime_absent_upper_case_usual_name",
       [](PdfAnalysis& p, InvoiceFormat&) {
         // A missing MIME type is not reported, unlike a wrong one. The capitals in the attachment
         // name must neither make it unusual nor make it differ from the XMP name.
         p.attachments[0].mime.reset();
         p.attachments[0].name = "ZUGFeRD-invoice.xml";
         p.fx_document_file_name = "zugferd-invoice.xml";
       },
       {}},
      {"unusual_name_and_more_files",
       [](PdfAnalysis& p, InvoiceFormat&) {
         // The attachment and the XMP get the same unusual name, so that AF-04 appears without
         // XMP-02.
         p.attachments[0].name = "order-x.xml";
         p.fx_document_file_name = "order-x.xml";
         EmbeddedFile other;
         other.name = "logo.png";
         // The same file is added twice on purpose: AF-05 counts entries, not distinct names.
         // Three attachments less the invoice XML give the 2 in the message.
         p.attachments.push_back(other);
         p.attachments.push_back(other);
       },
       {{Severity::info, "AF-04", Layer::hybrid,
         "Ungewöhnlicher Dateiname der Rechnungs-XML: „order-x.xml“."},
        {Severity::info, "AF-05", Layer::hybrid,
         "Die PDF enthält 2 weitere eingebettete Datei(en). Diese werden nicht automatisch "
         "geöffnet."}}},
  };
}

class ContainerFindingsTest : public testing::TestWithParam<Case> {};

TEST_P(ContainerFindingsTest, FindingsInOrder) {
  PdfAnalysis pdf = clean_hybrid();
  InvoiceFormat format = comfort_format();
  // Has to run before container_findings(), which sees only the changed copies.
  GetParam().change(pdf, format);
  const std::vector<Finding> got = container_findings(pdf, &format);
  const std::vector<Expected>& want = GetParam().findings;
  // ASSERT stops the test on a different count. The loop below indexes got up to want.size() and
  // would read past its end if findings were missing.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].severity, want[i].severity) << i;
    EXPECT_EQ(got[i].rule, want[i].rule) << i;
    EXPECT_EQ(got[i].layer, want[i].layer) << i;
    EXPECT_EQ(got[i].message, want[i].message) << i;
    EXPECT_EQ(got[i].hint, want[i].hint) << i;
    // A container finding is about the PDF and not about a business term of the invoice, so bt
    // stays empty in every case.
    EXPECT_FALSE(got[i].bt.has_value()) << i;
  }
}

// The case name becomes part of the test name, so it has to be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Checks, ContainerFindingsTest, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Without an XML format (the attachment could not be read) the profile is not compared.
TEST(ContainerFindings, NoProfileComparisonWithoutFormat) {
  PdfAnalysis pdf = clean_hybrid();
  // Differs from the profile of the otherwise clean PDF's XML, and nothing else is wrong, so an
  // empty result shows that a null format skips the comparison.
  pdf.fx_conformance_level = "MINIMUM";
  EXPECT_TRUE(container_findings(pdf, nullptr).empty());
}

}  // namespace
}  // namespace fakturo
