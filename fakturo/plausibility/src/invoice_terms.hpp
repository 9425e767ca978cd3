// Views of the invoice model that several rule stages share.
#pragma once

#include <string_view>
#include <vector>

#include "fakturo/model/invoice_model.hpp"

namespace fakturo::plausibility_detail {

// The top-level lines that count for the sums: all but information lines, in list order.
std::vector<const InvoiceLine*> counted_lines(const InvoiceModel& model);
// Whether counted_lines has any, without listing them.
bool has_counted_lines(const InvoiceModel& model);

// The seller has a VAT identifier or tax number, or a tax representative with a VAT identifier.
bool seller_tax_id_present(const InvoiceModel& model);

// Whether a VAT breakdown entry has exactly this category text.
bool breakdown_has_category(const InvoiceModel& model, std::string_view category);

}  // namespace fakturo::plausibility_detail
