#include "fakturo/report/report_json.hpp"

#include "fakturo/report/report_words.hpp"

namespace fakturo {

using nlohmann::json;

json finding_json(const Finding& f) {
  json j = {{"severity", json_word(f.severity)},
            {"rule", f.rule},
            {"layer", json_word(f.layer)},
            {"message", f.message}};
  if (f.bt) j["bt"] = *f.bt;
  if (f.hint) j["hint"] = *f.hint;
  return j;
}

json summary_json(const CheckSummary& s) {
  return {{"errors", s.errors},
          {"warnings", s.warnings},
          {"infos", s.infos},
          {"status", json_word(s.status)},
          {"ruleSet", s.rule_set}};
}

}  // namespace fakturo
