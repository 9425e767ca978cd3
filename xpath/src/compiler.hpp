// Compiling an expression text into a Program. Internal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "program.hpp"
#include "xpath/error.hpp"
#include "xpath/xpath.hpp"

namespace xpath::detail {

inline constexpr std::string_view kFnNamespace = "http://www.w3.org/2005/xpath-functions";
inline constexpr std::string_view kXsNamespace = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// A syntax or static error inside the compiler, thrown by the lexer, the parser and the
// analysis and turned into an Error by compile_program; the span is in bytes.
struct StaticError {
  std::string code;
  std::string message;
  std::uint32_t start;
  std::uint32_t end;
};

base::Result<std::shared_ptr<const Program>, Error> compile_program(std::string_view text,
                                                                    const StaticContext& context);

// A serial number no other program of the process has; with a count, the first of that many
// consecutive ones.
std::uint64_t next_program_serial(std::uint64_t count = 1);

// Converts a byte offset of a UTF-8 text into a character offset.
std::uint32_t char_offset(std::string_view text, std::uint32_t byte);

}  // namespace xpath::detail
