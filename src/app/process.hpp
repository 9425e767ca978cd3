// The process around a run: the failure hook, the check thread and the end.
//
//   int main(int argc, char** argv) {
//     fakturo::install_panic_hook();
//     std::vector<std::string> args(argv + 1, argv + argc);
//     fakturo::end_process(fakturo::run_on_check_thread(args, fakturo::run));
//   }
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fakturo {

// Stack of the check thread: the readers and the rule checks run on it.
inline constexpr std::size_t CHECK_THREAD_STACK_SIZE = 67'108'864;

// The failure hook: writes "fakturo_check: ", the description and a line feed to standard
// error.
void panic_hook(std::string_view description);

// Installs panic_hook for every thread, makes std::terminate report through it, and keeps a
// closed standard output from ending the process by a signal: the failed write is reported
// by end_process instead.
void install_panic_hook();

// Runs `body` on the thread "pruefung" with a 64 MiB stack and waits for it. Returns the
// body's status; when the thread cannot start: "Prüfung konnte nicht starten: {}" and 1;
// when the body ended by an unexpected failure: "Interner Fehler im Prüfkern." and 1.
int run_on_check_thread(const std::vector<std::string>& args,
                        const std::function<int(const std::vector<std::string>&)>& body);

// Ends the process with the status without running static destructors or exit handlers:
// a rule worker that overran its time may still be running and use them. When a write to
// standard output failed or was cut short (also at the final flush), it writes one line
// "fakturo_check: Standardausgabe konnte nicht geschrieben werden: {}" to standard error and
// ends with status 1 instead.
[[noreturn]] void end_process(int status);

}  // namespace fakturo
