/*
 * Checks how failures surface at the edge of the process: as a line on standard error from the
 * failure hook, as an error object on standard output and as exit status 1. Tests that inspect
 * output redirect the descriptors, run the failing code, restore them and only then compare, so
 * that messages from the assertions reach the real output.
 */
#include "app/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/failure.hpp"
#include "fakturo/testing/read_file.hpp"

namespace {

// Sends standard output and error of this process to files while alive.
class CapturedOutput {
 public:
  CapturedOutput() {
    char out[] = "/tmp/fakturo_out.XXXXXX";
    char err[] = "/tmp/fakturo_err.XXXXXX";
    // mkstemp fills in the template in place, so the paths can be copied only afterwards.
    out_fd_ = ::mkstemp(out);
    err_fd_ = ::mkstemp(err);
    out_path_ = out;
    err_path_ = err;
    std::fflush(nullptr);
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    ::dup2(out_fd_, 1);
    ::dup2(err_fd_, 2);
  }
  ~CapturedOutput() {
    restore();
    ::unlink(out_path_.c_str());
    ::unlink(err_path_.c_str());
  }
  // Flushing must come before the descriptors are switched back, or text still buffered would miss
  // the files. The -1 at the end turns the destructor's second call into a no-op; the files stay
  // readable until then.
  void restore() {
    if (saved_out_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
    ::close(out_fd_);
    ::close(err_fd_);
    saved_out_ = -1;
  }
  std::string out() const { return read(out_path_); }
  std::string err() const { return read(err_path_); }

 private:
  static std::string read(const std::string& path) { return fakturo::test_io::read_file(path); }
  int out_fd_ = -1, err_fd_ = -1, saved_out_ = -1, saved_err_ = -1;
  std::string out_path_, err_path_;
};

TEST(CheckThread, StatusOfTheBodyIsReturned) {
  fakturo::install_panic_hook();
  std::string thread_name;
  int status = fakturo::run_on_check_thread({"a", "b"}, [&](const std::vector<std::string>& args) {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    thread_name = buf;
    return static_cast<int>(args.size());
  });
  EXPECT_EQ(status, 2);
  EXPECT_EQ(thread_name, "pruefung");
  // The hook is global to the process and would otherwise stay active in later tests.
  base::set_failure_hook(nullptr);
}

TEST(CheckThread, FailureInTheRunGivesHookLineErrorObjectAndStatusOne) {
  fakturo::install_panic_hook();
  CapturedOutput captured;
  int status = fakturo::run_on_check_thread(
      {}, [](const std::vector<std::string>&) -> int { base::fail("a broken invariant"); });
  captured.restore();
  base::set_failure_hook(nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(captured.out(), "{\"core\":\"v1.0.4\",\"error\":\"Interner Fehler im Prüfkern.\"}\n");
  std::string err = captured.err();
  // The line number in the middle is left open, so edits to this file don't break the test.
  EXPECT_TRUE(err.starts_with("fakturo_check: ")) << err;
  EXPECT_NE(err.find("process_test.cpp:"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with(": a broken invariant\n")) << err;
}

TEST(CheckThread, HookLineForEveryCaughtFailure) {
  fakturo::install_panic_hook();
  CapturedOutput captured;
  bool ok = base::run_guarded([] { throw std::runtime_error("rule worker"); });
  captured.restore();
  base::set_failure_hook(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(captured.out(), "");
  EXPECT_EQ(captured.err(), "fakturo_check: unexpected exception: rule worker\n");
}

// An exception that leaves a std::thread calls std::terminate, which by default aborts with a
// signal; exit code 1 shows that the installed handler ran. The hook is set only in the child
// process, so nothing needs resetting here.
TEST(CheckThreadDeathTest, TerminateIsReportedAndEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fakturo::install_panic_hook();
        std::thread([] { throw std::runtime_error("escaped"); }).join();
      },
      testing::ExitedWithCode(1), "fakturo_check: unexpected exception: escaped");
}

}  // namespace
