// The process ends right after its output, with the check's status, also while a rule worker
// that overran its time limit is still running: the worker is never joined.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/process.hpp"
#include "fakturo/official/official.hpp"

namespace {

// What the check thread does here: the official checks with a rule worker that never comes
// back (stuck where no cancel flag reaches it) and a short limit, then the output.
int check_with_stuck_worker(const std::vector<std::string>&) {
  fakturo::OfficialCheckOptions options;
  options.time_limit = std::chrono::milliseconds(100);
  options.rule_files = [](fakturo::RuleSet) -> std::optional<std::string_view> {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  };
  fakturo::InvoiceModel model;
  model.format.syntax = fakturo::Syntax::ubl;
  model.format.document = fakturo::DocumentKind::invoice;
  model.format.standard = fakturo::Standard::xrechnung;
  const fakturo::OfficialResult r = fakturo::run_official_checks(
      model, "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'/>", options);
  const std::string line = std::string("{\"timedOut\":") + (r.timed_out ? "true" : "false") + "}\n";
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) return 3;
  return r.timed_out ? 7 : 4;
}

TEST(RuleWorkerExit, ProcessEndsWhileTheWorkerStillRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(60);  // a process that waited for its worker would end by this signal instead
        fakturo::install_panic_hook();
        fakturo::end_process(fakturo::run_on_check_thread({}, check_with_stuck_worker));
      },
      testing::ExitedWithCode(7), "\"timedOut\":true");
}

}  // namespace
