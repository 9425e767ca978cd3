/*
 * Gives each syntax code its short text and lists nested invoice lines in document order, each
 * parent directly before its sub-lines.
 */
#include "fakturo/model/invoice_model.hpp"

#include <utility>

namespace fakturo {

std::string_view syntax_code_text(SyntaxCode code) {
  switch (code) {
    case SyntaxCode::ubl:
      return "UBL";
    case SyntaxCode::ubl_credit_note:
      return "UBL-CN";
    case SyntaxCode::cii:
      return "CII";
    case SyntaxCode::zf1:
      return "ZF1";
  }
  return {};
}

// Appends to out without clearing it. The pointers refer into the caller's lines and hold only
// while those vectors stay unchanged.
void flatten_lines(const std::vector<InvoiceLine>& lines, std::vector<const InvoiceLine*>& out) {
  // An explicit stack of (list, next index) instead of recursion.
  std::vector<std::pair<const std::vector<InvoiceLine>*, std::size_t>> stack{{&lines, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    // next must advance before emplace_back below, which may reallocate the stack and invalidate
    // both list and next. line refers into the invoice itself and is not affected.
    const InvoiceLine& line = (*list)[next++];
    out.push_back(&line);
    if (!line.sub_lines.empty()) stack.emplace_back(&line.sub_lines, 0);
  }
}

}  // namespace fakturo
