/*
 * Turns the outcome of a schema check into report findings with German wording. A check that could
 * not run becomes a single finding; otherwise each violation passes through a counter that drops
 * repeats, then through a rewording step that splits off the diagnostic code, trims the trailing
 * path and fills a text template chosen by code. Counting and listing are separate: violations
 * beyond the listing limit still raise the total and are summed up in one closing finding. The
 * counter remembers earlier locations, so violations have to reach it in the order they were
 * reported.
 */
#include <array>
#include <unordered_set>

#include "base/text_template.hpp"
#include "base/white_space.hpp"
#include "fakturo/model/finding.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/schema_check/xsd_check.hpp"
#include "paths.hpp"

namespace fakturo {
namespace {

using base::fill;

constexpr Layer kLayerSchema = Layer::schema;
// Stands in as the rule where there is no engine code: a check that failed, the closing summary,
// and violations whose text has no bracketed code.
constexpr std::string_view kRuleSchema = "XSD";
constexpr std::string_view kNotPossible = "Schemaprüfung nicht möglich: {}";
constexpr std::string_view kMoreViolations = "Weitere {} Schemaverstöße nicht einzeln aufgeführt.";
constexpr std::string_view kLocationHint = "Fundstelle: {}";
using schema_paths::kUndeclaredElement;

// How a row of the rewording table matches the diagnostic's code, and what fills its "{}".
enum class CodeMatch : std::uint8_t { exact, exact_not_allowed, exact_other, prefix };
// `name` is the first single-quoted part of the message, `message` the whole message after
// shortening.
enum class Filler : std::uint8_t { name, message };
struct RewordRow {
  CodeMatch match;
  std::string_view code;
  std::string_view text;
  Filler filler;
};
// Exact codes first, then prefixes; the first row that matches wins.
constexpr std::array<RewordRow, 8> kRewordings = {{
    {CodeMatch::exact, "cvc-elt.1", "Element „{}“ ist im Schema nicht deklariert.", Filler::name},
    {CodeMatch::exact, "cvc-complex-type.4", "Pflichtattribut fehlt: {}", Filler::message},
    {CodeMatch::exact_not_allowed, "cvc-complex-type.2.4",
     "Element „{}“ ist an dieser Stelle nicht erlaubt – falsche Reihenfolge, falscher "
     "Namensraum oder ein im Schema unbekanntes Element.",
     Filler::name},
    {CodeMatch::exact_other, "cvc-complex-type.2.4",
     "Ein Pflichtelement fehlt oder der Inhalt ist unvollständig: {}", Filler::message},
    {CodeMatch::exact, "cvc-complex-type.3.2.2", "Attribut „{}“ ist hier nicht erlaubt.",
     Filler::name},
    {CodeMatch::prefix, "cvc-datatype-valid", "Ungültiger Wert für den Datentyp: {}",
     Filler::message},
    {CodeMatch::prefix, "cvc-enumeration", "Wert ist nicht in der zulässigen Werteliste: {}",
     Filler::message},
    {CodeMatch::prefix, "cvc-pattern", "Wert entspricht nicht dem vorgeschriebenen Format: {}",
     Filler::message},
}};
// Two more prefixes share the datatype wording.
constexpr std::array<std::string_view, 2> kMoreDatatypePrefixes = {"cvc-type", "cvc-simple-type"};

// The steps of an engine path. A namespace may itself hold "/" ("Q{http://...}"), so the
// path is split only outside the braces of an expanded name.
std::vector<std::string_view> path_steps(std::string_view path) {
  // The steps are views into `path`, so they must not outlive its text.
  std::vector<std::string_view> steps;
  std::size_t start = 0;
  bool in_namespace = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (in_namespace) {
      in_namespace = c != '}';
    } else if (c == '{' && i > 0 && path[i - 1] == 'Q') {
      in_namespace = true;
    } else if (c == '/') {
      // Empty steps are skipped, so the leading "/" yields none.
      if (i > start) steps.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < path.size()) steps.push_back(path.substr(start));
  return steps;
}

// Empty for a namespace missing from the prefix table; the caller then writes the local name
// alone.
std::optional<std::string_view> prefix_of(std::string_view ns) {
  const std::optional<std::size_t> i = schema_paths::prefix_index(ns);
  if (!i) return std::nullopt;
  return schema_paths::kPrefixes[*i].prefix;
}

bool matches(const RewordRow& row, std::string_view code, std::string_view message) {
  // One code covers two situations, told apart only by this English phrase in the engine's
  // message. If the engine's wording changes, misplaced elements fall into the row for missing
  // content.
  const bool not_allowed = message.find("is not allowed") != std::string_view::npos;
  switch (row.match) {
    case CodeMatch::exact:
      return code == row.code;
    case CodeMatch::exact_not_allowed:
      return code == row.code && not_allowed;
    case CodeMatch::exact_other:
      return code == row.code && !not_allowed;
    case CodeMatch::prefix:
      return code.starts_with(row.code);
  }
  return false;
}

const RewordRow* rewording_of(std::string_view code, std::string_view message) {
  for (const RewordRow& row : kRewordings) {
    if (matches(row, code, message)) return &row;
  }
  for (std::string_view prefix : kMoreDatatypePrefixes) {
    // Index 5 is the "cvc-datatype-valid" row. Inserting, removing or moving rows before it means
    // adjusting this number.
    if (code.starts_with(prefix)) return &kRewordings[5];
  }
  return nullptr;
}

// Both members are views into the text that was split, which has to stay alive while they are
// used.
struct CodeAndMessage {
  std::string_view code;
  std::string_view message;
};
// "[code] message", or the whole text as the message when it does not begin with a code.
CodeAndMessage split_code(std::string_view text) {
  const std::size_t close = text.find(']');
  if (!text.starts_with('[') || close == std::string_view::npos) return {{}, text};
  return {text.substr(1, close - 1), base::trim_xml_space(text.substr(close + 1))};
}

// Whether the location or one of its ancestors was recorded. Looked up step by step (a
// location is at most as deep as the reader allows), so thousands of violations stay cheap.
template <typename Set>
bool is_same_or_below_recorded(std::string_view location, const Set& recorded) {
  std::size_t end = location.size();
  while (end > 0) {
    if (recorded.contains(location.substr(0, end))) return true;
    // Cutting only at slashes compares whole steps: "/a/b/c" is looked up as "/a/b/c", "/a/b" and
    // "/a", so a recorded "/a/b" does not cover "/a/bc".
    const std::size_t slash = location.rfind('/', end - 1);
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return false;
}

}  // namespace

// Only undeclared-element violations can be dropped, and only when an earlier counted violation
// sits at the same place or above. The lookup has to come before the insert, or each location
// would find itself. Dropped locations are not recorded.
bool ViolationCounter::counts(std::string_view code, const std::optional<std::string>& location) {
  if (code == kUndeclaredElement && location &&
      is_same_or_below_recorded(*location, counted_locations_)) {
    return false;
  }
  if (location) counted_locations_.insert(*location);
  return true;
}

// Shortens expanded names for display. With a namespace that has no known prefix,
// "/Q{urn:x}A[1]/Q{urn:x}B[2]/@c" becomes "/A/B[2]/@c".
std::string prefixed_instance_path(std::string_view path) {
  std::string out;
  for (std::string_view step : path_steps(path)) {
    out += '/';
    if (step.starts_with('@')) {
      out += '@';
      step.remove_prefix(1);
    }
    std::string_view local_part = step;
    if (step.starts_with("Q{")) {
      const std::size_t close = step.find('}');
      const std::string_view ns =
          close == std::string_view::npos ? step.substr(2) : step.substr(2, close - 2);
      // Without a closing brace the rest of the step counts as namespace, leaving no local name to
      // print.
      local_part = close == std::string_view::npos ? std::string_view() : step.substr(close + 1);
      if (auto prefix = prefix_of(ns)) {
        out += *prefix;
        out += ':';
      }
    }
    const std::size_t bracket = local_part.find('[');
    out += local_part.substr(0, bracket);
    if (bracket == std::string_view::npos) continue;
    std::string_view position = local_part.substr(bracket + 1);
    while (position.starts_with('[') || position.starts_with(']')) position.remove_prefix(1);
    while (position.ends_with('[') || position.ends_with(']')) position.remove_suffix(1);
    // Position 1 is left out, so a path without a number means the first such element.
    if (!position.empty() && position != "1") out += fill("[{}]", {position});
  }
  return out;
}

ReworkedViolation reword_schema_violation(const SchemaViolation& violation) {
  const std::string_view text = violation.text;
  const auto [code, whole_message] = split_code(text);
  std::string_view message = whole_message;
  // The instance path at the end of the display is given as the location instead.
  const std::size_t path = message.rfind(" (/");
  // Cut only if the message also ends with ")", so that " (/" in the middle of a sentence does not
  // truncate it.
  if (path != std::string_view::npos && message.ends_with(')')) message = message.substr(0, path);

  std::string_view name;
  // Takes the text between the first two quotes, or everything after the first if no second
  // follows. Without quotes the name stays empty.
  if (const std::size_t first = message.find('\''); first != std::string_view::npos) {
    name = message.substr(first + 1);
    name = name.substr(0, name.find('\''));
  }
  // The engine's message quotes names and values of the document, whatever their length.
  ReworkedViolation out{code.empty() ? std::string(kRuleSchema) : std::string(code),
                        value_excerpt(message)};
  // Matching uses the unshortened message, since an excerpt could lose the phrase that decides
  // between rows. With no matching row, the engine's own message stays, shortened.
  if (const RewordRow* row = rewording_of(code, message)) {
    out.message =
        fill(row->text, {row->filler == Filler::name ? value_excerpt(name) : out.message});
  }
  return out;
}

// Expects a result whose `xsd_errors` starts at zero, because the listing limit is compared with
// that running total. An absent check adds nothing.
void add_schema_findings(const std::optional<SchemaCheck>& check, OfficialResult& result) {
  if (!check) return;
  if (const auto* error = std::get_if<std::string>(&check->result)) {
    // Returns with `xsd` and the error count untouched, so a failed check is not mistaken for a
    // completed one.
    push_finding_without_bt(result.findings, Severity::error, kRuleSchema, kLayerSchema,
                            fill(kNotPossible, {*error}), std::nullopt);
    return;
  }
  result.xsd = check->name;
  ViolationCounter counter;
  for (const SchemaViolation& v : std::get<std::vector<SchemaViolation>>(check->result)) {
    // Runs for unlisted violations too, since their locations decide whether later ones are
    // repeats.
    if (!counter.counts(split_code(v.text).code, v.location)) continue;
    ++result.xsd_errors;
    if (result.xsd_errors > kMaxListedXsdErrors) continue;  // counted, not listed
    const ReworkedViolation r = reword_schema_violation(v);
    std::optional<std::string> hint;
    if (v.location) hint = fill(kLocationHint, {value_excerpt(*v.location)});
    push_finding_without_bt(result.findings, Severity::error, r.rule, kLayerSchema, r.message,
                            hint);
  }
  // Added after the loop, so violations the check counted without keeping enter the total but not
  // the list.
  result.xsd_errors += check->more_violations;
  // With a limit of 50 and 60 counted, 50 findings are listed and this one reports the other 10.
  if (result.xsd_errors > kMaxListedXsdErrors) {
    push_finding_without_bt(
        result.findings, Severity::error, kRuleSchema, kLayerSchema,
        fill(kMoreViolations, {std::to_string(result.xsd_errors - kMaxListedXsdErrors)}),
        std::nullopt);
    // Must directly follow the push, as `back()` has to be the summary; it carries the number
    // separately from the text.
    result.findings.back().unlisted = result.xsd_errors - kMaxListedXsdErrors;
  }
}

}  // namespace fakturo
