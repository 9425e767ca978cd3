// The analysis of a PDF file: container, metadata, XMP, embedded files.
#include <string_view>

#include "fakturo/checking/pdf_analysis.hpp"
#include "targets.hpp"

namespace fakturo::fuzz {

void fuzz_pdf(const std::uint8_t* data, std::size_t size) {
  (void)analyze_pdf(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace fakturo::fuzz
