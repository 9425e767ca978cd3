#include "fakturo/reading/syntax_sniff.hpp"

#include <algorithm>
#include <string>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "fakturo/reading/text_decoding.hpp"

namespace fakturo {
namespace {

// Byte length of the leading run of characters in `text` for which `pred` holds.
template <class Pred>
std::size_t leading_run(std::string_view text, Pred pred) {
  const base::CodePoints cps(text);
  for (auto it = cps.begin(); it != cps.end(); ++it) {
    if (!pred(*it)) return it.offset();
  }
  return text.size();
}

bool blank_or_mark(char32_t c) { return c == 0xFEFF || base::is_white_space(c); }

std::optional<SyntaxCode> code_of_root(std::string_view local) {
  struct Root {
    std::string_view local;
    SyntaxCode code;
  };
  constexpr Root kRoots[] = {{"Invoice", SyntaxCode::ubl},
                             {"CreditNote", SyntaxCode::ubl_credit_note},
                             {"CrossIndustryInvoice", SyntaxCode::cii},
                             {"CrossIndustryDocument", SyntaxCode::zf1}};
  for (const Root& r : kRoots) {
    if (r.local == local) return r.code;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SyntaxCode> sniff_syntax(std::string_view bytes) {
  const std::string_view window = bytes.substr(0, kSniffWindow);
  // Viewed where the window is UTF-8 already: the first megabyte is not copied to read a name.
  auto decoded = xml_text_of(window);
  const XmlText text =
      decoded ? std::move(*decoded) : XmlText::holding(base::to_valid_utf8(window));
  std::string_view rest = text.view();

  // The prolog: white space, byte-order marks, the XML declaration, PIs and comments.
  for (;;) {
    rest.remove_prefix(leading_run(rest, blank_or_mark));
    if (rest.size() < 2) break;
    std::string_view open, close;
    if (rest.substr(0, 2) == "<?") {
      open = "<?", close = "?>";
    } else if (rest.substr(0, 4) == "<!--") {
      open = "<!--", close = "-->";
    } else if (rest.substr(0, 2) == "<!") {
      return std::nullopt;  // a document type or other declaration
    } else {
      break;
    }
    const std::size_t end = rest.find(close, open.size());
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + close.size());
  }

  const std::size_t gt = rest.find('>');
  if (gt == std::string_view::npos) return std::nullopt;
  std::string_view tag = rest.substr(0, gt);
  tag.remove_prefix(std::min(tag.find_first_not_of('<'), tag.size()));
  const std::string_view name = tag.substr(
      0, leading_run(tag, [](char32_t c) { return c != '/' && !base::is_white_space(c); }));
  const std::size_t colon = name.rfind(':');
  return code_of_root(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

}  // namespace fakturo
