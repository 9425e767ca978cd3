// The JSON form of the whole invoice model, as the reader tests compare it (the report shows
// only a summary of the model, report.hpp).
//
//   nlohmann::json j = model;          // or invoice_json(model)
//   j["seller"]["address"]["city"];    // a string, or null when absent
//
// Keys are the lowerCamelCase field names; an absent optional text or record is null, an
// empty list []. Three exceptions: an Identifier has "scheme" only when a scheme is present, an
// InvoiceField has "context" only inside lines, and customizationIdRaw and parentLineId are
// never written.
#pragma once

#include <nlohmann/json.hpp>

#include "fakturo/model/invoice_model.hpp"

namespace fakturo {

nlohmann::json invoice_json(const InvoiceModel& model);

void to_json(nlohmann::json& j, const InvoiceModel& model);
void to_json(nlohmann::json& j, const InvoiceFormat& format);
void to_json(nlohmann::json& j, const Identifier& id);
void to_json(nlohmann::json& j, const Party& party);
void to_json(nlohmann::json& j, const InvoiceLine& line);
void to_json(nlohmann::json& j, const InvoiceField& field);

}  // namespace fakturo
