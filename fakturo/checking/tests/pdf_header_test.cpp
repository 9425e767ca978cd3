/*
 * Checks at which offsets analyze_pdf accepts the "%PDF" marker, using bare strings that are not
 * complete PDFs.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakturo/checking/pdf_analysis.hpp"

namespace {

// The header rule: "%PDF" must lie wholly within the first 1024 bytes.
TEST(PdfHeader, NotAPdfWhenMarkerMissingOrLate) {
  const std::string not_pdf = "Die Datei ist keine PDF-Datei.";
  struct {
    const char* name;
    std::string bytes;
    bool refused_as_not_pdf;
  } cases[] = {
      {"empty", "", true},
      {"three_bytes", "%PD", true},
      {"no_marker", std::string(2000, 'x'), true},
      {"marker_at_1020", std::string(1020, ' ') + "%PDF-1.7", false},
      {"marker_at_1021", std::string(1021, ' ') + "%PDF-1.7", true},
      {"marker_at_start", "%PDF", false},
  };
  for (const auto& c : cases) {
    auto r = fakturo::analyze_pdf(c.bytes);
    // Success is wrong only where a refusal is expected. The accepted rows may still fail later
    // for lack of any PDF structure, so for them the error just has to be a different one.
    ASSERT_FALSE(r.ok() && c.refused_as_not_pdf) << c.name;
    if (!r) {
      EXPECT_EQ(r.error() == not_pdf, c.refused_as_not_pdf) << c.name << ": " << r.error();
    }
  }
}

}  // namespace
