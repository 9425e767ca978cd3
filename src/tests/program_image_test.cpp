// What the built program is made of and what it maps when it runs. Its start time rests on a
// static image that loads no shared object; its cryptography on OpenSSL's libcrypto instead of
// qpdf's GnuTLS provider, which a stand-in keeps out of the link. These tests fail when a change
// of the build or of a library breaks that.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/testing/encrypted_pdf.hpp"
#include "fakturo/testing/read_file.hpp"

namespace {

namespace fs = std::filesystem;
using fakturo::test_io::read_file;
using fakturo::testing::encrypted_copy;
using fakturo::testing::Encryption;

// The sanitizer builds link the program with the shared objects their runtimes need.
constexpr bool kStaticProgram = FAKTURO_STATIC_PROGRAM_BUILD;
constexpr bool kPositionIndependent = FAKTURO_PIE_BUILD;  // the CMake option FAKTURO_PIE
constexpr bool kOrderedCode = FAKTURO_ORDER_CODE_BUILD;   // the CMake option FAKTURO_ORDER_CODE

// The stand-in for the constructor of qpdf's GnuTLS provider (fakturo/pdf/link/).
constexpr std::string_view kGnuTlsStandIn = "_ZN17QPDFCrypto_gnutlsC1Ev";

// The program's ELF file, read by its headers.
class ElfImage {
 public:
  explicit ElfImage(std::string bytes) : bytes_(std::move(bytes)) {}

  bool valid() const {
    return bytes_.size() >= sizeof(Elf64_Ehdr) &&
           std::memcmp(bytes_.data(), ELFMAG, SELFMAG) == 0 && bytes_[EI_CLASS] == ELFCLASS64;
  }
  const Elf64_Ehdr& header() const { return at<Elf64_Ehdr>(0); }

  std::vector<Elf64_Phdr> segments() const {
    std::vector<Elf64_Phdr> out;
    for (std::size_t i = 0; i < header().e_phnum; ++i)
      out.push_back(at<Elf64_Phdr>(header().e_phoff + i * header().e_phentsize));
    return out;
  }

  // The entries of the dynamic segment (a static position-independent program has one, for
  // relocating itself).
  std::vector<Elf64_Dyn> dynamic() const {
    std::vector<Elf64_Dyn> out;
    for (const Elf64_Phdr& p : segments()) {
      if (p.p_type != PT_DYNAMIC) continue;
      for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= p.p_filesz; off += sizeof(Elf64_Dyn)) {
        const auto& d = at<Elf64_Dyn>(p.p_offset + off);
        if (d.d_tag == DT_NULL) break;
        out.push_back(d);
      }
    }
    return out;
  }

  // The names of the shared objects the program asks the dynamic loader for.
  std::vector<std::string> needed() const {
    const auto dynstr = section(".dynstr");
    std::vector<std::string> out;
    for (const Elf64_Dyn& d : dynamic()) {
      if (d.d_tag == DT_NEEDED) out.push_back(dynstr ? text(*dynstr, d.d_un.d_val) : "?");
    }
    return out;
  }

