// The parser of the compiler. Internal.
#pragma once

#include <memory>
#include <string_view>

#include "ast.hpp"
#include "xpath/xpath.hpp"

namespace xpath::detail::syntax {

// The expression tree of a text, with names, variables and functions resolved against the
// context; literal values and names go into the program, as does the top frame's size. A
// syntax or static error is thrown as a StaticError. Nesting deeper than kMaxNesting, or a
// parse that would pass kMaxParseStack bytes of stack, is XPST0003.
std::unique_ptr<Expr> parse(std::string_view text, const StaticContext& context, Program& program);

}  // namespace xpath::detail::syntax
