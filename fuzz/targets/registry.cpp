/*
 * Pairs each target's name with its function in one static array and returns a span over it, which
 * stays valid after the call.
 */
#include <array>

#include "targets.hpp"

namespace fakturo::fuzz {

std::span<const FuzzTarget> fuzz_targets() {
  // The size is written out: a tenth entry needs a 10 here, while a row removed without lowering
  // it leaves a null function.
  static constexpr std::array<FuzzTarget, 9> kTargets{{
      {"xml_parse", fuzz_xml_parse},
      {"readers", fuzz_readers},
      {"xpath", fuzz_xpath},
      {"schematron", fuzz_schematron},
      {"page_texts", fuzz_page_texts},
      {"pdf", fuzz_pdf},
      {"xml_reader", fuzz_xml_reader},
      {"schema_check", fuzz_schema_check},
      {"schema_image", fuzz_schema_image},
  }};
  return kTargets;
}

}  // namespace fakturo::fuzz
