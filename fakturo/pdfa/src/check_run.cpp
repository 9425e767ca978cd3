// The check run, the passes over all objects, and the file-level rows (structure, XMP
// identification, information dictionary against XMP).
#include <algorithm>

#include "base/text_template.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/pdf/text.hpp"
#include "fakturo/pdf/xmp.hpp"
#include "fakturo/pdfa/pdfa.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "run.hpp"

namespace fakturo::pdfa {
namespace {

using base::fill;
using base::number;
using pdf::Object;

// Tab, line feed, form feed, carriage return and space; a zero byte is data.
bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::uint8_t marked_key(std::string_view k) {
  if (k == "S") return Dictionary::action_type;
  if (k == "Type") return Dictionary::type;
  if (k == "EF") return Dictionary::embedded_file;
  if (k == "DefaultGray" || k == "DefaultRGB" || k == "DefaultCMYK") {
    return Dictionary::default_space;
  }
  return 0;
}

std::uint8_t marked_keys(const std::vector<std::pair<std::string, Object>>& entries) {
  std::uint8_t keys = 0;
  for (const auto& entry : entries) keys |= marked_key(entry.first);
  return keys;
}

// Counts the dictionaries of `object` until there are more than `max` of them, and keeps those
// with a key that a row reads.
void collect_dictionaries(const Object& object, int depth, std::size_t max, CheckRun& run) {
  if (depth > kPdfaMaxDictionaryDepth || run.dictionaries_met > max) return;
  // References are not followed: every indirect object has its own turn at depth 0.
  if (depth > 0 && object.is_reference()) return;
  switch (object.type()) {
    case pdf::Type::array: {
      const std::size_t n = object.size();
      for (std::size_t i = 0; i < n; ++i) collect_dictionaries(object.at(i), depth + 1, max, run);
      break;
    }
    case pdf::Type::dictionary:
    case pdf::Type::stream: {
      const auto entries = object.entries();
      ++run.dictionaries_met;
      if (const std::uint8_t keys = marked_keys(entries); keys != 0) {
        run.dictionaries.push_back({object.dictionary(), keys});
      }
      for (const auto& entry : entries) collect_dictionaries(entry.second, depth + 1, max, run);
      break;
    }
    default:
      break;
  }
}

// Whether the object's own bytes show that it is no stream and holds no dictionary with a key
// that a row reads; a dictionary it is then counted. Such objects need not be resolved.
bool passed_over(CheckRun& run, pdf::ObjectId id) {
  const std::optional<pdf::PlainObject> plain = run.doc.plain_object(id);
  if (!plain) return false;
  if (plain->dictionary) {
    for (std::string_view k : plain->keys) {
      if (marked_key(k) != 0) return false;
    }
    ++run.dictionaries_met;
  }
  return true;
}

// The names of a /Filter entry: one name, or the name elements of an array.
std::vector<std::string> filter_names(const Object& stream) {
  std::vector<std::string> names;
  Object filter = stream.get("Filter");
  if (auto n = filter.name()) {
    names.push_back(*n);
  } else if (filter.is_array()) {
    const std::size_t count = filter.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (auto name = filter.at(i).name()) names.push_back(*name);
    }
  }
  return names;
}

void count_stream(CheckRun& run, const Object& stream) {
  const std::vector<std::string> filters = filter_names(stream);
  if (std::any_of(filters.begin(), filters.end(),
                  [](const std::string& f) { return f == "LZWDecode" || f == "LZW"; })) {
    ++run.lzw_streams;
  }
  // /F names the file that holds the data; an embedded file stream may carry /F of its own.
  if (stream.has("F") && stream.has("Length") && stream.get("Type").name() != "EmbeddedFile") {
    ++run.external_streams;
  }
  const std::optional<std::string> subtype = resolved_get(stream, "Subtype");
  if (subtype == "PS") {
    ++run.postscript;
  } else if (subtype == "Form") {
    if (stream.get("Subtype2").name() == "PS") ++run.postscript;
    if (stream.has("Ref")) run.image_problems.push_back(texts::kRefXObject);
  } else if (subtype == "Image") {
    if (stream.has("Alternates")) run.image_problems.push_back(texts::kAlternates);
    if (stream.has("OPI")) run.image_problems.push_back(texts::kOpi);
    if (stream.get("Interpolate").boolean() == true) {
      run.image_problems.push_back(texts::kInterpolate);
    }
  }
}

// The header with its binary comment line, the trailer, the end marker and the counts.
void add_struct_row(const CheckRun& run, std::vector<PdfaCheck>& rows) {
  std::vector<std::string> problems;
  const std::string_view bytes = run.bytes;
  if (bytes.size() > 4 && bytes.substr(0, 5) == "%PDF-") {
    // The comment line after the header marks the file as binary for transfer programs.
    const std::size_t header_end = bytes.find_first_of("\r\n");
    const std::size_t start = header_end == std::string_view::npos
                                  ? header_end
                                  : bytes.find_first_not_of("\r\n", header_end);
    std::string_view line =
        start == std::string_view::npos ? std::string_view() : bytes.substr(start, 64);
    line = line.substr(0, line.find_first_of("\r\n"));
    const auto high = std::count_if(line.begin(), line.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 128; });
    if (line.empty() || line.front() != '%' || high < 4) {
      problems.emplace_back(texts::kNoBinaryLine);
    }
  } else {
    problems.emplace_back(texts::kNoHeader);
  }

