// The report object: what a successful run prints, derived from the analysis object.
//
//   nlohmann::json report = build_report(analysis, /*want_xml_text=*/false);
//   report["result"]["xmlCheckPassed"];   // from the verdict code
//   report["invoice"]["seller"]["vatId"]; // text or null
//
// The run adds "pdf", "compare", "compareView", "program" and "report" afterwards. Members of
// the analysis object are looked up by name; a missing member or one of another JSON type
// reads as absent, so building never fails.
#pragma once

#include <nlohmann/json.hpp>

namespace fakturo {

// The report object of an analysis object (without the keys the run adds). "xmlText" is
// present only when asked for.
nlohmann::json build_report(const nlohmann::json& analysis, bool want_xml_text);

// The seven-key summary of one party's JSON (name, vatId, email, contactName, country,
// postcode, endpoint), each a non-empty text or null.
nlohmann::json party_summary(const nlohmann::json& party);

// One file item per present, non-null member of the analysis's "pdf" and "xml", in this order.
nlohmann::json file_items(const nlohmann::json& pdf, const nlohmann::json& xml);

}  // namespace fakturo
