// The embedded files of a PDF (EmbeddedFiles name tree and the catalog's /AF array) and the
// choice of the invoice XML among them.
//
//   pdf::EmbeddedFiles files = pdf::read_embedded_files(doc, *catalog);
//   if (files.invoice) use(files.files[*files.invoice].data);
//
// The limits below bound what is decoded; a file beyond one is listed with the reason in
// EmbeddedFile::not_extracted. When no file is the invoice XML, the pages' FileAttachment
// annotations are looked at too, only to say that an invoice XML hangs there. Keeps no state; the
// Document belongs to the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakturo/pdf/reader.hpp"

namespace fakturo {

// One embedded file of the PDF.
struct EmbeddedFile {
  std::optional<std::string> name;  // /UF, else /F, else the name tree's key; always set
  std::optional<std::string> description;
  std::optional<std::string> mime;             // from the file's subtype
  std::optional<std::string> af_relationship;  // the AFRelationship value as stored
  std::optional<std::string> not_extracted;    // why the content was not extracted
  std::uint64_t size = 0;       // decoded bytes; the stored length when refused unread
  std::string sha256;           // 64 lower-case hex digits of the content
  std::string data;             // the decoded content
  bool in_af = false;           // listed in the document's /AF array
  bool is_invoice_xml = false;  // this is the chosen invoice XML
};

// An invoice XML that the PDF carries but that could not be used, when no invoice XML was
// chosen: an embedded file whose name or type says XML but whose content was not extracted,
// or an invoice XML attached to a page through a FileAttachment annotation only.
struct UnusedInvoiceXml {
  enum class Why : std::uint8_t { not_extracted, annotation_only };
  Why why = Why::not_extracted;
  std::string name;    // as the attachment list shows it; for an annotation its /UF or /F
  std::string reason;  // the attachment's not_extracted text; empty for annotation_only
};

}  // namespace fakturo

namespace fakturo::pdf {

// Name tree nodes are read at depths 0 (the EmbeddedFiles dictionary) to 16.
inline constexpr int kMaxNameTreeDepth = 16;
// File specifications taken from the name tree and /AF together.
inline constexpr std::size_t kMaxFileSpecs = 500;
// Stored and decoded bytes of one file.
inline constexpr std::uint64_t kMaxFileBytes = 67'108'864;
// Decoded bytes of all files together; once passed, nothing more is decoded.
inline constexpr std::uint64_t kMaxAllFilesBytes = 268'435'456;

// FileAttachment annotations looked at for an invoice XML when no embedded file is one, and
// the bytes decoded for them together.
inline constexpr std::size_t kMaxAnnotationFiles = 500;
inline constexpr std::uint64_t kMaxAnnotationBytes = kMaxFileBytes;

struct EmbeddedFiles {
  std::vector<EmbeddedFile> files;
  std::optional<std::size_t> invoice;              // index into `files`
  std::optional<UnusedInvoiceXml> unused_invoice;  // only without `invoice`
};

EmbeddedFiles read_embedded_files(const Document& doc, const Object& catalog);

}  // namespace fakturo::pdf
