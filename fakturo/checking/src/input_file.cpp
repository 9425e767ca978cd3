/*
 * Reads an input file into memory and decides whether to treat it as PDF, XML or neither.
 * load_input_file fills an InputFile or returns a German error message; classify_input then judges
 * the bytes and falls back on the path's extension. Files are opened by the path as given, while
 * names meant for display pass through displayable_name. last_path_component serves the name, the
 * extension and the stem alike, so a change to it affects all three.
 */
#include <string>

#include "base/file.hpp"
#include "base/sha256.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "fakturo/checking/check_session.hpp"
#include "fakturo/reading/syntax_sniff.hpp"

namespace fakturo {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;

// The extension of a path component: after its last ".", unless that is its first character.
std::string_view extension(std::string_view component) {
  // "a.tar.gz" gives "gz", while ".xml" has no extension.
  std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || component == "..") return {};
  return component.substr(dot + 1);
}

bool has_pdf_marker(std::string_view bytes) {
  static constexpr std::size_t kWindow = 1024;
  // The marker must lie wholly within the window; substr copes with shorter input.
  return bytes.substr(0, kWindow).find("%PDF-") != std::string_view::npos;
}

}  // namespace

std::string displayable_name(std::string_view raw) {
  if (base::is_valid_utf8(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size() + raw.size() / 2);
  // The loop has no step of its own: it relies on decode_utf8 moving pos forward on failure as
  // well.
  for (std::size_t pos = 0; pos < raw.size();) {
    const std::size_t start = pos;
    if (base::decode_utf8(raw, pos)) {
      out.append(raw.substr(start, pos - start));
      continue;
    }
    // Each byte, not each ill-formed sequence: a Latin-1 name keeps one mark per letter.
    for (std::size_t i = start; i < pos; ++i) base::append_utf8(out, base::kReplacementChar);
  }
  return out;
}

// "a/b/." and "a/b//" both give "b"; "/" and "a/.." give nothing. The result is a view into path
// and must not outlive it.
std::string_view last_path_component(std::string_view path) {
  // Trailing separators and "." components name no file of their own.
  while (!path.empty()) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == ".") {
      path.remove_suffix(last.size());
      continue;
    }
    if (last == "..") return {};
    return last;
  }
  return {};
}

base::Result<InputFile, std::string> load_input_file(std::string_view path,
                                                     std::optional<std::string_view> name) {
  const std::string p(path);
  auto bytes = base::read_regular_file(p, kMaxInputBytes);
  // The path is opened as given; messages and the report show it as text.
  const std::string shown = displayable_name(path);
  if (!bytes) {
    const base::FileError& e = bytes.error();
    switch (e.kind) {
      case base::FileError::Kind::system:
        return base::Err(shown + ": " + base::system_error_text(e.error_code));
      case base::FileError::Kind::not_regular:
        return base::Err(shown + " ist keine Datei.");
      case base::FileError::Kind::too_large:
        // Integer division rounds down, so 5.5 MiB is shown as 5 MB.
        return base::Err(shown + " ist zu groß (" + std::to_string(e.size / kMiB) + " MB).");
    }
  }
  InputFile f;
  // With a name given, path stays unset and the report has only that name.
  if (name) {
    f.name = displayable_name(*name);
  } else {
    f.name = displayable_name(last_path_component(path));
    f.path = shown;
  }
  f.bytes = std::move(bytes).value();
  f.size = f.bytes.size();
  // From kHashedLaterFrom bytes on, sha256 is left unset here.
  if (f.size < kHashedLaterFrom) f.sha256 = base::sha256_hex(f.bytes);
  return f;
}

InputClass classify_input(const InputFile& file, std::string_view path) {
  // The PDF marker is tested first, so it outweighs both XML content and an .xml extension.
  if (has_pdf_marker(file.bytes)) return InputClass::pdf;
  if (sniff_syntax(file.bytes)) return InputClass::xml;
  std::string_view ext = extension(last_path_component(path));
  // Setting bit 0x20 lowers an ASCII letter, so "XML" and "Xml" match too.
  if (ext.size() == 3 && (ext[0] | 0x20) == 'x' && (ext[1] | 0x20) == 'm' &&
      (ext[2] | 0x20) == 'l') {
    return InputClass::xml;
  }
  return InputClass::neither;
}

std::string unrecognised_input_message(std::string_view display_name) {
  return std::string(display_name) + ": Weder PDF noch Rechnungs-XML (UBL/CII).";
}

// "Rechnung.2024.PDF" gives "rechnung.2024"; a name whose only dot comes first, such as ".xml", is
// kept whole.
std::string file_stem_lower(std::string_view display_name) {
  std::string_view component = last_path_component(display_name);
  std::size_t dot = component.rfind('.');
  std::string_view stem =
      (dot == std::string_view::npos || dot == 0) ? component : component.substr(0, dot);
  return base::to_lower(stem);
}

}  // namespace fakturo
