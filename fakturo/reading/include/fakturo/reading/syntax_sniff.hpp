// Recognising an invoice XML from its root element, without parsing it.
//
//   if (auto code = sniff_syntax(file_bytes)) { ... *code == SyntaxCode::cii ... }
//
// Looks at the first 1 MiB only: decodes it like decode_xml_text (falling back to UTF-8 with
// ill-formed bytes read as U+FFFD), skips white space, byte-order marks, the XML declaration,
// processing instructions and comments, and names the root element by its local name. A
// document type declaration, an unterminated comment or any other root gives nothing. The
// namespace is not looked at. Pure; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "fakturo/model/invoice_model.hpp"

namespace fakturo {

// Bytes of a file that sniff_syntax looks at.
inline constexpr std::size_t kSniffWindow = 1'048'576;

// Invoice "UBL", CreditNote "UBL-CN", CrossIndustryInvoice "CII", CrossIndustryDocument "ZF1".
std::optional<SyntaxCode> sniff_syntax(std::string_view bytes);

}  // namespace fakturo