  struct Symbol {
    std::string name;
    std::uint64_t address;
    std::uint64_t size;
  };
  // The functions the program defines, with their addresses and sizes.
  std::vector<Symbol> functions() const {
    std::vector<Symbol> out;
    const auto symtab = section(".symtab");
    const auto strtab = section(".strtab");
    if (!symtab || !strtab) return out;
    for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= symtab->sh_size;
         off += sizeof(Elf64_Sym)) {
      const auto& s = at<Elf64_Sym>(symtab->sh_offset + off);
      if (ELF64_ST_TYPE(s.st_info) == STT_FUNC && s.st_shndx != SHN_UNDEF && s.st_name != 0)
        out.push_back({text(*strtab, s.st_name), s.st_value, s.st_size});
    }
    return out;
  }

  // The names of the symbols, defined or not, of one symbol table.
  std::vector<std::string> symbols(std::string_view table, std::string_view names) const {
    std::vector<std::string> out;
    const auto symtab = section(table);
    const auto strtab = section(names);
    if (!symtab || !strtab) return out;
    for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= symtab->sh_size;
         off += sizeof(Elf64_Sym)) {
      const auto& s = at<Elf64_Sym>(symtab->sh_offset + off);
      if (s.st_name != 0) out.push_back(text(*strtab, s.st_name));
    }
    return out;
  }

 private:
  std::optional<Elf64_Shdr> section(std::string_view name) const {
    const Elf64_Ehdr& h = header();
    if (h.e_shstrndx >= h.e_shnum) return std::nullopt;
    auto nth = [&](std::size_t i) { return at<Elf64_Shdr>(h.e_shoff + i * h.e_shentsize); };
    const Elf64_Shdr names = nth(h.e_shstrndx);
    for (std::size_t i = 0; i < h.e_shnum; ++i) {
      if (text(names, nth(i).sh_name) == name) return nth(i);
    }
    return std::nullopt;
  }
  template <class T>
  const T& at(std::size_t offset) const {
    if (offset + sizeof(T) > bytes_.size()) throw std::out_of_range("ELF offset past the file");
    return *reinterpret_cast<const T*>(bytes_.data() + offset);
  }
  std::string text(const Elf64_Shdr& table, std::size_t index) const {
    const std::size_t from = table.sh_offset + index;
    if (index >= table.sh_size || from >= bytes_.size()) return {};
    return std::string(bytes_.c_str() + from);
  }

  std::string bytes_;
};

const ElfImage& program_image() {
  static const ElfImage image(read_file(FAKTURO_CHECK_BINARY));
  return image;
}

TEST(ProgramImage, StaticWithTheLoadAddressAsBuilt) {
  if (!kStaticProgram) GTEST_SKIP() << "this build links the program with shared objects";
  const ElfImage& elf = program_image();
  ASSERT_TRUE(elf.valid());
  for (const Elf64_Phdr& p : elf.segments()) {
    EXPECT_NE(p.p_type, PT_INTERP) << "the program names a dynamic loader";
  }
  EXPECT_EQ(elf.needed(), std::vector<std::string>{}) << "the program needs shared objects";
  // The kernel loads a position-independent program (type ET_DYN) at a random address, a
  // program of type ET_EXEC at the address it was linked for.
  EXPECT_EQ(elf.header().e_type, kPositionIndependent ? ET_DYN : ET_EXEC);
  for (const Elf64_Dyn& d : elf.dynamic()) {
    // Relocations in the code would leave it writable while the program starts.
    EXPECT_NE(d.d_tag, DT_TEXTREL) << "the program relocates its code";
    if (d.d_tag == DT_FLAGS) {
      EXPECT_EQ(d.d_un.d_val & DF_TEXTREL, 0u);
    }
  }
}

