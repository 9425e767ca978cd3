// One check run: the command line, the inputs, the report on standard output.
//
//   int status = fakturo::run({"--json", "rechnung.pdf"});   // 0, 1 or 2
//
// `run` writes exactly one result to standard output (the usage line, the version object,
// an error object or the report object) and returns the exit status:
//   0  report, usage line or version object written;
//   1  an input file is unusable;
//   2  usage error, unreadable page-text file, more than one PDF or more than one XML.
// It is the body of the check thread; everything it builds is freed when it returns.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fakturo {

inline constexpr std::string_view USAGE =
    "Aufruf: fakturo_check --json [--xml] [--pages <seiten.json>] [--name <anzeigename>]... "
    "<datei> [<datei2>] | --version";

// The parsed command line, filled left to right.
struct RunOptions {
  bool want_xml_text = false;              // --xml
  std::optional<std::string> pages_path;   // the last --pages value
  std::vector<std::string> display_names;  // every --name value, in order
  std::vector<std::string> file_args;      // every other argument, in order
};

// The decisive outcomes of the option scan besides a complete RunOptions.
struct ShowHelp {};
struct ShowVersion {};
struct UsageError {};
using CommandLine = std::variant<RunOptions, ShowHelp, ShowVersion, UsageError>;

// Scans the arguments once, left to right; stops at the first decisive one (-h/--help,
// --version, an unknown "--" option, an option without its value). Arguments are bytes: a
// file name or --name value need not be UTF-8. The count of file arguments is not tested here.
CommandLine parse_command_line(const std::vector<std::string>& args);

// The version object: program, core, rule and schema versions, scope.
nlohmann::json version_object();

// The whole run on the given arguments (without the program name); returns the status.
int run(const std::vector<std::string>& args);

}  // namespace fakturo
