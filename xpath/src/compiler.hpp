// Compiling an expression text into a Program. Internal.
#pragma once

#include <memory>
#include <string_view>

#include "ast.hpp"
#include "base/result.hpp"
#include "xpath/error.hpp"
#include "xpath/xpath.hpp"

namespace xpath::detail {

inline constexpr std::string_view kFnNamespace = "http://www.w3.org/2005/xpath-functions";
inline constexpr std::string_view kXsNamespace = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

base::Result<std::shared_ptr<const Program>, Error> compile_program(std::string_view text,
                                                                    const StaticContext& context);

// Converts a byte offset of a UTF-8 text into a character offset.
std::uint32_t char_offset(std::string_view text, std::uint32_t byte);

}  // namespace xpath::detail
