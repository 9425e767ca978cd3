/*
 * Checks base::read_regular_file against real files, directories and devices. The fixture gives
 * each test a fresh directory under /tmp and removes it afterwards, so file names can repeat
 * between tests. Results are checked both ways: the content on success, and on failure the error's
 * kind with the size or errno that goes with it.
 */
#include "base/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/base_file_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the caller gets the path.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir_;
};

using ReadRegularFile = TempDir;

TEST_F(ReadRegularFile, ReadsUpToTheBoundInclusive) {
  std::string path = write("ten", "0123456789");
  auto exact = base::read_regular_file(path, 10);
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, "0123456789");
  auto small = base::read_regular_file(path, 9);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().kind, base::FileError::Kind::too_large);
  EXPECT_EQ(small.error().size, 10u);
  auto empty = base::read_regular_file(write("empty", ""), 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

// A file whose content exceeds what its size said (it grew after the size test; /proc
// reports size 0 for content it makes on reading) is refused after max + 1 bytes.
TEST_F(ReadRegularFile, ContentBeyondTheReportedSizeIsStillBounded) {
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/status", &st), 0);
  ASSERT_EQ(st.st_size, 0);
  auto r = base::read_regular_file("/proc/self/status", 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, base::FileError::Kind::too_large);
  EXPECT_EQ(r.error().size, 101u);
  // A bound far above the text's length: a reported size of 0 must not be taken for an empty file.
  auto whole = base::read_regular_file("/proc/self/status", 1u << 20);
  ASSERT_TRUE(whole);
  EXPECT_NE(whole->find("Name:"), std::string::npos);
}

TEST_F(ReadRegularFile, RefusesWhatIsNoRegularFile) {
  std::string fifo = dir_ + "/fifo";
  // Nobody writes to this fifo, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir_, fifo, std::string("/dev/zero")}) {
    auto r = base::read_regular_file(path, 1u << 20);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind, base::FileError::Kind::not_regular) << path;
  }
  std::string link = dir_ + "/link";
  // symlink accepts a target that does not exist yet; the next line creates it before the link is
  // read.
  ASSERT_EQ(::symlink((dir_ + "/ten").c_str(), link.c_str()), 0);
  write("ten", "0123456789");
  EXPECT_EQ(base::read_regular_file(link, 100).value(), "0123456789");
}

TEST_F(ReadRegularFile, SystemErrorsCarryErrno) {
  auto r = base::read_regular_file(dir_ + "/missing", 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, base::FileError::Kind::system);
  EXPECT_EQ(base::system_error_text(r.error().error_code), "No such file or directory");
  // A regular file used as a directory gives ENOTDIR, where a missing name gives ENOENT.
  auto under_file = base::read_regular_file(write("plain", "x") + "/inner", 100);
  ASSERT_FALSE(under_file);
  EXPECT_EQ(base::system_error_text(under_file.error().error_code), "Not a directory");
}

}  // namespace
