// fakturo_check: checks one invoice XML, one hybrid PDF, or a PDF with its XML, and prints
// one JSON report. The whole check runs on the thread "pruefung"; this thread only waits.
#include <string>
#include <vector>

#include "app/heap.hpp"
#include "app/process.hpp"
#include "app/run.hpp"
#include "base/until_exit.hpp"

int main(int argc, char** argv) {
  fakturo::prepare_heaps();
  base::keep_run_data_until_exit();
  fakturo::install_panic_hook();
  std::vector<std::string> args(argv + 1, argv + argc);
  fakturo::end_process(fakturo::run_on_check_thread(args, fakturo::run));
}
