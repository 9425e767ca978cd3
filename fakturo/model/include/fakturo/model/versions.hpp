// The program's version and every text that names a rule or schema version.
//
// The embedded artefacts (fakturo/artefacts, see the artefacts manifest) decide these
// texts: when the rule files are updated, change the version lines right below and
// nothing else.
//
//   json["core"] = fakturo::kCoreVersion;             // "v1.0.4"
//   summary.rule_set = fakturo::kMethodDescription;   // names the rule versions
#pragma once

#include <string_view>

// The versions of the embedded rule files, one line each.
#define FAKTURO_EN16931_ARTEFACTS_VERSION "1.3.15"
#define FAKTURO_XRECHNUNG_SCHEMATRON_VERSION "2.5.0"
#define FAKTURO_XRECHNUNG_STANDARD_VERSION "3.0.2"

namespace fakturo {

inline constexpr std::string_view kProgramName = "fakturo_check";
inline constexpr std::string_view kCoreVersion = "v1.0.4";

// Short names of the two rule sets, as the method description uses them.
inline constexpr std::string_view kEn16931RulesShort =
    "EN 16931 " FAKTURO_EN16931_ARTEFACTS_VERSION " (CEN)";
inline constexpr std::string_view kXrechnungRulesShort =
    "XRechnung " FAKTURO_XRECHNUNG_SCHEMATRON_VERSION
    " für XRechnung " FAKTURO_XRECHNUNG_STANDARD_VERSION " (KoSIT)";

// Full names of the rule sets: the version object and the list of rule sets run.
inline constexpr std::string_view kEn16931RulesDescription =
    "EN 16931 Validation Artefacts " FAKTURO_EN16931_ARTEFACTS_VERSION " (CEN/TC 434)";
inline constexpr std::string_view kXrechnungRulesDescription =
    "XRechnung-Schematron " FAKTURO_XRECHNUNG_SCHEMATRON_VERSION
    " für XRechnung " FAKTURO_XRECHNUNG_STANDARD_VERSION " (KoSIT)";

// The fixed description of the check method (check summary and version object).
inline constexpr std::string_view kMethodDescription =
    "XML-Schemaprüfung (UBL 2.1 bzw. UN/CEFACT CII D16B – ohne profilspezifische "
    "FeRD-Schemata); eigene Ausführung der veröffentlichten Schematron-Regeln "
    "EN 16931 " FAKTURO_EN16931_ARTEFACTS_VERSION
    " (CEN) und XRechnung " FAKTURO_XRECHNUNG_SCHEMATRON_VERSION
    " für XRechnung " FAKTURO_XRECHNUNG_STANDARD_VERSION
    " (KoSIT) – in Sonderfällen sind Abweichungen "
    "vom offiziellen Validator möglich; bei ZUGFeRD/Factur-X Teilprüfung "
    "ausgewählter PDF/A-3-Anforderungen (ISO 19005-3); ergänzt um "
    "HOLVIK-Plausibilitätsprüfungen";

// The schema sets the schema check uses.
inline constexpr std::string_view kSchemaDescription =
    "XML-Schemata UBL 2.1 (OASIS) und UN/CEFACT CII D16B";

// The disclaimer of the version object and of the report's result.
inline constexpr std::string_view kScopeDisclaimer =
    "Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen "
    "und Regelstände. Das Ergebnis bestätigt weder die inhaltliche Richtigkeit der "
    "Rechnung noch die Erbringung der Leistung oder die Berechtigung zum Vorsteuerabzug. "
    "Keine Steuer- oder Rechtsberatung.";

}  // namespace fakturo

#undef FAKTURO_EN16931_ARTEFACTS_VERSION
#undef FAKTURO_XRECHNUNG_SCHEMATRON_VERSION
#undef FAKTURO_XRECHNUNG_STANDARD_VERSION
