// Classification of the invoice format from BT-24, and its display label.
#include <gtest/gtest.h>

#include "fakturo/checking/xml_check.hpp"

namespace fakturo {
namespace {

// The table fills this by position: three inputs and the name first, then the expected values.
// Inserting or moving a field shifts the meaning of every row.
struct Case {
  const char* name;
  Syntax syntax;
  DocumentKind document;
  // nullopt stands for an invoice without BT-24, which is classified as Standard::unknown. An
  // identifier that is present but not recognised gives en16931_unknown_id instead.
  std::optional<std::string> bt24;
  // Expected.
  Standard standard;
  std::optional<std::string> version;
  // nullopt and Profile::unknown are different results. An unrecognised identifier has no profile
  // and none in its label, while a ZUGFeRD 1.0 identifier without a profile piece gives
  // Profile::unknown, shown as "unbekannt".
  std::optional<Profile> profile;
  // False for MINIMUM, BASIC WL, ZUGFeRD 1.0 and a missing BT-24. An unrecognised identifier still
  // counts as capable.
  bool capable;
  // Set for the XRechnung extension only. The EXTENDED profile and a CIUS on top of EN 16931 leave
  // it false, even though the latter's profile is called cius_extension.
  bool extension;
  // Standard with version, profile and syntax, joined by middle dots; parts without a value are
  // left out. XRechnung shows no profile but "Extension" where it applies, so version 3.0 with the
  // extension in CII reads "XRechnung 3.0 · Extension · CII". A credit note is marked after the
  // syntax.
  const char* label;
};

// Many identifiers begin with the core "urn:cen.eu:en16931:2017", so the specific pieces have to
// be recognised before the core: the Peppol row contains it and must not become plain EN 16931.
// The syntax matters where the core stands alone, but does not override a specific piece: the
// "urn:ferd" identifier gives ZUGFeRD 1.0 even with Syntax::cii.
const Case kCases[] = {
    {"xrechnung_3_0_ubl", Syntax::ubl, DocumentKind::invoice,
     "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", Standard::xrechnung,
     "3.0", Profile::xrechnung_cius, true, false, "XRechnung 3.0 · UBL"},
    {"xrechnung_extension_cii", Syntax::cii, DocumentKind::invoice,
     "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0#conformant#"
     "urn:xeinkauf.de:kosit:extension:xrechnung_3.0",
     Standard::xrechnung, "3.0", Profile::xrechnung_extension, true, true,
     "XRechnung 3.0 · Extension · CII"},
    // The version is the run of digits and dots after the first "xrechnung_".
    {"xrechnung_version_digits", Syntax::ubl, DocumentKind::invoice,
     "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0.2#x",
     Standard::xrechnung, "3.0.2", Profile::xrechnung_cius, true, false, "XRechnung 3.0.2 · UBL"},
    {"xrechnung_without_version", Syntax::ubl, DocumentKind::invoice,
     "urn:xeinkauf.de:kosit:xrechnung", Standard::xrechnung, std::nullopt, Profile::xrechnung_cius,
     true, false, "XRechnung · UBL"},
    // The identifiers of XRechnung 1.x and 2.x name the KoSIT standard.
    {"xrechnung_2_1_cii", Syntax::cii, DocumentKind::invoice,
     "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.1",
     Standard::xrechnung, "2.1", Profile::xrechnung_cius, true, false, "XRechnung 2.1 · CII"},
    {"xrechnung_1_2_ubl_credit_note", Syntax::ubl, DocumentKind::credit_note,
     "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_1.2",
     Standard::xrechnung, "1.2", Profile::xrechnung_cius, true, false,
     "XRechnung 1.2 · UBL (CreditNote)"},
    {"xrechnung_2_3_extension", Syntax::ubl, DocumentKind::invoice,
     "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.3#conformant#"
     "urn:xoev-de:kosit:extension:xrechnung_2.3",
     Standard::xrechnung, "2.3", Profile::xrechnung_extension, true, true,
     "XRechnung 2.3 · Extension · UBL"},
    // Upper case does not matter, and XRechnung wins over a MINIMUM piece.
    {"xrechnung_upper_case_with_minimum", Syntax::cii, DocumentKind::invoice,
     "URN:FACTUR-X.EU:1P0:MINIMUM#URN:XEINKAUF.DE:KOSIT:XRECHNUNG_2.3", Standard::xrechnung, "2.3",
     Profile::xrechnung_cius, true, false, "XRechnung 2.3 · CII"},
    {"facturx_minimum", Syntax::cii, DocumentKind::invoice, "urn:factur-x.eu:1p0:minimum",
     Standard::zugferd_facturx, std::nullopt, Profile::minimum, false, false,
     "ZUGFeRD / Factur-X · MINIMUM · CII"},
    {"zugferd2_basic_wl", Syntax::cii, DocumentKind::invoice, "urn:zugferd.de:2p0:basicwl",
     Standard::zugferd_facturx, std::nullopt, Profile::basic_wl, false, false,
     "ZUGFeRD / Factur-X · BASIC WL · CII"},
    {"facturx_basic", Syntax::cii, DocumentKind::invoice,
     "urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", Standard::zugferd_facturx,
     std::nullopt, Profile::basic, true, false, "ZUGFeRD / Factur-X · BASIC · CII"},
    {"zugferd2_extended", Syntax::cii, DocumentKind::invoice,
     "urn:cen.eu:en16931:2017#conformant#urn:zugferd.de:2p0:extended", Standard::zugferd_facturx,
     std::nullopt, Profile::extended, true, false, "ZUGFeRD / Factur-X · EXTENDED · CII"},
    {"zugferd1_comfort", Syntax::zugferd1, DocumentKind::invoice,
     "urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", Standard::zugferd1, "1.0",
     Profile::comfort, false, false, "ZUGFeRD 1.0 · COMFORT · CII 1.0"},
    {"zugferd1_unknown_profile", Syntax::cii, DocumentKind::invoice,
     "urn:ferd:CrossIndustryDocument:invoice:1p0", Standard::zugferd1, "1.0", Profile::unknown,
     false, false, "ZUGFeRD 1.0 · unbekannt · CII"},
    {"peppol_credit_note", Syntax::ubl, DocumentKind::credit_note,
     "urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0",
     Standard::peppol_bis, "3.0", Profile::peppol_bis, true, false,
     "Peppol BIS Billing 3.0 · UBL (CreditNote)"},
    // The core identifier alone: Factur-X for CII, EN 16931 for UBL.
    {"en16931_core_cii", Syntax::cii, DocumentKind::invoice, "urn:cen.eu:en16931:2017",
     Standard::zugferd_facturx, std::nullopt, Profile::en16931_comfort, true, false,
     "ZUGFeRD / Factur-X · EN 16931 (COMFORT) · CII"},
    {"en16931_core_ubl", Syntax::ubl, DocumentKind::invoice, "URN:CEN.EU:EN16931:2017",
     Standard::en16931, std::nullopt, Profile::en16931_comfort, true, false,
     "EN 16931 · EN 16931 (COMFORT) · UBL"},
    {"en16931_cius", Syntax::ubl, DocumentKind::invoice,
     "urn:cen.eu:en16931:2017#compliant#urn:example:cius", Standard::en16931, std::nullopt,
     Profile::cius_extension, true, false, "EN 16931 · CIUS / Extension · UBL"},
    {"unknown_identifier", Syntax::ubl, DocumentKind::invoice, "urn:example:invoice",
     Standard::en16931_unknown_id, std::nullopt, std::nullopt, true, false,
     "EN 16931 (unbekannte Kennung) · UBL"},
    {"no_bt24", Syntax::ubl, DocumentKind::invoice, std::nullopt, Standard::unknown, std::nullopt,
     std::nullopt, false, false, "unbekannt · UBL"},
};

class FormatClassification : public testing::TestWithParam<Case> {};

TEST_P(FormatClassification, StandardProfileAndLabel) {
  const Case& c = GetParam();
  // Only syntax, document and BT-24 are filled in; everything checked below is the work of
  // classify_format().
  InvoiceFormat f;
  f.syntax = c.syntax;
  f.document = c.document;
  f.customization_id = c.bt24;
  // Writes its results into the same object it reads from, so the inputs have to be set before the
  // call.
  classify_format(f);
  // EXPECT rather than ASSERT lets one run show every field that a changed rule affects.
  EXPECT_EQ(f.standard, c.standard);
  EXPECT_EQ(f.version, c.version);
  EXPECT_EQ(f.profile, c.profile);
  EXPECT_EQ(f.einvoice_capable, c.capable);
  EXPECT_EQ(f.extension, c.extension);
  EXPECT_EQ(f.label, c.label);
}

// The name after the slash comes from the table, so a failure points to its row. Two rows with the
// same name would clash.
INSTANTIATE_TEST_SUITE_P(Identifiers, FormatClassification, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fakturo
