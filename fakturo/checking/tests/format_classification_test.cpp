// Classification of the invoice format from BT-24, and its display label.
#include <gtest/gtest.h>

#include "fakturo/checking/xml_check.hpp"

namespace fakturo {
namespace {

struct Case {
  const char* name;
  const char* syntax;
  const char* document;
  std::optional<std::string> bt24;
  // Expected.
  const char* standard;
  std::optional<std::string> version;
  std::optional<std::string> profile;
  bool capable;
  bool extension;
  const char* label;
};

const Case kCases[] = {
    {"xrechnung_3_0_ubl", "UBL", "Invoice",
     "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", "XRechnung", "3.0",
     "XRechnung (CIUS)", true, false, "XRechnung 3.0 · UBL"},
    {"xrechnung_extension_cii", "CII", "Invoice",
     "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0#conformant#"
     "urn:xeinkauf.de:kosit:extension:xrechnung_3.0",
     "XRechnung", "3.0", "XRechnung Extension", true, true, "XRechnung 3.0 · Extension · CII"},
    // The version is the run of digits and dots after the first "xrechnung_".
    {"xrechnung_version_digits", "UBL", "Invoice",
     "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0.2#x", "XRechnung",
     "3.0.2", "XRechnung (CIUS)", true, false, "XRechnung 3.0.2 · UBL"},
    {"xrechnung_without_version", "UBL", "Invoice", "urn:xeinkauf.de:kosit:xrechnung", "XRechnung",
     std::nullopt, "XRechnung (CIUS)", true, false, "XRechnung · UBL"},
    // The identifiers of XRechnung 1.x and 2.x name the KoSIT standard.
    {"xrechnung_2_1_cii", "CII", "Invoice",
     "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.1", "XRechnung",
     "2.1", "XRechnung (CIUS)", true, false, "XRechnung 2.1 · CII"},
    {"xrechnung_1_2_ubl_credit_note", "UBL", "CreditNote",
     "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_1.2", "XRechnung",
     "1.2", "XRechnung (CIUS)", true, false, "XRechnung 1.2 · UBL (CreditNote)"},
    {"xrechnung_2_3_extension", "UBL", "Invoice",
     "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.3#conformant#"
     "urn:xoev-de:kosit:extension:xrechnung_2.3",
     "XRechnung", "2.3", "XRechnung Extension", true, true, "XRechnung 2.3 · Extension · UBL"},
    // Upper case does not matter, and XRechnung wins over a MINIMUM piece.
    {"xrechnung_upper_case_with_minimum", "CII", "Invoice",
     "URN:FACTUR-X.EU:1P0:MINIMUM#URN:XEINKAUF.DE:KOSIT:XRECHNUNG_2.3", "XRechnung", "2.3",
     "XRechnung (CIUS)", true, false, "XRechnung 2.3 · CII"},
    {"facturx_minimum", "CII", "Invoice", "urn:factur-x.eu:1p0:minimum", "ZUGFeRD / Factur-X",
     std::nullopt, "MINIMUM", false, false, "ZUGFeRD / Factur-X · MINIMUM · CII"},
    {"zugferd2_basic_wl", "CII", "Invoice", "urn:zugferd.de:2p0:basicwl", "ZUGFeRD / Factur-X",
     std::nullopt, "BASIC WL", false, false, "ZUGFeRD / Factur-X · BASIC WL · CII"},
    {"facturx_basic", "CII", "Invoice",
     "urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", "ZUGFeRD / Factur-X",
     std::nullopt, "BASIC", true, false, "ZUGFeRD / Factur-X · BASIC · CII"},
    {"zugferd2_extended", "CII", "Invoice",
     "urn:cen.eu:en16931:2017#conformant#urn:zugferd.de:2p0:extended", "ZUGFeRD / Factur-X",
     std::nullopt, "EXTENDED", true, false, "ZUGFeRD / Factur-X · EXTENDED · CII"},
    {"zugferd1_comfort", "ZUGFeRD 1.0 (CII-Vorgänger)", "Invoice",
     "urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", "ZUGFeRD", "1.0", "COMFORT", false,
     false, "ZUGFeRD 1.0 · COMFORT · CII 1.0"},
    {"zugferd1_unknown_profile", "CII", "Invoice", "urn:ferd:CrossIndustryDocument:invoice:1p0",
     "ZUGFeRD", "1.0", "unbekannt", false, false, "ZUGFeRD 1.0 · unbekannt · CII"},
    {"peppol_credit_note", "UBL", "CreditNote",
     "urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0",
     "Peppol BIS Billing", "3.0", "Peppol BIS", true, false,
     "Peppol BIS Billing 3.0 · UBL (CreditNote)"},
    // The core identifier alone: Factur-X for CII, EN 16931 for UBL.
    {"en16931_core_cii", "CII", "Invoice", "urn:cen.eu:en16931:2017", "ZUGFeRD / Factur-X",
     std::nullopt, "EN 16931 (COMFORT)", true, false,
     "ZUGFeRD / Factur-X · EN 16931 (COMFORT) · CII"},
    {"en16931_core_ubl", "UBL", "Invoice", "URN:CEN.EU:EN16931:2017", "EN 16931", std::nullopt,
     "EN 16931 (COMFORT)", true, false, "EN 16931 · EN 16931 (COMFORT) · UBL"},
    {"en16931_cius", "UBL", "Invoice", "urn:cen.eu:en16931:2017#compliant#urn:example:cius",
     "EN 16931", std::nullopt, "CIUS / Extension", true, false,
     "EN 16931 · CIUS / Extension · UBL"},
    {"unknown_identifier", "UBL", "Invoice", "urn:example:invoice", "EN 16931 (unbekannte Kennung)",
     std::nullopt, std::nullopt, true, false, "EN 16931 (unbekannte Kennung) · UBL"},
    {"no_bt24", "UBL", "Invoice", std::nullopt, "unbekannt", std::nullopt, std::nullopt, false,
     false, "unbekannt · UBL"},
};

class FormatClassification : public testing::TestWithParam<Case> {};

TEST_P(FormatClassification, StandardProfileAndLabel) {
  const Case& c = GetParam();
  InvoiceFormat f;
  f.syntax = c.syntax;
  f.document = c.document;
  f.customization_id = c.bt24;
  classify_format(f);
  EXPECT_EQ(f.standard, c.standard);
  EXPECT_EQ(f.version, c.version);
  EXPECT_EQ(f.profile, c.profile);
  EXPECT_EQ(f.einvoice_capable, c.capable);
  EXPECT_EQ(f.extension, c.extension);
  EXPECT_EQ(f.label, c.label);
}

INSTANTIATE_TEST_SUITE_P(Identifiers, FormatClassification, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fakturo
