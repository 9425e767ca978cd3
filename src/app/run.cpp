#include "app/run.hpp"

#include <cstddef>
#include <memory>
#include <utility>

#include "app/output.hpp"
#include "app/page_texts.hpp"
#include "base/until_exit.hpp"
#include "fakturo/checking/check_session.hpp"
#include "fakturo/model/versions.hpp"
#include "fakturo/report/report.hpp"
#include "fakturo/report/report_json.hpp"

namespace fakturo {
namespace {

using nlohmann::json;

constexpr std::string_view kTooManyInputs =
    "Bitte höchstens eine PDF und eine XML gemeinsam übergeben.";
constexpr std::string_view kPagesUnreadable = "Seitentexte nicht lesbar: ";

struct ClassifiedInput {
  InputFile file;
  InputClass kind;
};

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  RunOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Any bytes may name a file: the report shows names through displayable_name.
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") return ShowHelp{};
    if (arg == "--version") return ShowVersion{};
    if (arg == "--json") continue;
    if (arg == "--xml") {
      options.want_xml_text = true;
      continue;
    }
    if (arg == "--name" || arg == "--pages") {
      if (i + 1 == args.size()) return UsageError{};
      const std::string& value = args[++i];  // whatever it is, also "-..." or "--..."
      if (arg == "--name") {
        options.display_names.push_back(value);
      } else {
        options.pages_path = value;
      }
      continue;
    }
    if (arg.starts_with("--")) return UsageError{};
    options.file_args.push_back(arg);
  }
  return options;
}

json version_object() {
  return {{"program", kProgramName},
          {"core", kCoreVersion},
          {"ruleSet", kMethodDescription},
          {"en16931", kEn16931RulesDescription},
          {"xrechnung", kXrechnungRulesDescription},
          {"xsd", kSchemaDescription},
          {"scope", kScopeDisclaimer}};
}

int run(const std::vector<std::string>& args) {
  CommandLine command = parse_command_line(args);
  if (std::holds_alternative<ShowHelp>(command)) {
    print_text_line(kUsage);
    return 0;
  }
  if (std::holds_alternative<ShowVersion>(command)) {
    print_json(version_object());
    return 0;
  }
  if (std::holds_alternative<UsageError>(command)) {
    print_error(kUsage);
    return 2;
  }
  const RunOptions& options = std::get<RunOptions>(command);

  // One or two files; nothing is opened before this holds.
  if (options.file_args.empty() || options.file_args.size() > 2) {
    print_error(kUsage);
    return 2;
  }

  // The page texts, read and checked whenever they are given.
  std::optional<std::vector<std::string>> page_texts;
  if (options.pages_path) {
    auto pages = read_page_texts(*options.pages_path);
    if (!pages) {
      print_error(std::string(kPagesUnreadable) + pages.error());
      return 2;
    }
    page_texts = std::move(pages).value();
  }

  // Every file in command-line order: loaded, hashed, classified.
  std::vector<ClassifiedInput> inputs;
  for (std::size_t i = 0; i < options.file_args.size(); ++i) {
    const std::string& path = options.file_args[i];
    std::optional<std::string_view> name;
    if (i < options.display_names.size()) name = options.display_names[i];
    auto file = load_input_file(path, name);
    if (!file) {
      print_error(file.error());
      return 1;
    }
    InputClass kind = classify_input(*file, path);
    if (kind == InputClass::neither) {
      print_error(unrecognised_input_message(file->name));
      return 1;
    }
    inputs.push_back({std::move(file).value(), kind});
  }

  // At most one of each kind.
  std::optional<InputFile> pdf, xml;
  for (ClassifiedInput& input : inputs) {
    std::optional<InputFile>& slot = input.kind == InputClass::pdf ? pdf : xml;
    if (slot) {
      print_error(kTooManyInputs);
      return 2;
    }
    slot = std::move(input.file);
  }
  inputs.clear();

  // The run's state: a separate XML always wins over the PDF's attachment.
  // On the heap, where it stays (its texts view its files) until the process ends with it.
  auto held = std::make_unique<CheckSession>();
  CheckSession& session = *held;
  if (pdf && xml) session.pair_note = std::string(pairing_note(pdf->name, xml->name));
  if (xml) set_xml_file(session, std::move(*xml));
  if (pdf) load_pdf(session, std::move(*pdf));

  // The report of what the run found, compared with the page texts when they were given.
  ReportOptions report_options;
  report_options.want_xml_text = options.want_xml_text;
  if (page_texts) report_options.page_texts = *page_texts;
  print_framed_json(report_json_text(build_report(session, report_options)));
  base::keep_until_exit(std::move(held));
  return 0;
}

}  // namespace fakturo
