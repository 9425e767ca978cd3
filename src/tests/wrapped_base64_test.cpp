// Real invoices with attachments, their Base64 rewritten at test time the way mail tools and
// many producers write it (lines of 76 characters, LF or indented CR LF), through the built
// program: the report must be the one of the unwrapped original but for the file's own hash
// and size.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "fakturo/testing/read_file.hpp"

namespace {

using fakturo::test_io::read_file;

namespace fs = std::filesystem;
using nlohmann::json;

// The program's report on the file `name` in `dir`, without the entry of the input file.
json report_of(const fs::path& dir, const std::string& name) {
  const std::string command =
      "cd '" + dir.string() + "' && '" FAKTURO_CHECK_BINARY "' --json '" + name + "' 2>/dev/null";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return nullptr;
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << name;
  json report = json::parse(out, nullptr, false);
  if (report.is_object()) report.erase("files");
  return report;
}

// The content of every element whose name ends in `element` broken into lines of 76
// characters, each line after `line_break` and `indent`, the last followed by `line_break`.
// Returns the number of rewritten elements.
std::size_t wrap_base64(std::string& xml, std::string_view element, std::string_view line_break,
                        std::string_view indent) {
  std::size_t count = 0;
  for (std::size_t at = xml.find(element); at != std::string::npos; at = xml.find(element, at)) {
    const std::size_t open = xml.rfind('<', at);
    at += element.size();
    if (xml[open + 1] == '/') continue;
    const std::size_t start = xml.find('>', at) + 1;
    const std::size_t end = xml.find('<', start);
    const std::string content = xml.substr(start, end - start);
    std::string wrapped;
    for (std::size_t i = 0; i < content.size(); i += 76) {
      wrapped.append(line_break).append(indent).append(content.substr(i, 76));
    }
    wrapped.append(line_break);
    xml.replace(start, end - start, wrapped);
    at = start + wrapped.size();
    ++count;
  }
  return count;
}

struct Sample {
  const char* name;
  const char* path;     // below the samples folder
  const char* element;  // the element holding the attachment's Base64
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

class WrappedBase64 : public testing::TestWithParam<Sample> {};

TEST_P(WrappedBase64, SameReportAsTheUnwrappedOriginal) {
  const Sample& s = GetParam();
  const fs::path original = fs::path(FAKTURO_SAMPLES_DIR) / s.path;
  const std::string file = original.filename().string();
  const json expected = report_of(original.parent_path(), file);
  ASSERT_TRUE(expected.is_object()) << s.path;
  // The originals pass every check, so a refused attachment would show.
  ASSERT_EQ(expected["result"]["code"], "passed") << s.path;

  struct Form {
    const char* name;
    const char* line_break;
    const char* indent;
  };
  const Form forms[] = {{"lf", "\n", ""}, {"crlf_indented", "\r\n", "            "}};
  const fs::path dir =
      fs::temp_directory_path() / ("fakturo_wrapped_" + std::to_string(::getpid()));
  for (const Form& form : forms) {
    fs::create_directories(dir);
    std::string xml = read_file(original);
    ASSERT_GT(wrap_base64(xml, s.element, form.line_break, form.indent), 0u) << form.name;
    std::ofstream(dir / file, std::ios::binary) << xml;
    const json got = report_of(dir, file);
    fs::remove_all(dir);
    ASSERT_TRUE(got.is_object()) << form.name;
    EXPECT_EQ(got["result"], expected["result"]) << form.name;
    EXPECT_EQ(got["checks"], expected["checks"]) << form.name;
    EXPECT_EQ(got["findings"], expected["findings"]) << form.name;
    EXPECT_EQ(got["invoice"], expected["invoice"]) << form.name;
    // The rest without printing the whole report (the attachment alone is 200 kB).
    EXPECT_TRUE(got == expected) << form.name << ": the reports differ elsewhere";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, WrappedBase64,
    testing::Values(
        Sample{"kosit_ubl",
               "xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/02.02a-INVOICE_ubl.xml",
               "EmbeddedDocumentBinaryObject"},
        Sample{"kosit_cii",
               "xml/cii/kosit-xrechnung-testsuite/business-cases/standard/"
               "02.02a-INVOICE_uncefact.xml",
               "AttachmentBinaryObject"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
