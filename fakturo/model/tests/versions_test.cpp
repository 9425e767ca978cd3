#include "fakturo/model/versions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The texts must name the embedded artefacts (see the artefacts manifest), nothing older or
// newer.
TEST(Versions, TextsNameTheEmbeddedRuleFiles) {
  EXPECT_EQ(fakturo::kCoreVersion, "v1.0.4");
  EXPECT_EQ(fakturo::kEn16931RulesDescription, "EN 16931 Validation Artefacts 1.3.15 (CEN/TC 434)");
  EXPECT_EQ(fakturo::kXrechnungRulesDescription,
            "XRechnung-Schematron 2.5.0 f\xC3\xBCr XRechnung 3.0.2 (KoSIT)");
  EXPECT_EQ(fakturo::kEn16931RulesShort, "EN 16931 1.3.15 (CEN)");
  EXPECT_EQ(fakturo::kXrechnungRulesShort, "XRechnung 2.5.0 f\xC3\xBCr XRechnung 3.0.2 (KoSIT)");
  EXPECT_EQ(fakturo::kMethodDescription,
            "XML-Schemapr\xC3\xBC"
            "fung (UBL 2.1 bzw. UN/CEFACT CII D16B \xE2\x80\x93 ohne "
            "profilspezifische FeRD-Schemata); eigene Ausf\xC3\xBChrung der "
            "ver\xC3\xB6"
            "ffentlichten Schematron-Regeln EN 16931 1.3.15 (CEN) und XRechnung "
            "2.5.0 f\xC3\xBCr XRechnung 3.0.2 (KoSIT) \xE2\x80\x93 in Sonderf\xC3\xA4llen sind "
            "Abweichungen vom offiziellen Validator m\xC3\xB6glich; bei ZUGFeRD/Factur-X "
            "Teilpr\xC3\xBC"
            "fung ausgew\xC3\xA4hlter PDF/A-3-Anforderungen (ISO 19005-3); "
            "erg\xC3\xA4nzt um HOLVIK-Plausibilit\xC3\xA4tspr\xC3\xBC"
            "fungen");
  std::string method(fakturo::kMethodDescription);
  EXPECT_NE(method.find(fakturo::kEn16931RulesShort), std::string::npos);
  EXPECT_NE(method.find(fakturo::kXrechnungRulesShort), std::string::npos);
  for (const char* stale : {"1.3.17", "2.6.0"}) {
    EXPECT_EQ(method.find(stale), std::string::npos);
  }
}

}  // namespace
