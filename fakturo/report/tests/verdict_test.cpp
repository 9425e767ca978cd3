// The overall verdict over hand-built check results: every verdict code with its headline,
// explanation, rows and the authoritative flag.
#include "fakturo/report/verdict.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fakturo/report/report_json.hpp"

namespace fakturo {
namespace {

// Base identifier of the clean XRechnung fixture, stored as both the normalised and the raw
// customization id. kCvdId below is this string plus a second "#compliant#" segment, so the CVD
// case differs from the plain passing case in nothing but that extension.
constexpr const char* kXRechnungId =
    "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
constexpr const char* kCvdId =
    "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0#compliant#"
    "urn:xeinkauf.de:kosit:xrechnung:cvd_0.9";
// Full rule set name as the official result carries it. The expected rows quote it without the
// bracketed publisher: "EN 16931 Validation Artefacts 1.3.15 (CEN/TC 434)" becomes "EN 16931
// Validation Artefacts 1.3.15".
constexpr const char* kCenSet = "EN 16931 Validation Artefacts 1.3.15 (CEN/TC 434)";
constexpr const char* kKositSet = "XRechnung-Schematron 2.5.0 für XRechnung 3.0.2 (KoSIT)";
// Shortened names of both sets in the order of rule_sets, joined by a comma. The leading space is
// part of the expected text, because this suffix is appended directly to the sentence of the rules
// row.
constexpr const char* kBothSets =
    " (EN 16931 Validation Artefacts 1.3.15, XRechnung-Schematron 2.5.0 für XRechnung 3.0.2)";

// Fills the aggregate by position, so a reordered or inserted member of Finding has to be followed
// here. The fourth and sixth members stay empty because no expectation in these cases depends on
// them.
Finding finding(Severity severity, const char* rule, Layer layer, const char* message) {
  return {severity, rule, layer, std::nullopt, message, std::nullopt};
}

// A clean XRechnung UBL invoice whose official rules ran completely.
XmlCheckResult xrechnung_ubl() {
  // The findings list stays empty, so a case that needs errors or warnings assigns its own list,
  // and the counts in its expected texts come from that list alone.
  XmlCheckResult r;
  InvoiceFormat& f = r.invoice.format;
  f.syntax = Syntax::ubl;
  f.document = DocumentKind::invoice;
  f.standard = Standard::xrechnung;
  f.version = "3.0";
  f.profile = Profile::xrechnung_cius;
  f.customization_id = kXRechnungId;
  f.customization_id_raw = kXRechnungId;
  // The label reappears word for word in the profile row ("Erkannte Profilkennung: XRechnung 3.0 ·
  // UBL."), whereas the headline uses a different short name, "XRechnung 3.0".
  f.label = "XRechnung 3.0 · UBL";
  f.einvoice_capable = true;
  r.official.applied = true;
  r.official.rule_sets = {kCenSet, kKositSet};
  // An arbitrary but recognisable number that must come back in the rules row as "1234 Prüfungen".
  // It has to be above zero: rules that were applied but evaluated nothing turn the verdict into a
  // failure.
  r.official.evaluated = 1234;
  // The schema name doubles as the sign that the document matched a known schema. Cases reset it
  // to get either a root element failure or a schema check that did not run.
  r.official.xsd = "UBL 2.1 Invoice";
  return r;
}

// A clean EN 16931 UBL invoice (no XRechnung) whose CEN rules ran completely.
XmlCheckResult en16931_ubl() {
  // Derives from the XRechnung fixture, so syntax, capability, schema name and the count of 1234
  // carry over. A change to that fixture therefore also moves the expectations built on this one.
  XmlCheckResult r = xrechnung_ubl();
  InvoiceFormat& f = r.invoice.format;
  f.standard = Standard::en16931;
  // The version belongs to XRechnung and would otherwise be left over from the base fixture; the
  // expected headline here is "E-Rechnung (EN 16931)" without a version.
  f.version.reset();
  f.profile = Profile::en16931_comfort;
  f.customization_id = "urn:cen.eu:en16931:2017";
  f.customization_id_raw = "urn:cen.eu:en16931:2017";
  f.label = "EN 16931 · EN 16931 (COMFORT) · UBL";
  // Replaces both sets by the CEN one. The matching rules row is titled "Offizielle Regeln EN
  // 16931 (CEN)" and names one set in its brackets.
  r.official.rule_sets = {kCenSet};
  return r;
}

// A clean Factur-X EN 16931 invoice as embedded in a hybrid PDF.
XmlCheckResult facturx_cii() {
  // Second derivation step: the plain EN 16931 identifier and the single CEN rule set are
  // inherited, while syntax, standard, label, schema name and count are replaced.
  XmlCheckResult r = en16931_ubl();
  InvoiceFormat& f = r.invoice.format;
  f.syntax = Syntax::cii;
  f.standard = Standard::zugferd_facturx;
  f.label = "ZUGFeRD / Factur-X · EN 16931 (COMFORT) · CII";
  r.official.xsd = "UN/CEFACT CII D16B";
  // Deliberately unlike the 1234 of the UBL fixtures, so a row that shows 321 can only have taken
  // its count from this result.
  r.official.evaluated = 321;
  return r;
}

// A MINIMUM profile invoice that starts from an empty result instead of a clean fixture.
// Capability, applied rules and rule sets keep their defaults; only the schema name and a note
// saying why the rules do not apply are filled in.
XmlCheckResult cii_minimum() {
  XmlCheckResult r;
  InvoiceFormat& f = r.invoice.format;
  f.syntax = Syntax::cii;
  f.document = DocumentKind::invoice;
  f.standard = Standard::zugferd_facturx;
  f.profile = Profile::minimum;
  f.label = "ZUGFeRD / Factur-X · MINIMUM · CII";
  // With no findings this note becomes the text of the rules row, with status skip. As soon as an
  // error is listed, the row shows the error count instead; the two MINIMUM cases cover both
  // outcomes.
  r.official.note =
      "Profil MINIMUM: Die Regeln der EN 16931 gelten nur für vollständige E-Rechnungen und "
      "werden daher nicht angewendet.";
  r.official.xsd = "UN/CEFACT CII D16B";
  return r;
}

// A ZUGFeRD 1.0 invoice, likewise built from an empty result. Unlike the MINIMUM fixture it sets
// no schema name, and the expected rows then go straight from "profile" to "rules".
XmlCheckResult zugferd1() {
  XmlCheckResult r;
  InvoiceFormat& f = r.invoice.format;
  f.syntax = Syntax::zugferd1;
  f.document = DocumentKind::invoice;
  f.standard = Standard::zugferd1;
  f.version = "1.0";
  f.profile = Profile::comfort;
  f.label = "ZUGFeRD 1.0 · COMFORT · CII 1.0";
  r.official.note =
      "ZUGFeRD 1.0 ist nicht EN 16931-konform – die offiziellen Regeln sind nicht anwendbar.";
  return r;
}

// A hybrid PDF marked PDF/A-3 B whose rows all pass, with complete XMP and a well-embedded
// invoice XML.
PdfAnalysis hybrid_pdf() {
  PdfAnalysis p;
  p.pdfa_part = "3";
  // Part "3" and conformance "B" are joined with the letter in lower case: the PDF/A row reads
  // "PDF/A-3b".
  p.pdfa_conformance = "B";
  p.fx_namespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";
  p.fx_conformance_level = "EN 16931";
  p.fx_version = "1.0";
  // Must equal the name of the embedded file below for the XMP row to be a match. A case that
  // renames the attachment changes this name as well to keep the XMP row passing.
  p.fx_document_file_name = "factur-x.xml";
  EmbeddedFile xml;
  xml.name = "factur-x.xml";
  xml.af_relationship = "Alternative";
  xml.in_af = true;
  xml.mime = "text/xml";
  xml.is_invoice_xml = true;
  p.attachments = {xml};
  // Index into attachments, not a count: 0 selects the one file added above. The list and the
  // index have to be changed together.
  p.invoice_attachment = 0;
  // The number of rows is quoted in the passing text ("2 Prüfpunkte nach ISO 19005-3 erfüllt").
  // Cases overwrite rows by position, with 0 for the file structure and 1 for the fonts, so a new
  // row belongs at the end and changes the expected count.
  p.pdfa_checks = {{"struct", "6.1", "Dateistruktur", CheckStatus::ok, "keine Probleme"},
                   {"fonts", "6.2.11", "Schriften", CheckStatus::ok, "keine Probleme"}};
  return p;
}

using Rows = std::vector<CheckRow>;

// One row of the test table: the inputs of decide_verdict first, then what the verdict must
// contain. The cases are written as positional aggregates, so a new member goes at the end with a
// default value, as pdf_error does, or every case has to be edited.
struct Case {
  // Becomes the last part of the test name. GoogleTest requires such names to be unique, not
  // empty, and made of letters, digits and underscores, so no spaces or hyphens.
  const char* name;
  // The kind of source steers more than a label. With the same hybrid PDF present, "zugferd" adds
  // the rows for PDF/A, XMP and embedding, "pair" leaves them out, and "pdf" gives a verdict of no
  // structured data.
  InputKind kind;
  // A factory rather than a value: the test builds a fresh result when it runs. An empty optional
  // stands for an XML that is absent or could not be read and reaches decide_verdict as a null
  // pointer.
  std::function<std::optional<XmlCheckResult>()> xml;
  std::optional<std::string> xml_error;
  std::function<std::optional<PdfAnalysis>()> pdf;
  // Findings about the PDF as a container. They are passed separately from the findings inside the
  // XML result, and their errors still count in the text of an incomplete verdict.
  std::vector<Finding> container;
  // Expected.
  VerdictCode code;
  // Coarser than the code. In this table passed maps to valid; incomplete, profile_not_checked and
  // the two defect codes map to limited; failed, no_einvoice and xml_unreadable map to invalid.
  VerdictStatus status;
  std::string title;
  std::string text;
  // Compared by position, so the order is part of the expectation: xml, profile, xsd, rules, then
  // pdfa, xmp and embed for a hybrid file. A check that does not apply has no row at all instead
  // of an empty one.
  Rows rows;
  // Not the same as passing: it is true for failed and incomplete verdicts too, and false where
  // the profile is outside the full check or no XML could be evaluated.
  bool authoritative;
  std::optional<std::string> pdf_error = std::nullopt;  // why the PDF could not be read
};

// Rows that several cases share unchanged. The detail combines the syntax with the origin of the
// XML, so a separate file next to a PDF or an embedded one needs a different text for the same
// check.
const CheckRow kRowUblFile{CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::ok, "UBL, XML-Datei"};
const CheckRow kRowCiiEmbedded{CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::ok,
                               "CII, in der PDF eingebettet"};
// The status is ok because an identifier was recognised. The text limits that claim on purpose,
// and a failing invoice keeps this same row.
const CheckRow kProfileXRechnung{
    CheckId::profile, "Profil", CheckStatus::ok,
    "Erkannte Profilkennung: XRechnung 3.0 · UBL. Die Kennung allein bestätigt nicht, dass die "
    "Datei die Anforderungen dieses Profils erfüllt."};
const CheckRow kProfileEn16931{
    CheckId::profile, "Profil", CheckStatus::ok,
    "Erkannte Profilkennung: EN 16931 · EN 16931 (COMFORT) · UBL. Die Kennung allein bestätigt "
    "nicht, dass die Datei die Anforderungen dieses Profils erfüllt."};
const CheckRow kProfileFacturx{
    CheckId::profile, "Profil", CheckStatus::ok,
    "Erkannte Profilkennung: ZUGFeRD / Factur-X · EN 16931 (COMFORT) · CII. Die Kennung allein "
    "bestätigt nicht, dass die Datei die Anforderungen dieses Profils erfüllt."};
// The schema name in the text is the value of official.xsd, here the one set by the UBL fixtures.
const CheckRow kXsdUblOk{CheckId::xsd, "XML-Schema (XSD)", CheckStatus::ok,
                         "Aufbau entspricht dem Schema UBL 2.1 Invoice"};
const CheckRow kXsdCiiOk{CheckId::xsd, "XML-Schema (XSD)", CheckStatus::ok,
                         "Aufbau entspricht dem Schema UN/CEFACT CII D16B"};
// Expected when the schema name is empty and a schema finding starts with "Schemaprüfung nicht
// möglich:". An empty name without such a finding is a different situation, an unknown root
// element, and has its own text.
const CheckRow kXsdNotRun{CheckId::xsd, "XML-Schema (XSD)", CheckStatus::fail,
                          "Die Schemaprüfung konnte nicht durchgeführt werden."};
// The explicit std::string is needed because kBothSets is a pointer: two character pointers cannot
// be added, and only neighbouring literals are joined by the compiler.
const CheckRow kRulesXRechnungOk{CheckId::rules, "Offizielle Regeln CEN + KoSIT", CheckStatus::ok,
                                 std::string("alle Regeln erfüllt – 1234 Prüfungen") + kBothSets};
const CheckRow kRulesCenOk{
    CheckId::rules, "Offizielle Regeln EN 16931 (CEN)", CheckStatus::ok,
    "alle Regeln erfüllt – 1234 Prüfungen (EN 16931 Validation Artefacts 1.3.15)"};
// Same title and rule set as the UBL row above, but with the count 321 of the CII fixture.
const CheckRow kRulesCiiOk{
    CheckId::rules, "Offizielle Regeln EN 16931 (CEN)", CheckStatus::ok,
    "alle Regeln erfüllt – 321 Prüfungen (EN 16931 Validation Artefacts 1.3.15)"};
// Built from three values of hybrid_pdf: part "3", conformance "B" and the two check rows.
const CheckRow kPdfaOk{CheckId::pdfa, "PDF/A-3", CheckStatus::ok,
                       "PDF/A-3b – 2 Prüfpunkte nach ISO 19005-3 erfüllt"};
// Conformance level and version as read from the XMP fields, "EN 16931" and "1.0", joined by the
// word "Version".
const CheckRow kXmpOk{CheckId::xmp, "ZUGFeRD-Metadaten (XMP)", CheckStatus::ok,
                      "EN 16931, Version 1.0"};
const CheckRow kEmbedOk{CheckId::embed, "Einbettung der XML", CheckStatus::ok, "factur-x.xml"};

// Explanation of a pass without hints for a single XML file, and also for a pair: a separate PDF
// beside the XML adds nothing to what was checked.
const char* const kPassedText =
    "Im vollständig ausgeführten Prüfumfang wurden keine Fehler festgestellt. Die XML hat die "
    "hier aufgeführten Schema- und Regelprüfungen bestanden. Das bestätigt keine inhaltliche "
    "Richtigkeit der Rechnung.";
// The variant for a hybrid file. It extends the claim to the three PDF checks and adds the
// paragraph on which of the two representations counts for VAT.
const char* const kPassedHybridText =
    "Im vollständig ausgeführten Prüfumfang wurden keine Fehler festgestellt. Die XML hat die "
    "hier aufgeführten Schema- und Regelprüfungen bestanden, die PDF die aufgeführten "
    "ZUGFeRD-Prüfungen zu PDF/A-3, Metadaten und Einbettung. Das bestätigt keine inhaltliche "
    "Richtigkeit der Rechnung. Für die umsatzsteuerliche Beurteilung in Deutschland sind bei "
    "hybriden E-Rechnungen die strukturierten Rechnungsdaten maßgeblich. Abweichende Angaben im "
    "PDF-Bildteil können zusätzliche steuerliche Folgen haben und sollten mit dem "
    "Rechnungssteller geklärt werden. Das technische Prüfergebnis ist keine steuerliche Freigabe.";
// Common ending of the texts for unchecked profiles. It starts with a space because each case puts
// its own first sentence, with the reason for that profile, directly before it.
const char* const kProfileNotCheckedTail =
    " Für dieses Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein "
    "abschließendes Prüfurteil wird nicht erteilt. Ob die Datei die Voraussetzungen einer "
    "E-Rechnung nach § 14 UStG erfüllt, ergibt sich aus dieser Prüfung nicht.";
// Shared by MINIMUM and ZUGFeRD 1.0, which are recognised but not fully checked. A file without a
// known profile gets a headline of its own.
const char* const kPartialProfileTitle =
    "Profil erkannt, durch dieses Programm nicht vollständig geprüft – kein abschließendes "
    "Prüfurteil";
// Used when no invoice XML was recognised and nothing explains why. If a read error or an invoice
// XML that was found but not used is known, other texts replace it, because this one states
// something about the content of the PDF.
const char* const kNoDataText =
    "In dieser PDF wurden keine strukturierten Rechnungsdaten erkannt. Für Deutschland gilt: Eine "
    "Rechnung, die ausschließlich als unstrukturiertes PDF vorliegt, ist eine ‚sonstige Rechnung‘ "
    "und keine E-Rechnung im Sinne von § 14 des Umsatzsteuergesetzes. Ob das Dokument überhaupt "
    "eine Rechnung ist oder strukturierte Daten separat übermittelt wurden, ergibt sich daraus "
    "nicht.";
const CheckRow kNoDataRow{CheckId::xml, "Strukturierte Rechnungsdaten (XML)", CheckStatus::fail,
                          "In dieser PDF wurde keine eingebettete Rechnungs-XML erkannt."};
const char* const kUnreadableText =
    "Die Rechnungs-XML ist fehlerhaft oder hat kein unterstütztes Format. Bitte beim "
    "Rechnungssteller eine korrekte E-Rechnung anfordern.";
// Opening for an incomplete verdict without any error. The reason follows after the colon, then
// kIncompleteTail. It may be expected only if neither the XML findings nor the container findings
// hold an error, since it says that none was found.
const char* const kIncompleteHead =
    "Es wurden keine Fehler gefunden, aber nicht alle vorgesehenen Prüfungen konnten ausgeführt "
    "werden: ";
// Opening for an incomplete verdict that also has errors. It drops the claim that none were found;
// the count follows after the reason as in kOneError.
const char* const kIncompleteWithErrorsHead =
    "Nicht alle vorgesehenen Prüfungen konnten ausgeführt werden: ";
const char* const kIncompleteTail =
    " Das Ergebnis ist daher keine Bestätigung der Normkonformität.";
// Goes between the reason and the closing sentence. The one error may come from the XML findings
// or from the PDF container.
const char* const kOneError =
    " Außerdem wurden 1 Fehler festgestellt (Details im Reiter „Prüfung“).";
const char* const kStandInNote =
    "Die offiziellen Regeln (EN 16931, XRechnung) sind in dieser Programmversion noch nicht "
    "verfügbar und wurden nicht angewendet.";

template <class F>
std::function<std::optional<XmlCheckResult>()> xml_with(XmlCheckResult (*base)(), F change) {
  return [=] {
    XmlCheckResult r = base();
    change(r);
    return std::optional<XmlCheckResult>(std::move(r));
  };
}
// The unchanged fixture as a factory, expressed as a change that does nothing so that both helpers
// share one path.
std::function<std::optional<XmlCheckResult>()> xml_of(XmlCheckResult (*base)()) {
  return xml_with(base, [](XmlCheckResult&) {});
}
template <class F>
std::function<std::optional<PdfAnalysis>()> pdf_with(F change) {
  return [=] {
    PdfAnalysis p = hybrid_pdf();
    change(p);
    return std::optional<PdfAnalysis>(std::move(p));
  };
}
// Empty optionals, which the test turns into null pointers. They say that there is no result,
// which is different from a result with empty fields.
const auto kNoXml = [] { return std::optional<XmlCheckResult>(); };
const auto kNoPdf = [] { return std::optional<PdfAnalysis>(); };
const auto kHybrid = pdf_with([](PdfAnalysis&) {});

// Passing verdicts: XRechnung, with hints, the CVD scenario, a pair, a hybrid PDF.
std::vector<Case> passed_cases() {
  // Warnings are treated by origin. A plausibility or rule warning changes the headline to the one
  // with hints, while the XMP-02 warning of the container turns only its own row to warn and
  // leaves headline and explanation as for a clean pass.
  return {
      {"passed_xrechnung",
       InputKind::xml,
       xml_of(xrechnung_ubl),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::passed,
       VerdictStatus::valid,
       "Technische Prüfung: keine Fehler im geprüften Umfang – XRechnung 3.0",
       kPassedText,
       {kRowUblFile, kProfileXRechnung, kXsdUblOk, kRulesXRechnungOk},
       true},

      // W counts only the two rule layers: a plausibility warning leaves the rules row "ok"
      // but gives the headline with hints.
      {"passed_with_plausibility_warning",
       InputKind::xml,
       xml_with(xrechnung_ubl,
                [](XmlCheckResult& r) {
                  r.findings = {
                      finding(Severity::warning, "LINE-CALC", Layer::plausibility, "Abweichung")};
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::passed,
       VerdictStatus::valid,
       "Technische Prüfung: keine Regelverstöße im geprüften Umfang; Hinweise vorhanden – "
       "XRechnung 3.0",
       "Im vollständig ausgeführten Prüfumfang wurden keine Fehler festgestellt. Die XML hat die "
       "hier aufgeführten Schema- und Regelprüfungen bestanden. Bitte beachten Sie die Hinweise. "
       "Das bestätigt keine inhaltliche Richtigkeit der Rechnung.",
       {kRowUblFile, kProfileXRechnung, kXsdUblOk, kRulesXRechnungOk},
       true},

      // The CVD scenario counts: the rules row names it, the headline label says (CVD).
      {"passed_xrechnung_cvd",
       InputKind::xml,
       xml_with(xrechnung_ubl,
                [](XmlCheckResult& r) {
                  // Only the identifiers change; the label stays "XRechnung 3.0 · UBL". That is
                  // why the profile row is the ordinary one while the headline gains "(CVD)" and
                  // the rules row gains the scenario suffix.
                  r.invoice.format.customization_id = kCvdId;
                  r.invoice.format.customization_id_raw = kCvdId;
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::passed,
       VerdictStatus::valid,
       "Technische Prüfung: keine Fehler im geprüften Umfang – XRechnung 3.0 (CVD)",
       kPassedText,
       {kRowUblFile,
        kProfileXRechnung,
        kXsdUblOk,
        {CheckId::rules, "Offizielle Regeln CEN + KoSIT", CheckStatus::ok,
         std::string("alle Regeln erfüllt – 1234 Prüfungen") + kBothSets +
             " · Prüfszenario XRechnung CVD"}},
       true},

      // A source "pair" changes only the xml row text.
      {"passed_pair_en16931",
       InputKind::pair,
       xml_of(en16931_ubl),
       std::nullopt,
       kHybrid,
       {},
       VerdictCode::passed,
       VerdictStatus::valid,
       "Technische Prüfung: keine Fehler im geprüften Umfang – E-Rechnung (EN 16931)",
       kPassedText,
       {{CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::ok, "UBL, separate Datei"},
        kProfileEn16931,
        kXsdUblOk,
        kRulesCenOk},
       true},

      {"passed_hybrid_with_xmp_warning",
       InputKind::zugferd,
       xml_of(facturx_cii),
       std::nullopt,
       kHybrid,
       {finding(Severity::warning, "XMP-02", Layer::hybrid,
                "XMP nennt die Datei „invoice.xml“, eingebettet ist „factur-x.xml“.")},
       VerdictCode::passed,
       VerdictStatus::valid,
       "Technische Prüfung: keine Fehler im geprüften Umfang – ZUGFeRD/Factur-X-Rechnung",
       kPassedHybridText,
       {kRowCiiEmbedded,
        kProfileFacturx,
        kXsdCiiOk,
        kRulesCiiOk,
        kPdfaOk,
        {CheckId::xmp, "ZUGFeRD-Metadaten (XMP)", CheckStatus::warn,
         "XMP nennt die Datei „invoice.xml“, eingebettet ist „factur-x.xml“."},
        kEmbedOk},
       true},
  };
}

// Errors and warnings of the rules, listed and unlisted.
std::vector<Case> rule_count_cases() {
  // Each case changes only the findings of a clean, fully evaluated XRechnung, so the counts in
  // text and rows come from the list alone. In the failed cases the headline says "XRechnung"
  // without the version that the passing headline carries.
  return {
      {"failed_plausibility_error_xrechnung",
       InputKind::xml,
       xml_with(xrechnung_ubl,
                [](XmlCheckResult& r) {
                  // One error in the KoSIT layer. The count 1 must appear both in the explanation
                  // and in the rules row, and the row keeps the names of the rule sets behind it.
                  r.findings = {finding(Severity::error, "BR-DE-15", Layer::kosit_rules, "fehlt")};
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::failed,
       VerdictStatus::invalid,
       "Technische Prüfung: Fehler festgestellt – XRechnung",
       "Die XML verletzt 1 geprüfte Regel(n) der EN 16931 bzw. XRechnung. Bitte beim "
       "Rechnungssteller eine korrigierte Rechnung anfordern.",
       {kRowUblFile,
        kProfileXRechnung,
        kXsdUblOk,
        {CheckId::rules, "Offizielle Regeln CEN + KoSIT", CheckStatus::fail,
         std::string("1 Fehler – Details im Reiter „Prüfung“") + kBothSets}},
       true},

      // A summary of unlisted failures counts as the failures it stands for: 1 + 10 in E.
      {"failed_with_unlisted_errors",
       InputKind::xml,
       xml_with(xrechnung_ubl,
                [](XmlCheckResult& r) {
                  // The listed error has to be assigned first: the assignment replaces the whole
                  // list and would drop a summary that had been added before it.
                  r.findings = {finding(Severity::error, "BR-25", Layer::cen_rules, "fehlt")};
                  // Appends one summary for ten more failures of the same rule. The expected 11
                  // shows that the summary is weighed by the number it stands for; counting list
                  // entries would give 2.
                  push_unlisted_findings(r.findings, Severity::error, "BR-25", Layer::cen_rules,
                                         10);
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::failed,
       VerdictStatus::invalid,
       "Technische Prüfung: Fehler festgestellt – XRechnung",
       "Die XML verletzt 11 geprüfte Regel(n) der EN 16931 bzw. XRechnung. Bitte beim "
       "Rechnungssteller eine korrigierte Rechnung anfordern.",
       {kRowUblFile,
        kProfileXRechnung,
        kXsdUblOk,
        {CheckId::rules, "Offizielle Regeln CEN + KoSIT", CheckStatus::fail,
         std::string("11 Fehler – Details im Reiter „Prüfung“") + kBothSets}},
       true},

      // Likewise in W: one listed warning and twelve unlisted ones.
      {"passed_with_unlisted_warnings",
       InputKind::xml,
       xml_with(xrechnung_ubl,
                [](XmlCheckResult& r) {
                  // A warning in a rule layer, unlike the plausibility warning above, also turns
                  // the rules row to warn. The total is 1 listed plus 12 unlisted, so the row says
                  // "13 Hinweis(e)", and the verdict is still a pass.
                  r.findings = {finding(Severity::warning, "BR-CL-23", Layer::cen_rules, "Code")};
                  push_unlisted_findings(r.findings, Severity::warning, "BR-CL-23",
                                         Layer::cen_rules, 12);
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::passed,
       VerdictStatus::valid,
       "Technische Prüfung: keine Regelverstöße im geprüften Umfang; Hinweise vorhanden – "
       "XRechnung 3.0",
       "Im vollständig ausgeführten Prüfumfang wurden keine Fehler festgestellt. Die XML hat die "
       "hier aufgeführten Schema- und Regelprüfungen bestanden. Bitte beachten Sie die Hinweise. "
       "Das bestätigt keine inhaltliche Richtigkeit der Rechnung.",
       {kRowUblFile,
        kProfileXRechnung,
        kXsdUblOk,
        {CheckId::rules, "Offizielle Regeln CEN + KoSIT", CheckStatus::warn,
         std::string("keine Fehler, 13 Hinweis(e)") + kBothSets}},
       true},
  };
}

// Failures of the schema, and rules that evaluated nothing.
std::vector<Case> failed_schema_and_rules_cases() {
  // These cases keep three causes of failure apart: a document that violates its schema, a root
  // element that matches no schema (schema name reset, no finding), and applied rules with a count
  // of zero. Each has its own explanation, and a schema failure leaves the rules row ok as long as
  // no rule error is listed.
  return {
      // Schema errors are not counted in E; three of them give the plural word.
      {"failed_schema_only",
       InputKind::xml,
       xml_with(en16931_ubl,
                [](XmlCheckResult& r) {
                  // Count and findings describe the same three violations. The row must say "3
                  // Verstöße", so the two sources are not added up to 6.
                  r.official.xsd_errors = 3;
                  for (int i = 0; i < 3; ++i)
                    r.findings.push_back(finding(Severity::error, "cvc-elt.1", Layer::schema, "x"));
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::failed,
       VerdictStatus::invalid,
       "Technische Prüfung: Fehler festgestellt – E-Rechnung (EN 16931)",
       "Die XML ist nicht schemakonform aufgebaut (XML-Schema/XSD). Bitte beim Rechnungssteller "
       "eine korrigierte Rechnung anfordern.",
       {kRowUblFile,
        kProfileEn16931,
        {CheckId::xsd, "XML-Schema (XSD)", CheckStatus::fail,
         "3 Verstöße gegen das Schema UBL 2.1 Invoice – Details im Reiter „Prüfung“"},
        kRulesCenOk},
       true},

      {"failed_schema_finding_without_count",
       InputKind::xml,
       xml_with(en16931_ubl,
                [](XmlCheckResult& r) {
                  // Here xsd_errors is left alone and the schema finding is the only evidence. The
                  // row then says "1 Verstoß" in the singular, and the explanation combines both
                  // faults: two rule errors plus the schema, not three rule errors.
                  r.findings = {finding(Severity::error, "XSD", Layer::schema, "x"),
                                finding(Severity::error, "BR-CO-10", Layer::cen_rules, "y"),
                                finding(Severity::error, "BR-CO-11", Layer::cen_rules, "z")};
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::failed,
       VerdictStatus::invalid,
       "Technische Prüfung: Fehler festgestellt – E-Rechnung (EN 16931)",
       "Die XML verletzt 2 geprüfte Regel(n) der EN 16931 und ist nicht schemakonform (XSD). "
       "Bitte beim Rechnungssteller eine korrigierte Rechnung anfordern.",
       {kRowUblFile,
        kProfileEn16931,
        {CheckId::xsd, "XML-Schema (XSD)", CheckStatus::fail,
         "1 Verstoß gegen das Schema UBL 2.1 Invoice – Details im Reiter „Prüfung“"},
        {CheckId::rules, "Offizielle Regeln EN 16931 (CEN)", CheckStatus::fail,
         "2 Fehler – Details im Reiter „Prüfung“ (EN 16931 Validation Artefacts 1.3.15)"}},
       true},

      {"failed_root_without_schema",
       InputKind::xml,
       xml_with(en16931_ubl, [](XmlCheckResult& r) { r.official.xsd.reset(); }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::failed,
       VerdictStatus::invalid,
       "Technische Prüfung: Fehler festgestellt – E-Rechnung (EN 16931)",
       "Die XML ist nicht schemakonform aufgebaut (XML-Schema/XSD). Bitte beim Rechnungssteller "
       "eine korrigierte Rechnung anfordern.",
       {kRowUblFile,
        kProfileEn16931,
        {CheckId::xsd, "XML-Schema (XSD)", CheckStatus::fail,
         "Wurzelelement oder Namensraum entspricht weder UBL 2.1 (Invoice/CreditNote) noch "
         "UN/CEFACT CII – die Datei ist keine normgerechte E-Rechnung und kann nicht geprüft "
         "werden."},
        kRulesCenOk},
       true},

      // Rules that ran but evaluated nothing fail the invoice without claiming a schema
      // failure, and the rules row says they could not be evaluated.
      {"failed_rules_evaluated_nothing",
       InputKind::xml,
       xml_with(en16931_ubl, [](XmlCheckResult& r) { r.official.evaluated = 0; }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::failed,
       VerdictStatus::invalid,
       "Technische Prüfung: Fehler festgestellt – E-Rechnung (EN 16931)",
       "Die offiziellen Regeln konnten auf diese Datei nicht ausgewertet werden; die XML enthält "
       "keine Angaben, auf die sich ihre Prüfungen beziehen. Bitte beim Rechnungssteller eine "
       "korrigierte Rechnung anfordern.",
       {kRowUblFile,
        kProfileEn16931,
        kXsdUblOk,
        {CheckId::rules, "Offizielle Regeln EN 16931 (CEN)", CheckStatus::fail,
         "Regeln konnten nicht ausgewertet werden – 0 Prüfungen (EN 16931 Validation Artefacts "
         "1.3.15)"}},
       true},

      {"failed_rules_evaluated_nothing_with_errors",
       InputKind::xml,
       xml_with(en16931_ubl,
                [](XmlCheckResult& r) {
                  // Zero evaluated rules would by itself give the text that the rules could not be
                  // evaluated. With an error listed, the error takes precedence in the explanation
                  // and in the rules row.
                  r.official.evaluated = 0;
                  // The layer is mandatory_terms, not one of the official rule layers, and still
                  // counts as one violated rule: both the explanation and the rules row show 1.
                  r.findings = {
                      finding(Severity::error, "BR-16", Layer::mandatory_terms, "keine Position")};
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::failed,
       VerdictStatus::invalid,
       "Technische Prüfung: Fehler festgestellt – E-Rechnung (EN 16931)",
       "Die XML verletzt 1 geprüfte Regel(n) der EN 16931. Bitte beim Rechnungssteller eine "
       "korrigierte Rechnung anfordern.",
       {kRowUblFile,
        kProfileEn16931,
        kXsdUblOk,
        {CheckId::rules, "Offizielle Regeln EN 16931 (CEN)", CheckStatus::fail,
         "1 Fehler – Details im Reiter „Prüfung“ (EN 16931 Validation Artefacts 1.3.15)"}},
       true},
  };
}

// Checks that could not all be done.
std::vector<Case> incomplete_cases() {
  // An incomplete check outranks errors: three of these cases list an error of the schema check
  // and one an error of the PDF, yet none is expected as failed. The explanation is put together
  // from the opening, the reason, the error count if there is one, and the closing sentence.
  return {
      // The time-out warning of the official checks counts in W.
      {"incomplete_timed_out",
       InputKind::xml,
       xml_with(xrechnung_ubl,
                [](XmlCheckResult& r) {
                  // With applied set to false, the zero count below means that the rules did not
                  // finish. It must not be taken for rules that ran and evaluated nothing, which
                  // would be a failure.
                  r.official.applied = false;
                  // Without a finished rule set the row loses the word "Offizielle" and the
                  // bracketed names: "Regeln EN 16931 / XRechnung".
                  r.official.rule_sets.clear();
                  r.official.evaluated = 0;
                  // This flag selects the headline with "Zeitlimit erreicht"; the other incomplete
                  // cases have the short headline. The sentence about 90 seconds comes from the
                  // note.
                  r.official.timed_out = true;
                  r.official.note =
                      "Die offizielle Regelprüfung konnte nicht abgeschlossen werden: Zeitlimit "
                      "von 90 s überschritten";
                  r.findings = {
                      finding(Severity::warning, "SCHEMATRON", Layer::cen_rules, "abgebrochen")};
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::incomplete,
       VerdictStatus::limited,
       "Technische Prüfung unvollständig – Zeitlimit erreicht; keine abschließende Bewertung",
       // The note is no sentence of its own: the text ends it.
       std::string(kIncompleteHead) +
           "Die offizielle Regelprüfung konnte nicht abgeschlossen werden: Zeitlimit von 90 s "
           "überschritten." +
           kIncompleteTail,
       {kRowUblFile,
        kProfileXRechnung,
        kXsdUblOk,
        {CheckId::rules, "Regeln EN 16931 / XRechnung", CheckStatus::warn,
         "keine Fehler, 1 Hinweis(e)"}},
       true},

      // Time limit and a schema check that was not possible: the error counts in the summary,
      // so the text does not say that none was found.
      {"incomplete_timed_out_with_an_error",
       InputKind::xml,
       xml_with(xrechnung_ubl,
                [](XmlCheckResult& r) {
                  r.official.applied = false;
                  r.official.rule_sets.clear();
                  r.official.evaluated = 0;
                  r.official.timed_out = true;
                  // Together with the "nicht möglich" finding below this gives kXsdNotRun. The
                  // time limit still decides the headline and the reason; the missing schema check
                  // shows only in its row and in the error count.
                  r.official.xsd.reset();
                  r.official.note =
                      "Die offizielle Regelprüfung konnte nicht abgeschlossen werden: Zeitlimit "
                      "von 90 s überschritten";
                  // One error and one warning, counted in different places: the schema error
                  // appears in the explanation as "1 Fehler", while the rules row still says
                  // "keine Fehler, 1 Hinweis(e)" because the error is not from a rule layer.
                  r.findings = {
                      finding(Severity::error, "XSD", Layer::schema,
                              "Schemaprüfung nicht möglich: Grenze überschritten"),
                      finding(Severity::warning, "SCHEMATRON", Layer::cen_rules, "abgebrochen")};
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::incomplete,
       VerdictStatus::limited,
       "Technische Prüfung unvollständig – Zeitlimit erreicht; keine abschließende Bewertung",
       std::string(kIncompleteWithErrorsHead) +
           "Die offizielle Regelprüfung konnte nicht abgeschlossen werden: Zeitlimit von 90 s "
           "überschritten. Außerdem wurden 1 Fehler festgestellt (Details im Reiter „Prüfung“)." +
           kIncompleteTail,
       {kRowUblFile,
        kProfileXRechnung,
        kXsdNotRun,
        {CheckId::rules, "Regeln EN 16931 / XRechnung", CheckStatus::warn,
         "keine Fehler, 1 Hinweis(e)"}},
       true},

      // Errors of the PDF container count as well.
      {"incomplete_hybrid_with_a_container_error",
       InputKind::zugferd,
       xml_with(facturx_cii,
                [](XmlCheckResult& r) {
                  // One rule check that could not be evaluated is enough to make the verdict
                  // incomplete, although the rules were applied and 321 checks ran. The number is
                  // quoted in the reason, "1 Regelprüfung(en)".
                  r.official.unevaluable = 1;
                  r.findings = {finding(Severity::warning, "SCHEMATRON", Layer::cen_rules, "x")};
                }),
       std::nullopt,
       pdf_with([](PdfAnalysis& p) {
         // Replaces the passing fonts row. The PDF/A row joins its title and detail to "Schriften
         // – Schrift F1 nicht eingebettet". The same PDF beside a completely checked XML gives
         // passed_pdf_defect, so an incomplete rule check ranks above a PDF defect.
         p.pdfa_checks[1] = {"fonts", "6.2.11", "Schriften", CheckStatus::fail,
                             "Schrift F1 nicht eingebettet"};
       }),
       {finding(Severity::error, "PDFA-FONTS", Layer::pdfa,
                "Schriften: Schrift F1 nicht eingebettet")},
       VerdictCode::incomplete,
       VerdictStatus::limited,
       "Technische Prüfung unvollständig",
       std::string(kIncompleteWithErrorsHead) +
           "1 Regelprüfung(en) konnten auf diese Datei nicht ausgewertet werden (Details im "
           "Reiter „Prüfung“)." +
           kOneError + kIncompleteTail,
       {kRowCiiEmbedded,
        kProfileFacturx,
        kXsdCiiOk,
        {CheckId::rules, "Offizielle Regeln EN 16931 (CEN)", CheckStatus::warn,
         "keine Fehler, 1 Hinweis(e) (EN 16931 Validation Artefacts 1.3.15)"},
        {CheckId::pdfa, "PDF/A-3", CheckStatus::fail,
         "Als PDF/A-3b gekennzeichnet, aber nicht konform: Schriften – Schrift F1 nicht "
         "eingebettet"},
        kXmpOk,
        kEmbedOk},
       true},

      {"incomplete_not_applied_without_note",
       InputKind::xml,
       xml_with(en16931_ubl,
                [](XmlCheckResult& r) {
                  // Applied is withdrawn, but no note and no finding say why. The explanation then
                  // falls back to a general sentence, and the rules row stays ok with the careful
                  // wording "geprüften Regeln" and no count, although evaluated still holds 1234.
                  r.official.applied = false;
                  r.official.rule_sets.clear();
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::incomplete,
       VerdictStatus::limited,
       "Technische Prüfung unvollständig",
       std::string(kIncompleteHead) +
           "Die offiziellen Regeln konnten auf diese Datei nicht angewendet werden." +
           kIncompleteTail,
       {kRowUblFile,
        kProfileEn16931,
        kXsdUblOk,
        {CheckId::rules, "Regeln EN 16931", CheckStatus::ok,
         "keine Verstöße gegen die geprüften Regeln"}},
       true},

      // One of two rule sets failed as a whole (a warning, not an error).
      {"incomplete_unevaluable",
       InputKind::xml,
       xml_with(xrechnung_ubl,
                [](XmlCheckResult& r) {
                  // Only the CEN set is left in the list. The title still says "CEN + KoSIT", as
                  // it does for any XRechnung here, so the shorter list in brackets is what shows
                  // that the second set is missing.
                  r.official.rule_sets = {kCenSet};
                  r.official.unevaluable = 1;
                  r.findings = {finding(Severity::warning, "SCHEMATRON", Layer::kosit_rules, "x")};
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::incomplete,
       VerdictStatus::limited,
       "Technische Prüfung unvollständig",
       std::string(kIncompleteHead) +
           "1 Regelprüfung(en) konnten auf diese Datei nicht ausgewertet werden (Details im "
           "Reiter „Prüfung“)." +
           kIncompleteTail,
       {kRowUblFile,
        kProfileXRechnung,
        kXsdUblOk,
        {CheckId::rules, "Offizielle Regeln CEN + KoSIT", CheckStatus::warn,
         "keine Fehler, 1 Hinweis(e) (EN 16931 Validation Artefacts 1.3.15)"}},
       true},

      // The stand-in of the official checks: no rule set ran and the schema check was not
      // possible. Neither is a fault of the invoice: the verdict is incomplete, not failed.
      {"incomplete_stand_in",
       InputKind::xml,
       xml_with(en16931_ubl,
                [](XmlCheckResult& r) {
                  // Clears the whole official result, including the schema name, the rule sets and
                  // the count inherited from the fixture. The note has to be set afterwards or it
                  // would be wiped as well.
                  r.official = {};
                  r.official.note = kStandInNote;
                  // The wording matters: the start "Schemaprüfung nicht möglich:" marks a check
                  // that did not run. The finding has error severity, so the explanation also says
                  // "1 Fehler", and the opening without errors cannot be used.
                  r.findings = {finding(Severity::error, "XSD", Layer::schema,
                                        "Schemaprüfung nicht möglich: in dieser Programmversion "
                                        "noch nicht verfügbar")};
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::incomplete,
       VerdictStatus::limited,
       "Technische Prüfung unvollständig",
       std::string(kIncompleteWithErrorsHead) + kStandInNote + kOneError + kIncompleteTail,
       {kRowUblFile,
        kProfileEn16931,
        kXsdNotRun,
        {CheckId::rules, "Regeln EN 16931", CheckStatus::skip, kStandInNote}},
       true},

      {"incomplete_schema_not_run",
       InputKind::xml,
       xml_with(en16931_ubl,
                [](XmlCheckResult& r) {
                  // The rules ran completely, so their row passes and the missing schema check is
                  // the only reason given. The finding that follows is all that separates this
                  // from failed_root_without_schema, where the same reset leads to a failed
                  // verdict.
                  r.official.xsd.reset();
                  r.findings = {finding(Severity::error, "XSD", Layer::schema,
                                        "Schemaprüfung nicht möglich: Schemaprüfung abgebrochen")};
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::incomplete,
       VerdictStatus::limited,
       "Technische Prüfung unvollständig",
       std::string(kIncompleteWithErrorsHead) +
           "Die Schemaprüfung konnte nicht durchgeführt werden." + kOneError + kIncompleteTail,
       {kRowUblFile, kProfileEn16931, kXsdNotRun, kRulesCenOk},
       true},
  };
}

// Profiles outside the full check.
std::vector<Case> profile_not_checked_cases() {
  // None of these verdicts is authoritative. The schema and rules rows are still reported with
  // what was found, even when they pass, while the failed profile row explains why there is no
  // final judgement.
  return {
      // A profile outside the full check outranks errors.
      {"profile_not_checked_minimum",
       InputKind::xml,
       xml_with(cii_minimum,
                [](XmlCheckResult& r) {
                  // Gives the rules row a real error count in place of the skip note. Code,
                  // headline and explanation stay identical to the case without findings.
                  r.findings = {finding(Severity::error, "BR-02", Layer::mandatory_terms, "fehlt")};
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::profile_not_checked,
       VerdictStatus::limited,
       kPartialProfileTitle,
       std::string("Das Profil „MINIMUM“ enthält nicht alle Rechnungsangaben der EN 16931; deren "
                   "Regeln werden daher nicht vollständig angewendet.") +
           kProfileNotCheckedTail,
       {{CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::ok, "CII, XML-Datei"},
        {CheckId::profile, "Profil", CheckStatus::fail,
         "Profil MINIMUM: Für dieses Profil wird keine vollständige EN-16931-Prüfung "
         "durchgeführt. Ein abschließendes Prüfurteil wird nicht erteilt."},
        kXsdCiiOk,
        {CheckId::rules, "Regeln EN 16931", CheckStatus::fail,
         "1 Fehler – Details im Reiter „Prüfung“"}},
       false},

      {"profile_not_checked_minimum_note",
       InputKind::xml,
       xml_of(cii_minimum),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::profile_not_checked,
       VerdictStatus::limited,
       kPartialProfileTitle,
       std::string("Das Profil „MINIMUM“ enthält nicht alle Rechnungsangaben der EN 16931; deren "
                   "Regeln werden daher nicht vollständig angewendet.") +
           kProfileNotCheckedTail,
       {{CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::ok, "CII, XML-Datei"},
        {CheckId::profile, "Profil", CheckStatus::fail,
         "Profil MINIMUM: Für dieses Profil wird keine vollständige EN-16931-Prüfung "
         "durchgeführt. Ein abschließendes Prüfurteil wird nicht erteilt."},
        kXsdCiiOk,
        {CheckId::rules, "Regeln EN 16931", CheckStatus::skip,
         "Profil MINIMUM: Die Regeln der EN 16931 gelten nur für vollständige E-Rechnungen und "
         "werden daher nicht angewendet."}},
       false},

      // No schema name and not capable: no "xsd" row at all.
      {"profile_not_checked_zugferd1",
       InputKind::xml,
       xml_of(zugferd1),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::profile_not_checked,
       VerdictStatus::limited,
       kPartialProfileTitle,
       std::string("ZUGFeRD 1.0 beruht nicht auf der EN 16931; deren Regeln werden daher nicht "
                   "angewendet.") +
           kProfileNotCheckedTail,
       {{CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::ok, "CII (ZUGFeRD 1.0), XML-Datei"},
        {CheckId::profile, "Profil", CheckStatus::fail,
         "Profil ZUGFeRD 1.0: Für dieses Profil wird keine vollständige EN-16931-Prüfung "
         "durchgeführt. Ein abschließendes Prüfurteil wird nicht erteilt."},
        {CheckId::rules, "Regeln EN 16931", CheckStatus::skip,
         "ZUGFeRD 1.0 ist nicht EN 16931-konform – die offiziellen Regeln sind nicht "
         "anwendbar."}},
       false},

      {"profile_not_checked_unknown",
       InputKind::xml,
       xml_with(en16931_ubl,
                [](XmlCheckResult& r) {
                  // Turns the clean fixture into a file without a recognisable profile. Everything
                  // that names one is cleared, while syntax, schema and rule results stay, so the
                  // xsd and rules rows still pass.
                  InvoiceFormat& f = r.invoice.format;
                  f.standard = Standard::unknown;
                  f.profile.reset();
                  f.customization_id.reset();
                  f.customization_id_raw.reset();
                  f.label = "unbekannt · UBL";
                  // Has to be withdrawn explicitly because the base fixture sets it to true.
                  f.einvoice_capable = false;
                }),
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::profile_not_checked,
       VerdictStatus::limited,
       "Kein bekanntes E-Rechnungsprofil – kein abschließendes Prüfurteil",
       std::string("Die XML nennt kein Profil, das dieses Programm prüfen kann.") +
           kProfileNotCheckedTail,
       {kRowUblFile,
        {CheckId::profile, "Profil", CheckStatus::fail,
         "Kein bekanntes Rechnungsprofil angegeben (BT-24)."},
        kXsdUblOk,
        kRulesCenOk},
       false},
  };
}

// A passing XML in a hybrid PDF with defects of its own.
std::vector<Case> container_defect_cases() {
  // The XML result is the same clean Factur-X invoice throughout; only the PDF and its findings
  // vary. A fault in PDF/A alone gives passed_pdf_defect with a mild text. A fault in XMP or
  // embedding gives passed_container_defect, because the recognition of the invoice data depends
  // on those two.
  return {
      // PDF/A marked 3 with conformance B and one failing row: only the PDF is at fault.
      {"passed_pdf_defect",
       InputKind::zugferd,
       xml_of(facturx_cii),
       std::nullopt,
       pdf_with([](PdfAnalysis& p) {
         // The container findings of this case are empty, so the failing row comes from the check
         // rows of the analysis and needs no matching finding.
         p.pdfa_checks[1] = {"fonts", "6.2.11", "Schriften", CheckStatus::fail,
                             "Schrift F1 nicht eingebettet"};
       }),
       {},
       VerdictCode::passed_pdf_defect,
       VerdictStatus::limited,
       "XML-Prüfung bestanden – festgestellter Fehler betrifft die PDF-Datei (PDF/A-3)",
       "Die eingebettete XML hat alle geprüften Regeln der EN 16931 bestanden. Der festgestellte "
       "PDF/A-3-Fehler betrifft die PDF-Datei; er ist kein festgestellter Fehler der "
       "XML-Rechnungsdaten. Dass die Rechnung neu ausgestellt werden muss, lässt sich aus diesem "
       "Befund allein nicht ableiten. Formal entspricht die Datei nicht der "
       "ZUGFeRD/Factur-X-Spezifikation (PDF/A-3 vorausgesetzt); andere Programme können sie "
       "deshalb eventuell nicht verarbeiten. Sie können den Rechnungssteller um Korrektur bitten.",
       {kRowCiiEmbedded,
        kProfileFacturx,
        kXsdCiiOk,
        kRulesCiiOk,
        {CheckId::pdfa, "PDF/A-3", CheckStatus::fail,
         "Als PDF/A-3b gekennzeichnet, aber nicht konform: Schriften – Schrift F1 nicht "
         "eingebettet"},
        kXmpOk,
        kEmbedOk},
       true},

      // Encryption replaces the marking text; the check rows are not consulted.
      {"passed_pdf_defect_encrypted",
       InputKind::zugferd,
       xml_of(facturx_cii),
       std::nullopt,
       pdf_with([](PdfAnalysis& p) {
         // The row text names the encryption and nothing else. Headline and explanation are the
         // same as for the font defect, since both are PDF/A faults only.
         p.encrypted = true;
         p.pdfa_checks[0].status = CheckStatus::fail;
       }),
       {},
       VerdictCode::passed_pdf_defect,
       VerdictStatus::limited,
       "XML-Prüfung bestanden – festgestellter Fehler betrifft die PDF-Datei (PDF/A-3)",
       "Die eingebettete XML hat alle geprüften Regeln der EN 16931 bestanden. Der festgestellte "
       "PDF/A-3-Fehler betrifft die PDF-Datei; er ist kein festgestellter Fehler der "
       "XML-Rechnungsdaten. Dass die Rechnung neu ausgestellt werden muss, lässt sich aus diesem "
       "Befund allein nicht ableiten. Formal entspricht die Datei nicht der "
       "ZUGFeRD/Factur-X-Spezifikation (PDF/A-3 vorausgesetzt); andere Programme können sie "
       "deshalb eventuell nicht verarbeiten. Sie können den Rechnungssteller um Korrektur bitten.",
       {kRowCiiEmbedded,
        kProfileFacturx,
        kXsdCiiOk,
        kRulesCiiOk,
        {CheckId::pdfa, "PDF/A-3", CheckStatus::fail,
         "Die PDF ist verschlüsselt – in PDF/A nicht zulässig."},
        kXmpOk,
        kEmbedOk},
       true},

      // The XMP row is listed before the PDF/A row in T.
      {"passed_container_defect",
       InputKind::zugferd,
       xml_of(facturx_cii),
       std::nullopt,
       pdf_with([](PdfAnalysis& p) {
         // The conformance letter stays set, but without a part the file counts as not marked, and
         // the row says so instead of listing check points.
         p.pdfa_part.reset();
         // Without the namespace the Factur-X marking counts as missing, although level, version
         // and file name are still filled in. This second fault is what moves the verdict from
         // passed_pdf_defect to passed_container_defect.
         p.fx_namespace.reset();
       }),
       {finding(Severity::warning, "PDFA-01", Layer::pdfa, "keine Kennzeichnung"),
        finding(Severity::warning, "XMP-01", Layer::hybrid, "fehlt")},
       VerdictCode::passed_container_defect,
       VerdictStatus::limited,
       "XML-Prüfung bestanden – ZUGFeRD-Datei fehlerhaft: ZUGFeRD-Kennzeichnung (XMP), PDF/A-3",
       "Die eingebettete XML hat alle geprüften Regeln der EN 16931 bestanden. Die ZUGFeRD-Datei "
       "selbst ist fehlerhaft (ZUGFeRD-Kennzeichnung (XMP), PDF/A-3): Davon hängt ab, ob die "
       "Rechnungsdaten als ZUGFeRD-E-Rechnung erkannt und zugeordnet werden. Bitte beim "
       "Rechnungssteller eine korrigierte Datei anfordern.",
       {kRowCiiEmbedded,
        kProfileFacturx,
        kXsdCiiOk,
        kRulesCiiOk,
        {CheckId::pdfa, "PDF/A-3", CheckStatus::fail,
         "Die PDF ist nicht als PDF/A-3 gekennzeichnet."},
        {CheckId::xmp, "ZUGFeRD-Metadaten (XMP)", CheckStatus::fail,
         "Die Kennzeichnung als ZUGFeRD/Factur-X in den PDF-Metadaten fehlt."},
        kEmbedOk},
       true},

      // "zugferd_invoice.xml" is no AF-04 name, but the embed row wants one of three names;
      // AF messages come first, info findings are left out.
      {"passed_container_defect_embedding",
       InputKind::zugferd,
       xml_of(facturx_cii),
       std::nullopt,
       pdf_with([](PdfAnalysis& p) {
         // The underscore is the point: the accepted spelling quoted in the row is
         // "zugferd-invoice.xml" with a hyphen.
         p.attachments[0].name = "zugferd_invoice.xml";
         // Renamed along with the attachment so that the XMP row still passes and the embedding
         // remains the only fault.
         p.fx_document_file_name = "zugferd_invoice.xml";
         // Part 4 is accepted, so the PDF/A row stays ok with its own wording and without the
         // letter "B". The info finding PDFA-04 about it must not turn up in any row.
         p.pdfa_part = "4";
       }),
       {finding(Severity::info, "PDFA-04", Layer::pdfa, "PDF/A-4"),
        finding(Severity::warning, "AF-02", Layer::pdfa, "nicht im /AF-Array")},
       VerdictCode::passed_container_defect,
       VerdictStatus::limited,
       "XML-Prüfung bestanden – ZUGFeRD-Datei fehlerhaft: Einbettung der XML",
       "Die eingebettete XML hat alle geprüften Regeln der EN 16931 bestanden. Die ZUGFeRD-Datei "
       "selbst ist fehlerhaft (Einbettung der XML): Davon hängt ab, ob die Rechnungsdaten als "
       "ZUGFeRD-E-Rechnung erkannt und zugeordnet werden. Bitte beim Rechnungssteller eine "
       "korrigierte Datei anfordern.",
       {kRowCiiEmbedded,
        kProfileFacturx,
        kXsdCiiOk,
        kRulesCiiOk,
        {CheckId::pdfa, "PDF/A-3", CheckStatus::ok,
         "PDF/A-4 (ab ZUGFeRD 2.3 zulässig) – 2 Prüfpunkte nach ISO 19005-3 erfüllt"},
        kXmpOk,
        {CheckId::embed, "Einbettung der XML", CheckStatus::fail,
         "nicht im /AF-Array Dateiname „zugferd_invoice.xml“ statt „factur-x.xml“ bzw. "
         "„zugferd-invoice.xml“."}},
       true},
  };
}

// Used as the input pdf_error, as the beginning of the explanation and as the whole row text,
// which checks that the reason is passed on unchanged.
const char* const kPdfPassword =
    "PDF kann nicht gelesen werden: Die Datei ist verschlüsselt und lässt sich ohne ihr Kennwort "
    "nicht öffnen (technische Meldung: invalid password).";

// No structured data, or an XML that cannot be read.
std::vector<Case> no_data_cases() {
  // Without an XML result the kind of source decides: "pdf" and "empty" give no_einvoice, "xml"
  // and "zugferd" give xml_unreadable. Each case expects exactly one row and no authority. The
  // first case passes a PDF whose analysis lists an invoice attachment, and the kind "pdf" still
  // settles the verdict.
  return {
      {"no_einvoice_pdf",
       InputKind::pdf,
       kNoXml,
       std::nullopt,
       kHybrid,
       {},
       VerdictCode::no_einvoice,
       VerdictStatus::invalid,
       "Keine strukturierten Rechnungsdaten erkannt",
       kNoDataText,
       {kNoDataRow},
       false},

      {"no_einvoice_unreadable_pdf",
       InputKind::pdf,
       kNoXml,
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::no_einvoice,
       VerdictStatus::invalid,
       "Keine strukturierten Rechnungsdaten erkannt",
       kNoDataText,
       {kNoDataRow},
       false},

      // A PDF that could not be read says so and why, and claims nothing of its content.
      {"no_einvoice_unreadable_pdf_says_why",
       InputKind::pdf,
       kNoXml,
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::no_einvoice,
       VerdictStatus::invalid,
       "Technische Prüfung: PDF-Datei nicht lesbar",
       std::string(kPdfPassword) +
           " Der Inhalt der Datei wurde daher nicht geprüft; ob sie strukturierte "
           "Rechnungsdaten enthält, ist nicht bekannt. Bitte beim Rechnungssteller eine lesbare "
           "Datei anfordern.",
       {{CheckId::xml, "Strukturierte Rechnungsdaten (XML)", CheckStatus::fail, kPdfPassword}},
       false,
       kPdfPassword},

      // An invoice XML that was found but not used: the row is the HYB-01 message.
      {"no_einvoice_invoice_xml_not_used",
       InputKind::pdf,
       kNoXml,
       std::nullopt,
       pdf_with([](PdfAnalysis& p) {
         // The file is no longer the invoice in use, and unused_invoice below records what became
         // of it. Both are changed so that the analysis does not describe the same XML as used and
         // unused.
         p.invoice_attachment.reset();
         // Its presence changes headline and explanation from "nothing recognised" to "found but
         // not usable". The detail "Nicht geladen: zu groß." is not expected in the row, which
         // takes its text from the HYB-01 finding.
         p.unused_invoice = UnusedInvoiceXml{UnusedInvoiceXml::Why::not_extracted, "factur-x.xml",
                                             "Nicht geladen: zu groß."};
       }),
       {finding(Severity::error, "HYB-01", Layer::hybrid, "Rechnungs-XML nicht verwendbar")},
       VerdictCode::no_einvoice,
       VerdictStatus::invalid,
       "Rechnungs-XML gefunden, aber nicht verwendbar",
       "In dieser PDF wurde eine Rechnungs-XML gefunden, die nicht verwendet werden konnte (siehe "
       "Prüfpunkte). Ihre Rechnungsdaten wurden daher nicht geprüft; ob die Datei eine gültige "
       "E-Rechnung ist, ergibt sich aus dieser Prüfung nicht. Bitte beim Rechnungssteller eine "
       "korrigierte Datei anfordern.",
       {{CheckId::xml, "Strukturierte Rechnungsdaten (XML)", CheckStatus::fail,
         "Rechnungs-XML nicht verwendbar"}},
       false},

      {"no_einvoice_empty",
       InputKind::empty,
       kNoXml,
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::no_einvoice,
       VerdictStatus::invalid,
       "Keine strukturierten Rechnungsdaten erkannt",
       kNoDataText,
       {kNoDataRow},
       false},

      {"xml_unreadable_with_error",
       InputKind::xml,
       kNoXml,
       "XML ist nicht wohlgeformt: mismatched tag at line 3",
       kNoPdf,
       {},
       VerdictCode::xml_unreadable,
       VerdictStatus::invalid,
       "Technische Prüfung: Rechnungs-XML nicht lesbar",
       kUnreadableText,
       {{CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::fail,
         "XML ist nicht wohlgeformt: mismatched tag at line 3"}},
       false},

      {"xml_unreadable_without_error",
       InputKind::xml,
       kNoXml,
       std::nullopt,
       kNoPdf,
       {},
       VerdictCode::xml_unreadable,
       VerdictStatus::invalid,
       "Technische Prüfung: Rechnungs-XML nicht lesbar",
       kUnreadableText,
       {{CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::fail,
         "Die XML konnte nicht gelesen werden."}},
       false},

      {"xml_unreadable_embedded",
       InputKind::zugferd,
       kNoXml,
       "Die Datei ist kein gültiges UTF-8.",
       kHybrid,
       {},
       VerdictCode::xml_unreadable,
       VerdictStatus::invalid,
       "Technische Prüfung: Rechnungs-XML nicht lesbar",
       kUnreadableText,
       {{CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::fail,
         "Die Datei ist kein gültiges UTF-8."}},
       false},
  };
}

// Joins the groups into the one list that the test suite is instantiated with. A new group has to
// be added to the loop below, otherwise its cases compile but are not run.
std::vector<Case> cases() {
  std::vector<Case> all;
  // The braces form a list of function pointers, which works only while all groups have the same
  // signature.
  for (const auto& part :
       {passed_cases, rule_count_cases, failed_schema_and_rules_cases, incomplete_cases,
        profile_not_checked_cases, container_defect_cases, no_data_cases}) {
    // Kept in a variable because both iterators must come from the same vector; calling part()
    // once for each would mix the ranges of two temporaries.
    std::vector<Case> more = part();
    // Moves the cases over, since the strings, rows and findings of the local vector are not
    // needed afterwards.
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  }
  return all;
}

// Needs no state of its own; it only ties the tests to Case as their parameter type.
class VerdictTest : public testing::TestWithParam<Case> {};

// Runs once for each case: build the inputs, decide, compare. The checks before the row count use
// EXPECT, so a wrong code does not hide a wrong text in the same run.
TEST_P(VerdictTest, CodeTextsRowsAndAuthority) {
  const Case& c = GetParam();
  // Held in locals because decide_verdict receives pointers into them; a temporary would be gone
  // before the call. The same holds for the PDF below.
  const std::optional<XmlCheckResult> xml = c.xml();
  const std::optional<PdfAnalysis> pdf = c.pdf();
  // An empty optional must become a null pointer here, since dereferencing it would be undefined
  // behaviour. The conditional evaluates the dereference only if there is a value.
  const Verdict s = decide_verdict(c.kind, xml ? &*xml : nullptr, c.xml_error,
                                   pdf ? &*pdf : nullptr, c.container, c.pdf_error);
  EXPECT_EQ(s.code, c.code);
  EXPECT_EQ(s.status, c.status);
  EXPECT_EQ(s.title, c.title);
  EXPECT_EQ(s.text, c.text);
  // ASSERT instead of EXPECT: with a different number of rows the loop would index past the end of
  // checks. A mismatch ends the test here, so the authority check at the bottom is then not
  // reached.
  ASSERT_EQ(s.checks.size(), c.rows.size());
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    // The rows are compared field by field with their index in the message, which shows both the
    // row and the field that differ and needs no equality operator on CheckRow.
    EXPECT_EQ(s.checks[i].key, c.rows[i].key) << "row " << i;
    EXPECT_EQ(s.checks[i].title, c.rows[i].title) << "row " << i;
    EXPECT_EQ(s.checks[i].status, c.rows[i].status) << "row " << i;
    EXPECT_EQ(s.checks[i].text, c.rows[i].text) << "row " << i;
  }
  EXPECT_EQ(s.xml_authoritative, c.authoritative);
}

// The last argument names each test after its case instead of its index, so a single case can be
// selected with a filter and keeps its name when others are inserted before it.
INSTANTIATE_TEST_SUITE_P(Codes, VerdictTest, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The verdict in the report: the rows as "checks", code, status and texts in "result".
TEST(VerdictJson, RowsUseTheReportKeys) {
  // The verdict is filled in by hand, not decided, so this test depends only on how report_json
  // maps it. The rest of the report keeps its defaults.
  Report r;
  // A reference, so that the assignments below change the report itself and not a copy.
  Verdict& s = r.verdict;
  s.status = VerdictStatus::valid;
  s.title = "T";
  s.text = "X";
  s.code = VerdictCode::passed;
  s.xml_authoritative = true;
  s.checks = {{CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::ok, "UBL, XML-Datei"}};
  const nlohmann::json j = report_json(r);
  // Comparing the dumped text pins the exact set of keys, so an additional key would fail as well.
  // The renaming is text to "detail", key to "id" and title to "label". The keys are in
  // alphabetical order because nlohmann::json sorts objects by key.
  EXPECT_EQ(j["checks"].dump(),
            R"([{"detail":"UBL, XML-Datei","id":"xml","label":"Rechnungs-XML lesbar",)"
            R"("status":"ok"}])");
  // Code and status are written as words, not as the numbers of their enumerators, so the order of
  // the enumerators does not affect the report.
  EXPECT_EQ(j["result"]["code"], "passed");
  EXPECT_EQ(j["result"]["status"], "valid");
  EXPECT_EQ(j["result"]["text"], "X");
  EXPECT_EQ(j["result"]["title"], "T");
}

}  // namespace
}  // namespace fakturo
