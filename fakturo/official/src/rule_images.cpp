#include "rule_images.hpp"

#include <array>

#include "fakturo/official/rule_image.hpp"
#include "fakturo/official/schematron_run.hpp"

namespace fakturo {

std::optional<std::string_view> find_rule_image(std::string_view key) {
  // The order of the images in the build (CMakeLists.txt).
  static constexpr std::array<std::string_view, 4> kKeys = {
      RULE_SET_EN16931_UBL, RULE_SET_EN16931_CII, RULE_SET_XRECHNUNG_UBL, RULE_SET_XRECHNUNG_CII};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return rule_images::image(i);
  }
  return std::nullopt;
}

}  // namespace fakturo
