/*
 * Answers questions about an invoice without changing it; is_counted is the one test behind both
 * the list of counted lines and the question whether there are any, so the two cannot disagree.
 */
#include "invoice_terms.hpp"

#include <algorithm>

namespace fakturo::plausibility_detail {

namespace {

bool is_counted(const InvoiceLine& line) { return line.status_reason != "INFORMATION"; }

}  // namespace

// The pointers refer into model.lines and hold only while the model lives and that list stays
// unchanged.
std::vector<const InvoiceLine*> counted_lines(const InvoiceModel& model) {
  std::vector<const InvoiceLine*> out;
  out.reserve(model.lines.size());
  for (const InvoiceLine& line : model.lines)
    if (is_counted(line)) out.push_back(&line);
  return out;
}

bool has_counted_lines(const InvoiceModel& model) {
  return std::any_of(model.lines.begin(), model.lines.end(), is_counted);
}

bool seller_tax_id_present(const InvoiceModel& model) {
  return model.seller.vat_id || model.seller.tax_reg_id ||
         (model.tax_representative && model.tax_representative->vat_id);
}

bool breakdown_has_category(const InvoiceModel& model, std::string_view category) {
  for (const VatBreakdown& entry : model.vat)
    if (entry.category == category) return true;
  return false;
}

}  // namespace fakturo::plausibility_detail