// A fresh process maps the program file's code 64 KiB around each page it first runs, at some
// 0.25 µs a page: the functions a check runs, scattered over 12 MB of code, cost twice the
// pages they do laid together (src/hot_code.txt, by the linker). This fails when the linker
// no longer follows the list, or when the list has gone stale (run scripts/hot-code).
TEST(ProgramImage, FunctionsOfACheckLieTogether) {
  if (!kOrderedCode) GTEST_SKIP() << "this build leaves the order of the code to the linker";
  const ElfImage& elf = program_image();
  ASSERT_TRUE(elf.valid());
  std::ifstream list(FAKTURO_HOT_CODE_LIST);
  ASSERT_TRUE(list) << FAKTURO_HOT_CODE_LIST;
  std::vector<std::string> listed;
  for (std::string line; std::getline(list, line);) listed.push_back(line);
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> found;
  std::uint64_t low = UINT64_MAX, high = 0, bytes = 0;
  for (const auto& f : elf.functions()) {
    if (f.size == 0 || !std::binary_search(listed.begin(), listed.end(), f.name)) continue;
    found.push_back(f.name);
    low = std::min(low, f.address);
    high = std::max(high, f.address + f.size);
    bytes += f.size;
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  ASSERT_GE(found.size() * 4, listed.size() * 3)
      << "most listed functions are gone from the program: run scripts/hot-code";
  // Whole sections of the archives that are not split per function move with their listed
  // functions, so the span is larger than the listed functions alone.
  EXPECT_LE(high - low, 2 * bytes) << "the listed functions are spread over " << (high - low)
                                   << " bytes, " << bytes << " of them their own";
}

// Every thread the program starts gets the whole static thread-local block, cleared page by
// page as it is touched: a large thread_local (say, a table of memos) costs page faults at each
// thread's start, on threads that never use it too. Such a thing belongs on the heap.
TEST(ProgramImage, ThreadLocalBlockStaysSmall) {
  const ElfImage& elf = program_image();
  ASSERT_TRUE(elf.valid());
  constexpr std::uint64_t kMostBytes = 4096;
  for (const Elf64_Phdr& p : elf.segments()) {
    if (p.p_type == PT_TLS) {
      EXPECT_LE(p.p_memsz, kMostBytes) << "bytes of thread-local data";
    }
  }
}

// qpdf's GnuTLS provider would bring GnuTLS, nettle and p11-kit, which loads modules at start.
TEST(ProgramImage, HoldsNoGnuTlsSymbol) {
  const ElfImage& elf = program_image();
  ASSERT_TRUE(elf.valid());
  const auto defined = elf.symbols(".symtab", ".strtab");
  ASSERT_FALSE(defined.empty()) << "the program has no symbol table: this check reads it";
  std::vector<std::string> names = defined;
  for (const std::string& n : elf.symbols(".dynsym", ".dynstr")) names.push_back(n);
  for (const std::string& n : elf.needed()) names.push_back(n);
  // GnuTLS's functions and those of the libraries it brings, the provider's own members and
  // tables, and its source file's name; not the names of the templates qpdf's provider table
  // instantiates for it, which call nothing but the stand-in.
  const std::regex foreign(
      "^_*(gnutls|nettle|p11_kit)_|^_ZN17QPDFCrypto_gnutls|^_ZT[VIS]17QPDFCrypto_gnutls|"
      "QPDFCrypto_gnutls\\.cc|(gnutls|nettle|p11-kit)[^/]*\\.so");
  std::vector<std::string> found;
  for (const std::string& n : names) {
    if (n != kGnuTlsStandIn && std::regex_search(n, foreign)) found.push_back(n);
  }
  EXPECT_EQ(found, std::vector<std::string>{});
  // Without the stand-in qpdf's archive pulls the provider in again.
  EXPECT_NE(std::find(defined.begin(), defined.end(), kGnuTlsStandIn), defined.end());
}

// A run of the program, stopped by the kernel just before the process ends (PTRACE_O_TRACEEXIT)
// to read what it has mapped by then: whatever it loaded during the check is still there.
struct TracedRun {
  std::string out;
  int status = -1;
  bool maps_read = false;
  std::vector<std::string> foreign_mappings;  // shared objects, or code not the program's own
};

std::vector<std::string> foreign_mappings(pid_t pid) {
  const std::string program = fs::canonical(FAKTURO_CHECK_BINARY).string();
  const std::regex shared_object(R"(\.so($|\.))");
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> out;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);  // address perms offset device inode [path]
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (path.empty() || path.front() == '[' || path == program) continue;
    if (perms.find('x') != std::string::npos || std::regex_search(path, shared_object))
      out.push_back(perms + " " + path);
  }
  return out;
}

