#include <map>

#include "fakturo/xml_check.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kTookOverHint = "Offizieller Regeltext: ";
constexpr std::string_view kHintSeparator = " · ";

bool is_br_rule(std::string_view rule) { return rule.starts_with("BR-"); }

}  // namespace

std::vector<Finding> merge_findings(std::vector<Finding> own, std::vector<Finding> official,
                                    bool official_applied) {
  if (!official_applied) {
    own.insert(own.end(), std::make_move_iterator(official.begin()),
               std::make_move_iterator(official.end()));
    return own;
  }
  // The official finding of a BR rule replaces the own one and carries the German message.
  std::map<std::string, std::string, std::less<>> own_messages;
  std::vector<Finding> kept;
  for (Finding& f : own) {
    if (is_br_rule(f.rule)) {
      own_messages[f.rule] = std::move(f.message);
    } else {
      kept.push_back(std::move(f));
    }
  }
  for (Finding& f : official) {
    const auto it = own_messages.find(f.rule);
    if (it != own_messages.end()) {
      std::string hint(kTookOverHint);
      hint += f.message;
      if (f.hint && !f.hint->empty()) {
        hint += kHintSeparator;
        hint += *f.hint;
      }
      f.hint = std::move(hint);
      f.message = it->second;
    }
    kept.push_back(std::move(f));
  }
  return kept;
}

}  // namespace fakturo
