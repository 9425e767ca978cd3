// Rule sets compiled from their rule files, and the keys of those files.
#include <optional>

#include "base/text_template.hpp"
#include "fakturo/artefacts/embedded.hpp"
#include "fakturo/official/schematron_rewrite.hpp"
#include "fakturo/official/schematron_run.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kUnknownRuleSet = "unbekanntes Regelwerk {}";

}  // namespace

// The key looks up the embedded rule file as well as the embedded rule image, so both must be
// stored under it.
std::string_view rule_set_key(RuleSet set) {
  switch (set) {
    case RuleSet::en16931_ubl:
      return "en16931-ubl";
    case RuleSet::en16931_cii:
      return "en16931-cii";
    case RuleSet::xrechnung_ubl:
      return "xrechnung-ubl";
    case RuleSet::xrechnung_cii:
      return "xrechnung-cii";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

base::Result<std::shared_ptr<const CompiledRuleSet>, std::string> compile_rule_set(
    RuleSet set, const RuleFileSource& rule_files) {
  // A given source replaces the embedded files entirely: when it returns nothing, the result is an
  // error and not the embedded file.
  const std::optional<std::string_view> text =
      rule_files ? rule_files(set) : find_rule_file(rule_set_key(set));
  if (!text) return base::Err(base::fill(kUnknownRuleSet, {rule_set_key(set)}));
  auto compiled = compile_rule_file(*text);
  if (!compiled) return base::Err(std::move(compiled).error());
  // Done while the set can still be changed; callers share it as const.
  prepare_rule_set(*compiled);
  return std::shared_ptr<const CompiledRuleSet>(
      std::make_shared<CompiledRuleSet>(std::move(*compiled)));
}

}  // namespace fakturo
