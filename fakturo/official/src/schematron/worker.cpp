#include <map>
#include <optional>

#include "base/text_template.hpp"
#include "base/until_exit.hpp"
#include "fakturo/official/rule_image.hpp"
#include "fakturo/official/schematron_run.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kUnknownRuleSet = "unbekanntes Regelwerk {}";

}  // namespace

base::Result<std::shared_ptr<const CompiledRuleSet>, std::string> load_rule_set(
    RuleSet set, const RuleFileSource& rule_files) {
  if (rule_files) return compile_rule_set(set, rule_files);
  const std::optional<std::string_view> image = find_rule_image(rule_set_key(set));
  if (!image) return base::Err(base::fill(kUnknownRuleSet, {rule_set_key(set)}));
  // Embedded in the program and checked by the build that wrote it (see prepare_rules), every
  // query loaded back there.
  return read_rule_image(*image, xpath::ImageCheck::bounds, xpath::BlockCheck::by_build);
}

void rule_worker_main(RuleWorkerJob job) {
  // The rule sets of this worker: one worker serves one check, so every rule file is compiled
  // at most once per check, also when a set repeats.
  std::map<RuleSet, std::shared_ptr<const CompiledRuleSet>> cache;
  RuleRunRemains remains;  // freed after the answer has gone out
  // The invoice, parsed when the first rule set is ready to run and read by all of them.
  RuleSetAnswer answer;
  for (const RuleSet set : job.rule_sets) {
    if (job.cancel->load(std::memory_order_relaxed)) return;  // nobody waits any more
    RuleSetOutcome outcome{set, std::string()};
    auto cached = cache.find(set);
    if (cached == cache.end()) {
      auto loaded = load_rule_set(set, job.rule_files);
      if (!loaded) {
        outcome.result = std::move(loaded).error();
        answer.push_back(std::move(outcome));
        continue;
      }
      cached = cache.emplace(set, std::move(*loaded)).first;
    }
    auto run = job.tree ? evaluate_rule_set(*cached->second, *job.tree, job.cancel.get(), &remains)
                        : evaluate_rule_set(*cached->second, job.xml, job.cancel.get(), &remains);
    if (run) {
      outcome.result = std::move(*run);
    } else {
      outcome.result = std::move(run).error();
    }
    answer.push_back(std::move(outcome));
  }
  job.sender.send(std::move(answer));
  // The program ends with its check: what the run loaded goes with the process, unfreed.
  base::keep_until_exit(std::move(remains));
  base::keep_until_exit(std::move(cache));
  base::keep_until_exit(std::move(job));
}

}  // namespace fakturo
