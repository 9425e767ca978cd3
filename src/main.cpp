// fakturo_check: checks one invoice XML, one hybrid PDF, or a PDF with its XML, and prints
// one JSON report. The whole check runs on the thread "pruefung"; this thread only waits.
#include <malloc.h>

#include <string>
#include <vector>

#include "app/process.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
  // Heaps grow in large steps: each step of a thread's heap is a system call (mprotect), and a
  // check would otherwise take thousands of them. Untouched pages cost no memory.
  mallopt(M_TOP_PAD, 16 << 20);
  fakturo::install_panic_hook();
  std::vector<std::string> args(argv + 1, argv + argc);
  fakturo::end_process(fakturo::run_on_check_thread(args, fakturo::run));
}
