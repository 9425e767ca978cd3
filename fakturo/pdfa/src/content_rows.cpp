// The rows on what the pages and objects contain: colour, fonts, active content, annotations,
// embedded files and images.
#include <algorithm>
#include <set>

#include "base/text_template.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/pdf/text.hpp"
#include "fakturo/pdfa/pdfa.hpp"
#include "page_content.hpp"
#include "run.hpp"

namespace fakturo::pdfa {
namespace {

using base::fill;
using base::join;
using base::number;
using pdf::Object;

bool is_dictionary_or_stream(const Object& o) { return o.is_dictionary() || o.is_stream(); }

// Texts in the order first met, each once; the set keeps the test cheap on long lists.
class UniqueTexts {
 public:
  void add(std::string text) {
    if (seen_.insert(text).second) items_.push_back(std::move(text));
  }
  std::size_t size() const { return items_.size(); }
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::vector<std::string> items_;
  std::set<std::string> seen_;
};

// An output intent with an ICC profile, unless default colour spaces replace it or no
// page paints anything.
PdfaCheck color_row(const CheckRun& run) {
  std::vector<std::string> problems;
  bool intent = false;
  Object intents = run.catalog ? run.catalog->get("OutputIntents") : Object();
  const std::size_t n = intents.size();
  for (std::size_t i = 0; i < n; ++i) {
    Object oi = intents.at(i);
    if (!is_dictionary_or_stream(oi) || resolved_get(oi, "S") != "GTS_PDFA1") continue;
    intent = true;
    if (!oi.get("DestOutputProfile").is_stream()) {
      problems.emplace_back(texts::kIntentWithoutProfile);
    }
  }
  if (intent) return add_check_row(kColorRow, problems, std::string(texts::kIntentOk));

  const bool defaults =
      std::any_of(run.dictionaries.begin(), run.dictionaries.end(), [](const Dictionary& d) {
        return d.may_have(Dictionary::default_space) &&
               (d.object.has("DefaultGray") || d.object.has("DefaultRGB") ||
                d.object.has("DefaultCMYK"));
      });
  if (defaults) return add_check_row(kColorRow, problems, std::string(texts::kDefaultSpacesOk));

  PageContent content(run.doc);
  const std::vector<Object>& pages = run.doc.pages();
  const std::size_t examined = std::min(pages.size(), kPdfaMaxContentPages);
  for (std::size_t i = 0; i < examined; ++i) {
    if (!pages[i].is_dictionary()) continue;
    if (content.has_content(pages[i])) {
      problems.emplace_back(texts::kNoIntent);
      break;
    }
  }
  return add_check_row(kColorRow, problems, std::string(texts::kNoContentOk));
}

// Every font but Type 3 carries its font program; a Type 0 font needs a descendant,
// which is tested as a font of its own.
PdfaCheck fonts_row(const CheckRun& run) {
  UniqueTexts missing;  // only the first names are shown
  std::uint64_t counted = 0;
  for (const Dictionary& dict : run.dictionaries) {
    if (!dict.may_have(Dictionary::type)) continue;
    const Object& font = dict.object;
    if (resolved_get(font, "Type") != "Font") continue;
    const std::optional<std::string> subtype = resolved_get(font, "Subtype");
    bool embedded = false;
    if (subtype == "Type3") {
      continue;
    } else if (subtype == "Type0") {
      Object descendants = font.get("DescendantFonts");
      const std::size_t n = descendants.size();
      for (std::size_t i = 0; i < n && !embedded; ++i) {
        embedded = is_dictionary_or_stream(descendants.at(i));
      }
    } else {
      ++counted;
      Object descriptor = font.get("FontDescriptor");
      embedded = is_dictionary_or_stream(descriptor) &&
                 (descriptor.has("FontFile") || descriptor.has("FontFile2") ||
                  descriptor.has("FontFile3"));
    }
    if (!embedded && missing.size() < kPdfaMaxNamedFonts) {
      const std::optional<std::string> base_font = resolved_get(font, "BaseFont");
      missing.add(base_font ? value_excerpt(*base_font) : std::string(texts::kUnnamedFont));
    }
  }
  std::vector<std::string> problems;
  if (missing.size() > 0)
    problems.push_back(fill(texts::kNotEmbedded, {join(missing.items(), ", ")}));
  return add_check_row(kFontsRow, problems, fill(texts::kFontsOk, {number(counted)}));
}

// JavaScript, automatic actions of the document, forbidden action types, PostScript.
PdfaCheck active_row(const CheckRun& run) {
  std::vector<std::string> problems;
  if (run.catalog) {
    Object names = run.catalog->get("Names");
    if (names.is_dictionary() && names.has("JavaScript")) {
      problems.emplace_back(texts::kJavaScript);
    }
    if (run.catalog->has("AA")) problems.emplace_back(texts::kCatalogActions);
  }
  if (!run.action_names.empty()) {
    problems.push_back(fill(texts::kForbiddenActions, {join(run.action_names, ", ")}));
  }
  if (run.postscript > 0) problems.emplace_back(texts::kPostScript);
  return add_check_row(kActiveRow, problems, std::string(texts::kActiveOk));
}

// An annotation without an appearance is allowed only when it occupies no area.
bool has_empty_rect(const Object& annot) {
  Object rect = annot.get("Rect");
  if (rect.is_reference() || rect.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    Object v = rect.at(i);
    if (v.is_reference() || v.integer() != 0) return false;
  }
  return true;
}

// Page actions, and the flags and appearance of every annotation. Each annotation object
// and each /Annots array is looked at once, however many pages share it.
PdfaCheck annots_row(const CheckRun& run) {
  UniqueTexts problems;
  bool page_actions = false;
  std::uint64_t met = 0;
  std::set<pdf::ObjectId> seen;
  for (const Object& page : run.doc.pages()) {
    if (!page.is_dictionary()) continue;
    if (!page_actions && page.has("AA")) {
      page_actions = true;
      problems.add(std::string(texts::kPageActions));
    }
    Object annots = page.get("Annots");
    if (!annots.is_array()) continue;
    if (annots.is_reference() && !seen.insert(annots.id()).second) continue;
    const std::size_t n = annots.size();
    for (std::size_t i = 0; i < n; ++i) {
      Object annot = annots.at(i);
      if (annot.is_reference() && !seen.insert(annot.id()).second) continue;
      if (!is_dictionary_or_stream(annot)) continue;
      ++met;
      const std::string subtype = resolved_get(annot, "Subtype").value_or(std::string());
      if (subtype == "Popup") continue;
      // Print set; Invisible, Hidden and NoView clear.
      const std::optional<long long> flags = annot.get("F").integer();
      if (!flags || (*flags & 39) != 4)
        problems.add(fill(texts::kNotPrintable, {value_excerpt(subtype)}));
      if (subtype != "Link" && !annot.has("AP") && !has_empty_rect(annot)) {
        problems.add(fill(texts::kNoAppearance, {value_excerpt(subtype)}));
      }
    }
  }
  std::string ok =
      met == 0 ? std::string(texts::kNoAnnotsOk) : fill(texts::kAnnotsOk, {number(met)});
  return add_check_row(kAnnotsRow, problems.items(), std::move(ok));
}

// The name of a file specification in messages.
std::string file_name(const Object& spec) {
  for (std::string_view key : {"UF", "F"}) {
    if (auto s = spec.get(key).string()) return value_excerpt(decode_pdf_text(*s));
  }
  return std::string(texts::kUnnamedFile);
}

// Every file specification with an embedded file names it both ways, says how it
// relates to the document, and its stream carries a MIME type and a modification date.
PdfaCheck files_row(const CheckRun& run) {
  std::vector<std::string> problems;
  std::uint64_t specs = 0;
  for (const Dictionary& dict : run.dictionaries) {
    if (!dict.may_have(Dictionary::embedded_file)) continue;
    const Object& spec = dict.object;
    if (!spec.has("EF")) continue;
    ++specs;
    std::vector<std::string> lacking;
    if (!spec.has("F")) lacking.emplace_back(texts::kLacksF);
    if (!spec.has("UF")) lacking.emplace_back(texts::kLacksUf);
    if (!spec.has("AFRelationship")) lacking.emplace_back(texts::kLacksRelationship);
    Object ef = spec.get("EF");
    Object stream = is_dictionary_or_stream(ef) ? ef.get("F") : Object();
    if (stream.is_stream()) {
      if (!stream.has("Subtype")) lacking.emplace_back(texts::kLacksMime);
      Object params = stream.get("Params");
      if (!is_dictionary_or_stream(params) || !params.has("ModDate")) {
        lacking.emplace_back(texts::kLacksModDate);
      }
    }
    if (!lacking.empty()) {
      problems.push_back(fill(texts::kFileLacks, {file_name(spec), join(lacking, ", ")}));
    }
  }
  return add_check_row(kFilesRow, problems, fill(texts::kFilesOk, {number(specs)}));
}

// The image properties met by the stream pass, each named once in byte order.
PdfaCheck images_row(const CheckRun& run) {
  std::vector<std::string> named(run.image_problems.begin(), run.image_problems.end());
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  std::vector<std::string> problems;
  if (!named.empty()) problems.push_back(fill(texts::kForbiddenImages, {join(named, ", ")}));
  return add_check_row(kImagesRow, problems, std::string(texts::kImagesOk));
}

}  // namespace

void add_content_rows(const CheckRun& run, std::vector<PdfaCheck>& rows) {
  rows.push_back(color_row(run));
  rows.push_back(fonts_row(run));
  rows.push_back(active_row(run));
  rows.push_back(annots_row(run));
  rows.push_back(files_row(run));
  rows.push_back(images_row(run));
}

}  // namespace fakturo::pdfa
