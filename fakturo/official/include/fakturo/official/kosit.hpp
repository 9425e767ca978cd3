// The KoSIT test scenario of an XRechnung 3.0 invoice and its severity overrides.
//
//   if (auto s = kosit_scenario(model.format)) {
//     scenario_name(s->kind);                    // "XRechnung", "XRechnung CVD", ...
//     for (const SeverityOverride& o : s->overrides) { ... }
//   }
//
// The scenario depends only on BT-24 exactly as written (customizationIdRaw, else
// customizationId) and on syntax and document: white space around the identifier prevents
// every match, as it does in the KoSIT validator. Pure; built anew on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/model/finding.hpp"
#include "fakturo/model/invoice_model.hpp"

namespace fakturo {

struct SeverityOverride {
  std::string rule;  // rule id of a failed assert
  Severity severity = Severity::error;

  friend bool operator==(const SeverityOverride&, const SeverityOverride&) = default;
};

struct KositScenario {
  enum class Kind : std::uint8_t { plain, cvd, extension };
  Kind kind = Kind::plain;
  std::vector<SeverityOverride> overrides;  // each rule at most once
};

// The scenario's name: "XRechnung", "XRechnung CVD" or "XRechnung Extension".
std::string_view scenario_name(KositScenario::Kind kind);

// The scenario of the invoice, or none when BT-24 is not one of the three identifiers for its
// kind of invoice (UBL Invoice, UBL CreditNote, CII).
std::optional<KositScenario> kosit_scenario(const InvoiceFormat& format);

}  // namespace fakturo
