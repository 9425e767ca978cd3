// The input files of one run and the run's state.
//
//   auto file = fakturo::load_input_file(path, display_name);   // read, hashed if small
//   if (!file) return fail(file.error());                        // German, exit status 1
//   switch (fakturo::classify_input(*file, path)) { ... }
//   fakturo::CheckSession session;
//   fakturo::set_xml_file(session, std::move(xml));   // runs the XML check
//   fakturo::load_pdf(session, std::move(pdf));       // may adopt the invoice attachment
//
// A session belongs to the one run that fills it; nothing in it is shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/checking/xml_check.hpp"

namespace fakturo {

// Largest input file that is read (256 MiB; a file of exactly this size is accepted).
inline constexpr std::uint64_t kMaxInputBytes = 268'435'456;

// From this size on a file is hashed when the session takes it, instead of before: an XML while
// the check's rule run goes on (in the time the check would wait for it), a PDF after its
// analysis.
inline constexpr std::uint64_t kHashedLaterFrom = 65'536;

// From this size on that is done on a thread of its own, beside the check or the analysis of
// the same bytes.
inline constexpr std::uint64_t kHashedBesideFrom = 1'048'576;

// One loaded input file.
struct InputFile {
  std::string name;                 // display name
  std::string sha256;               // of `bytes`, 64 lower-case hex digits; for a file of
                                    // kHashedLaterFrom bytes or more empty until
                                    // set_xml_file or load_pdf takes it
  std::optional<std::string> path;  // as on the command line (shown as text, see
                                    // displayable_name); none with a --name value and for an
                                    // XML taken from a PDF
  std::uint64_t size = 0;
  std::string bytes;
};

// No PDF among the inputs.
struct NoPdf {};
// The PDF analysis returned an error text (kept in CheckSession::pdf_error).
struct UnreadablePdf {};
// What the PDF analysis of the run yielded.
using PdfOutcome = std::variant<NoPdf, PdfAnalysis, UnreadablePdf>;

// Where the run's XML came from: a file of its own, or the invoice attachment of the PDF.
enum class FileSource : std::uint8_t { file, embedded };

// The state of one run. At most one of xml_result and xml_error is present, neither
// without xml_file, and both describe the current xml_file. The text of xml_result views the
// bytes of xml_file (a file of many megabytes is held once), so a session stays where it was
// made.
struct CheckSession {
  CheckSession() = default;
  CheckSession(const CheckSession&) = delete;
  CheckSession& operator=(const CheckSession&) = delete;

  PdfOutcome pdf;
  std::optional<InputFile> pdf_file;  // present exactly when pdf is not NoPdf
  std::optional<std::string> pdf_error;
  std::optional<InputFile> xml_file;
  FileSource xml_source = FileSource::file;  // meaningful only with xml_file
  std::optional<XmlCheckResult> xml_result;
  std::optional<std::string> xml_error;
  std::optional<std::string> pair_note;  // only when a PDF and a separate XML were given
};

enum class InputClass { pdf, xml, neither };

// Reads one file argument whole: it must be a regular file (symbolic links followed) of at
// most 256 MiB. Errors: "{path}: {system error}", "{path} ist keine Datei.",
// "{path} ist zu groß ({MiB} MB).". Never reads more than 256 MiB and one byte, so a file
// that grows while it is read is still refused as too large. The display name is the given
// one, else the last component of the path. A file of kHashedLaterFrom bytes or more is left
// unhashed (see InputFile::sha256). Any bytes are taken as a path; the name, the path
// and the messages show it through displayable_name.
base::Result<InputFile, std::string> load_input_file(std::string_view path,
                                                     std::optional<std::string_view> name);

// PDF when "%PDF-" lies wholly within the first 1024 bytes; else XML when the root element
// is an invoice root or the path's last component has the extension "xml" (any case).
InputClass classify_input(const InputFile& file, std::string_view path);

// "{display name}: Weder PDF noch Rechnungs-XML (UBL/CII)."
std::string unrecognised_input_message(std::string_view display_name);

// A file name or path as text: valid UTF-8 as it is, else with each byte of an ill-formed
// sequence replaced by U+FFFD ("Rechnung\xE4.xml" -> "Rechnung\uFFFD.xml").
std::string displayable_name(std::string_view raw);

// The last ordinary component of a path ("" for "/", "..", "a/.." and the empty path).
std::string_view last_path_component(std::string_view path);

// The lower-cased (full Unicode mapping) file stem of a display name: "Rechnung.PDF" ->
// "rechnung", ".profile" -> ".profile", "a.tar.gz" -> "a.tar".
std::string file_stem_lower(std::string_view display_name);

// The note that tells how a PDF and an XML given together were paired.
std::string_view pairing_note(std::string_view pdf_name, std::string_view xml_name);

// Stores the XML as the run's XML with source file and checks it.
void set_xml_file(CheckSession& session, InputFile xml);

// Analyses the PDF; adopts its invoice attachment as the run's XML (source embedded) when
// the run has no XML yet, and then checks it.
void load_pdf(CheckSession& session, InputFile pdf);

// Checks the current XML again, replacing the earlier result or error.
void check_current_xml(CheckSession& session);

}  // namespace fakturo