  Object trailer = run.doc.trailer();
  if (!trailer.has("ID")) problems.emplace_back(texts::kNoId);
  // Whether the file was encrypted, also when the empty user password opened it.
  if (run.doc.encrypted()) problems.emplace_back(texts::kEncrypted);

  const std::size_t tail_start = bytes.size() > 1024 ? bytes.size() - 1024 : 0;
  const std::size_t eof = bytes.substr(tail_start).rfind("%%EOF");
  if (eof != std::string_view::npos) {
    const std::string_view after = bytes.substr(tail_start + eof + 5);
    if (!std::all_of(after.begin(), after.end(), is_blank)) {
      problems.emplace_back(texts::kAfterEof);
    }
  }
  if (run.lzw_streams > 0) problems.push_back(fill(texts::kLzw, {number(run.lzw_streams)}));
  if (run.external_streams > 0) {
    problems.push_back(fill(texts::kExternal, {number(run.external_streams)}));
  }
  rows.push_back(add_check_row(kStructRow, problems, std::string(texts::kStructOk)));
}

// The metadata stream and the PDF/A identification in it.
void add_xmp_row(CheckRun& run, std::vector<PdfaCheck>& rows) {
  std::vector<std::string> problems;
  if (run.catalog && !run.catalog->get("Metadata").is_stream()) {
    problems.emplace_back(texts::kNoMetadata);
  }
  if (run.packet) {
    run.pdfa_part = read_xmp_properties(*run.packet, "pdfaid:part");
    if (!run.pdfa_part) {
      problems.emplace_back(texts::kNoPart);
    } else {
      if (*run.pdfa_part != "3" && *run.pdfa_part != "4") {
        problems.push_back(fill(texts::kWrongPart, {value_excerpt(*run.pdfa_part)}));
      }
      if (!read_xmp_properties(*run.packet, "pdfaid:conformance")) {
        problems.emplace_back(texts::kNoConformance);
      }
    }
    std::optional<std::string> body = xpacket_body(*run.packet);
    if (!body || !parse_xml(*body)) problems.emplace_back(texts::kXmpMalformed);
  }
  rows.push_back(add_check_row(kXmpRow, problems, std::string(texts::kXmpOk)));
}

// The information dictionary's string value of `key`, decoded and trimmed; none for any other
// kind of value.
std::optional<std::string> info_text(const Object& info, std::string_view key) {
  auto raw = info.get(key).string();
  if (!raw) return std::nullopt;
  return std::string(base::trim_white_space(decode_pdf_text(*raw)));
}

