/*
 * Derives the kind of run from which file pointers are set and where the XML came from.
 */
#include "fakturo/report/analysis.hpp"

namespace fakturo {

InputKind input_kind(const AnalysisInput& in) {
  if (!in.pdf_file) return in.xml_file ? InputKind::xml : InputKind::empty;
  if (!in.xml_file) return InputKind::pdf;
  return in.xml_source == FileSource::embedded ? InputKind::zugferd : InputKind::pair;
}

}  // namespace fakturo
