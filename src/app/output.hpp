// Standard output of the program: exactly one document per run.
//
//   fakturo::print_json(report);          // one line of compact JSON and a line feed
//   fakturo::print_framed_json(text);     // the same for a text in the framing already
//   fakturo::print_error("Bitte ...");    // {"core":"v1.0.4","error":"Bitte ..."}
//
// The framing is that of fakturo/report/json_text.hpp. Writes happen under one process-wide
// lock; a failed or short write is kept (output_failure) for the end of the process, which then
// reports it and ends with status 1.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fakturo/report/json_text.hpp"

namespace fakturo {

// Writes the value in the output framing and a line feed to standard output, then flushes.
void print_json(const nlohmann::json& value);

// Writes a text in the output framing (report_json_text) and a line feed, as print_json does.
void print_framed_json(std::string text);

// Writes the error object {"core": kCoreVersion, "error": message}.
void print_error(std::string_view message);

// Writes one line of plain text to standard output (the usage line).
void print_text_line(std::string_view text);

// The operating system's text for the first write to standard output that failed, or none
// while everything was written.
std::optional<std::string> output_failure();

// Tries, without waiting, to write the error object when nothing has been written yet; for
// a failing process whose writer may hold the lock. True when it was written.
bool try_print_error_if_silent(std::string_view message);

}  // namespace fakturo