// The information dictionary's texts must stand in the XMP packet as well. A PDF/A-4
// marking skips the comparison: PDF/A-4 deprecates the information dictionary.
void add_info_row(const CheckRun& run, std::vector<PdfaCheck>& rows) {
  std::vector<std::string> problems;
  Object info = run.doc.trailer().get("Info");
  if (run.packet && run.pdfa_part != "4" && info.is_reference() && info.is_dictionary()) {
    for (const InfoEntry& e : kInfoTexts) {
      std::optional<std::string> text = info_text(info, e.info_key);
      if (!text || text->empty()) continue;
      std::optional<std::string> xmp = read_xmp_properties(*run.packet, e.xmp_property);
      if (!xmp) {
        problems.push_back(fill(texts::kInfoOnly, {e.german_name}));
        continue;
      }
      const std::string_view xmp_text = base::trim_white_space(*xmp);
      if (*text != xmp_text) {
        problems.push_back(fill(texts::kInfoDiffers,
                                {e.german_name, value_excerpt(*text), value_excerpt(xmp_text)}));
      }
    }
    for (const InfoEntry& e : kInfoDates) {
      if (info.get(e.info_key).is_string() && !read_xmp_properties(*run.packet, e.xmp_property)) {
        problems.push_back(fill(texts::kInfoOnly, {e.german_name}));
      }
    }
  }
  rows.push_back(add_check_row(kInfoRow, problems, std::string(texts::kInfoOk)));
}

}  // namespace

std::optional<std::string> resolved_get(const Object& dict, std::string_view key) {
  auto name = dict.get(key).name();
  if (!name) return std::nullopt;
  return base::to_valid_utf8(*name);
}

PdfaCheck add_check_row(const RowSpec& row, const std::vector<std::string>& problems,
                        std::string ok_text) {
  PdfaCheck check{std::string(row.id), std::string(row.clause), std::string(row.label),
                  CheckStatus::ok, std::move(ok_text)};
  if (!problems.empty()) {
    check.status = CheckStatus::fail;
    check.detail = base::join(problems, " ");
  }
  return check;
}

void collect_shared_data(CheckRun& run) {
  const std::vector<pdf::ObjectId> ids = run.doc.object_ids();
  std::vector<bool> no_stream(ids.size(), false);
  // Pass 1: dictionaries, and the forbidden actions among them.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (run.dictionaries_met > run.max_dictionaries) break;
    if (passed_over(run, ids[i])) {
      no_stream[i] = true;
      continue;
    }
    collect_dictionaries(run.doc.object(ids[i]), 0, run.max_dictionaries, run);
  }
  for (const Dictionary& dict : run.dictionaries) {
    if (!dict.may_have(Dictionary::action_type)) continue;
    std::optional<std::string> s = resolved_get(dict.object, "S");
    if (!s) continue;
    if (std::find(kForbiddenActionTypes.begin(), kForbiddenActionTypes.end(), *s) ==
        kForbiddenActionTypes.end()) {
      continue;
    }
    if (std::find(run.action_names.begin(), run.action_names.end(), *s) == run.action_names.end()) {
      run.action_names.push_back(*s);
    }
  }
  // Pass 2: streams.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (no_stream[i]) continue;
    Object object = run.doc.object(ids[i]);
    if (object.is_stream()) count_stream(run, object);
  }
}

void add_file_rows(CheckRun& run, std::vector<PdfaCheck>& rows) {
  add_struct_row(run, rows);
  add_xmp_row(run, rows);
  add_info_row(run, rows);
}

}  // namespace fakturo::pdfa

namespace fakturo {

std::vector<PdfaCheck> check_pdfa3(std::string_view bytes, const pdf::Document& doc,
                                   std::optional<std::string_view> packet) {
  return check_pdfa3(bytes, doc, packet, kPdfaMaxDictionaries);
}

std::vector<PdfaCheck> check_pdfa3(std::string_view bytes, const pdf::Document& doc,
                                   std::optional<std::string_view> packet,
                                   std::size_t max_dictionaries) {
  pdfa::CheckRun run(bytes, doc, packet);
  run.max_dictionaries = max_dictionaries;
  if (auto catalog = doc.catalog()) run.catalog = std::move(*catalog);
  pdfa::collect_shared_data(run);
  std::vector<PdfaCheck> rows;
  rows.reserve(9);
  pdfa::add_file_rows(run, rows);
  pdfa::add_content_rows(run, rows);
  return rows;
}

}  // namespace fakturo
