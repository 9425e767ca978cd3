// The KoSIT test scenario of an XRechnung 3.0 invoice and its severity overrides.
//
//   if (auto s = kosit_scenario(model.format)) {
//     s->name;                                   // "XRechnung", "XRechnung CVD", ...
//     for (const SeverityOverride& o : s->overrides) { ... }
//   }
//
// The scenario depends only on BT-24 exactly as written (customizationIdRaw, else
// customizationId) and on syntax and document: white space around the identifier prevents
// every match, as it does in the KoSIT validator. Pure; built anew on every call.
#pragma once

#include <optional>
#include <string>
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
  std::string name;                         // "XRechnung", "XRechnung CVD" or "XRechnung Extension"
  std::vector<SeverityOverride> overrides;  // each rule at most once
};

// The scenario of the invoice, or none when BT-24 is not one of the three identifiers for its
// kind of invoice (UBL Invoice, UBL CreditNote, CII).
std::optional<KositScenario> kosit_scenario(const InvoiceFormat& format);

}  // namespace fakturo
