#include "rule_images.hpp"

#include "fakturo/official/rule_image.hpp"
#include "fakturo/official/schematron_run.hpp"

namespace fakturo {

std::optional<std::string_view> find_rule_image(std::string_view key) {
  // The build embeds the images in the order of kRuleSets (CMakeLists.txt).
  for (std::size_t i = 0; i < std::size(kRuleSets); ++i) {
    if (rule_set_key(kRuleSets[i]) == key) return rule_images::image(i);
  }
  return std::nullopt;
}

}  // namespace fakturo