TracedRun run_traced(const std::vector<std::string>& args, const std::string& out_path) {
  TracedRun run;
  std::string binary = FAKTURO_CHECK_BINARY;
  std::vector<std::string> copy = args;
  std::vector<char*> argv{binary.data()};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    if (out < 0 || null < 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  if (pid < 0) return run;
  int ws = 0;
  ::waitpid(pid, &ws, 0);  // stopped at the exec
  if (WIFSTOPPED(ws)) {
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (::waitpid(pid, &ws, 0) == pid && WIFSTOPPED(ws)) {
      long pass = WSTOPSIG(ws);  // a signal meant for the program goes on to it
      if ((ws >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        run.foreign_mappings = foreign_mappings(pid);
        run.maps_read = true;
        pass = 0;
      }
      ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(pass));
    }
  }
  run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  run.out = read_file(out_path);
  return run;
}

class ProgramRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/fakturo_image_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Every run maps nothing but the program, also where it decrypts, inflates or converts.
  static TracedRun run(const std::vector<std::string>& args) {
    TracedRun r = run_traced(args, dir_ + "/.stdout");
    EXPECT_TRUE(r.maps_read) << "the run ended without its exit stop";
    if (kStaticProgram) {
      EXPECT_EQ(r.foreign_mappings, std::vector<std::string>{});
    }
    return r;
  }

  static inline std::string dir_;
};

const std::string kSamples = FAKTURO_SAMPLES_DIR;
const std::string kHybrid =
    kSamples + "/pdf/hybrid/zugferd-corpus/XML-Rechnung/FX/XRECHNUNG_Einfach.pdf";

TEST_F(ProgramRun, MapsNoSharedObject) {
  const std::string kosit = "/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_";
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } const cases[] = {
      {"version", {"--version"}},
      {"UBL", {kSamples + "/xml/ubl" + kosit + "ubl.xml"}},
      {"CII", {kSamples + "/xml/cii" + kosit + "uncefact.xml"}},
      {"ZUGFeRD 1.0",
       {kSamples + "/xml/zugferd1/zugferd-corpus/ZUGFeRDv1/correct/Konik/"
                   "acme_invoice-42_ZUGFeRD.ZUGFeRD-invoice.xml"}},
      {"hybrid PDF", {kHybrid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TracedRun r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.out.empty());
  }
}

// The program itself reads an encrypted hybrid PDF with the empty user password as it reads the
// plain one: qpdf decrypts through the program's provider on OpenSSL. The invoice and its own
// findings are the plain file's; the report says that the file is encrypted.
TEST_F(ProgramRun, ReadsEncryptedHybridPdf) {
  const std::string plain = read_file(kHybrid);
  ASSERT_FALSE(plain.empty());
  const TracedRun plain_run = run({"--name", "rechnung.pdf", write("plain.pdf", plain)});
  ASSERT_EQ(plain_run.status, 0);
  const auto expected = nlohmann::json::parse(plain_run.out);
  ASSERT_FALSE(expected["pdf"]["info"]["encrypted"].get<bool>());
  ASSERT_TRUE(expected["invoice"].is_object());

  // The findings of the embedded invoice, not those of its container.
  auto invoice_findings = [](const nlohmann::json& report) {
    std::vector<nlohmann::json> out;
    for (const auto& f : report["findings"]) {
      const std::string layer = f.value("layer", "");
      if (layer.find("PDF") == std::string::npos) out.push_back(f);
    }
    return out;
  };
  struct Case {
    const char* name;
    Encryption method;
  } const cases[] = {
      {"AES-256", Encryption::aes256},
      {"AES-128", Encryption::aes128},
      {"RC4 128 bit", Encryption::rc4_128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = write("encrypted.pdf", encrypted_copy(plain, "", c.method));
    const TracedRun r = run({"--name", "rechnung.pdf", file});
    ASSERT_EQ(r.status, 0);
    const auto got = nlohmann::json::parse(r.out);
    EXPECT_TRUE(got["pdf"]["info"]["encrypted"].get<bool>());
    for (const char* key : {"invoice", "kind", "ruleSets", "title"}) {
      EXPECT_EQ(got[key], expected[key]) << key;
    }
    EXPECT_EQ(invoice_findings(got), invoice_findings(expected));
  }
}

}  // namespace
