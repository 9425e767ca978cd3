#include <map>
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

base::Result<std::shared_ptr<const CompiledRuleSet>, std::string> load_rule_set(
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

void rule_worker_main(RuleWorkerJob job) {
  // The rule sets of this worker, by key: one worker serves one check, so every rule file is
  // compiled at most once per check, also when a key repeats.
  std::map<std::string, std::shared_ptr<const CompiledRuleSet>, std::less<>> cache;
  RuleRunRemains remains;  // freed on return, after the answer has gone out
  // The invoice, parsed when the first rule set is ready to run and read by all of them.
  RuleSetAnswer answer;
  for (const std::string& key : job.keys) {
    if (job.cancel->load(std::memory_order_relaxed)) return;  // nobody waits any more
    RuleSetOutcome outcome{key, std::string()};
    auto cached = cache.find(key);
    if (cached == cache.end()) {
      auto loaded = load_rule_set(key, job.rule_files);
      if (!loaded) {
        outcome.result = std::move(loaded).error();
        answer.push_back(std::move(outcome));
        continue;
      }
      cached = cache.emplace(key, std::move(*loaded)).first;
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
}

std::string readable_node_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    const char c = path[i];
    const bool step_start = out.empty() || out.back() == '/' || out.back() == '@';
    if (c == 'Q' && step_start && i + 1 < path.size() && path[i + 1] == '{') {
      ++i;  // the "Q" of an expanded name; its braces follow
      continue;
    }
    if (c == '{') {
      const std::size_t close = path.find('}', i);
      i = close == std::string_view::npos ? path.size() : close + 1;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  // Every "[1]" goes in one pass: erasing them one by one costs the square of the path's
  // length, and a hostile invoice nests a million elements deep.
  std::string kept;
  kept.reserve(out.size());
  for (std::size_t j = 0; j < out.size();) {
    if (out.compare(j, 3, "[1]") == 0) {
      j += 3;
    } else {
      kept.push_back(out[j++]);
    }
  }
  return kept;
}

}  // namespace fakturo
