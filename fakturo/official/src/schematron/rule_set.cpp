// Rule sets compiled from their rule files.
#include <optional>

#include "base/text_template.hpp"
#include "fakturo/artefacts/embedded.hpp"
#include "fakturo/official/schematron_rewrite.hpp"
#include "fakturo/official/schematron_run.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kUnknownRuleSet = "unbekanntes Regelwerk {}";

bool is_rule_set_key(std::string_view key) {
  return key == RULE_SET_EN16931_UBL || key == RULE_SET_EN16931_CII ||
         key == RULE_SET_XRECHNUNG_UBL || key == RULE_SET_XRECHNUNG_CII;
}

}  // namespace

base::Result<std::shared_ptr<const CompiledRuleSet>, std::string> compile_rule_set(
    std::string_view key, const RuleFileSource& rule_files) {
  std::optional<std::string_view> text;
  if (is_rule_set_key(key)) text = rule_files ? rule_files(key) : find_rule_file(key);
  if (!text) return base::Err(base::fill(kUnknownRuleSet, {key}));
  auto compiled = compile_rule_file(*text);
  if (!compiled) return base::Err(std::move(compiled).error());
  prepare_rule_set(*compiled);
  return std::shared_ptr<const CompiledRuleSet>(
      std::make_shared<CompiledRuleSet>(std::move(*compiled)));
}

}  // namespace fakturo
