#include "fakturo/checking/check_session.hpp"

#include <functional>
#include <optional>

#include "base/failure.hpp"
#include "base/sha256.hpp"
#include "base/thread.hpp"
#include "fakturo/model/value_excerpt.hpp"

namespace fakturo {
namespace {

// Hashes a file that load_input_file left unhashed, so that its digest costs no wall-clock
// time before the check: one of many megabytes on a thread of its own while the caller reads
// the same bytes, a smaller one where the caller would wait anyway (here()), else, and when
// no thread could start, by finish(). The thread only feeds the digest, which allocates
// nothing: started without the start hook, it takes no heap of its own (a huge page of fresh
// memory).
class HashBeside {
 public:
  explicit HashBeside(InputFile& file) : file_(file) {
    if (!unhashed() || file_.bytes.size() < kHashedBesideFrom) return;
    auto started = base::Thread::start_unhooked("pruefsumme", kStackSize,
                                                [this] { digest_.update(file_.bytes); });
    if (started) thread_.emplace(std::move(started).value());
  }
  HashBeside(const HashBeside&) = delete;
  HashBeside& operator=(const HashBeside&) = delete;
  // The thread reads the file: it is awaited whatever happened meanwhile.
  ~HashBeside() {
    if (thread_ && thread_->joinable()) thread_->join();
  }

  // Stores the digest in the file now, on the calling thread, unless a thread hashes it.
  void here() {
    if (unhashed() && !thread_) file_.sha256 = base::sha256_hex(file_.bytes);
  }

  // Stores the digest in the file.
  void finish() {
    if (!unhashed()) return;
    const bool hashed = thread_ && thread_->join();
    file_.sha256 = hashed ? digest_.hex() : base::sha256_hex(file_.bytes);
  }

 private:
  // As load_input_file leaves it.
  bool unhashed() const { return file_.sha256.empty() && file_.bytes.size() >= kHashedLaterFrom; }

  static constexpr std::size_t kStackSize = std::size_t{256} << 10;
  InputFile& file_;
  base::Sha256 digest_;
  std::optional<base::Thread> thread_;
};

}  // namespace

std::string_view pairing_note(std::string_view pdf_name, std::string_view xml_name) {
  if (file_stem_lower(pdf_name) == file_stem_lower(xml_name)) {
    return "PDF und XML aufgrund des Dateinamens zusammen angezeigt; "
           "Zusammengehörigkeit nicht bestätigt";
  }
  return "PDF und XML gemeinsam geöffnet und zusammen angezeigt; "
         "Zusammengehörigkeit nicht bestätigt";
}

namespace {

void check_xml_of(CheckSession& session, const std::function<void()>& beside_rules) {
  session.xml_result.reset();
  session.xml_error.reset();
  if (!session.xml_file) return;
  auto checked = check_xml(session.xml_file->bytes, beside_rules);
  if (checked) {
    session.xml_result = std::move(checked).value();
  } else {
    session.xml_error = std::move(checked).error();
  }
}

}  // namespace

void check_current_xml(CheckSession& session) { check_xml_of(session, {}); }

void set_xml_file(CheckSession& session, InputFile xml) {
  session.xml_file = std::move(xml);
  session.xml_source = FileSource::file;
  HashBeside hash(*session.xml_file);
  // The check thread only waits for the rule worker meanwhile.
  check_xml_of(session, [&hash] { hash.here(); });
  hash.finish();
}

void load_pdf(CheckSession& session, InputFile pdf) {
  HashBeside hash(pdf);
  auto analysis = analyze_pdf(pdf.bytes);
  hash.finish();
  session.pdf_file = std::move(pdf);
  if (!analysis) {
    session.pdf = UnreadablePdf{};
    session.pdf_error = std::move(analysis).error();
    return;
  }
  bool adopted = false;
  if (!session.xml_file && analysis->invoice_attachment) {
    std::size_t index = *analysis->invoice_attachment;
    base::ensure(index < analysis->attachments.size(), "invoice attachment index is valid");
    const EmbeddedFile& attachment = analysis->attachments[index];
    InputFile xml;
    // The name is only shown, as the report cuts it.
    xml.name = attachment.name ? value_excerpt(*attachment.name) : std::string();
    xml.sha256 = attachment.sha256;
    xml.size = attachment.size;
    xml.bytes = attachment.data;
    session.xml_file = std::move(xml);
    session.xml_source = FileSource::embedded;
    adopted = true;
  }
  session.pdf = std::move(analysis).value();
  session.pdf_error.reset();
  if (adopted) check_current_xml(session);
}

}  // namespace fakturo
