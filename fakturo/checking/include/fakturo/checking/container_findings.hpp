// The container findings of a hybrid PDF: how the PDF carries its invoice XML.
//
//   std::vector<Finding> f = container_findings(pdf, &xml_result.invoice.format);
//   // HYB-01 without invoice attachment; else marking, encryption, PDF/A rows, active content,
//   // XMP and embedding of the attachment
//
// Pure; reads its arguments only.
#pragma once

#include <vector>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/model/finding.hpp"
#include "fakturo/model/invoice_model.hpp"

namespace fakturo {

// The container findings of an analysed PDF: HYB-01 without invoice attachment (saying so, or
// which invoice XML was found and why it could not be used), otherwise the marking, encryption,
// PDF/A row, active content, XMP and embedding checks of the attachment. `format` is the format of
// the XML read from the attachment, or null.
std::vector<Finding> container_findings(const PdfAnalysis& pdf, const InvoiceFormat* format);

}  // namespace fakturo
