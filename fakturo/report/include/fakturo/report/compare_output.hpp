// The German summary of the comparison with the page texts.
//
//   CompareResult result = compare_with_page_texts(model, pages);
//   CompareView view = build_compare_view(result);
//   view.head;   // "9 von 10 geprüften Suchwerten im PDF-Text gefunden"
//
// Pure; may run on any thread.
#pragma once

#include <string>

#include "fakturo/compare/compare.hpp"

namespace fakturo {

struct CompareView {
  std::string head;  // chosen by the verdict
  std::string text;  // hit rate, counts and warnings
  // An important value was not found: the note on the star goes with the items.
  bool star_note = false;
};

CompareView build_compare_view(const CompareResult& result);

}  // namespace fakturo
