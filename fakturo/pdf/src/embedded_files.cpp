#include "fakturo/pdf/embedded_files.hpp"

#include <array>
#include <map>
#include <set>
#include <string>

#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "fakturo/pdf/text.hpp"
#include "fakturo/reading/syntax_sniff.hpp"
#include "texts.hpp"

namespace fakturo::pdf {
namespace {

// Names under which hybrid invoices carry their XML, in order of preference.
constexpr std::array<std::string_view, 5> kInvoiceNames = {
    "factur-x.xml", "zugferd-invoice.xml", "xrechnung.xml", "zugferd_invoice.xml", "order-x.xml"};

// One candidate file specification: the name the name tree gives it (possibly empty) and its
// reference, or none when it was written directly into the tree.
struct FileSpecEntry {
  std::string name;
  std::optional<ObjectId> ref;
};

// A name or string object as text.
std::optional<std::string> text_of(const Object& o) {
  if (auto n = o.name()) return decode_pdf_text(*n);
  if (auto s = o.string()) return decode_pdf_text(*s);
  return std::nullopt;
}

// A name written directly (not through a reference) as UTF-8 text.
std::optional<std::string> direct_name(const Object& o) {
  if (o.is_reference()) return std::nullopt;
  if (auto n = o.name()) return base::to_valid_utf8(*n);
  return std::nullopt;
}

class NameTreeWalk {
 public:
  explicit NameTreeWalk(std::vector<FileSpecEntry>& entries) : entries_(entries) {}

  // Pairs of a node before its kids; every node object at most once, so a tree whose kids
  // repeat or loop costs no more than its nodes.
  void walk(const Object& node, int depth) {
    if (depth > kMaxNameTreeDepth || full()) return;
    if (node.is_reference() && !seen_.insert(node.id()).second) return;
    Object names = node.get("Names");
    for (size_t i = 0; i + 1 < names.size() && !full(); i += 2) {
      Object value = names.at(i + 1);
      entries_.push_back({text_of(names.at(i)).value_or(""),
                          value.is_reference() ? std::optional(value.id()) : std::nullopt});
    }
    Object kids = node.get("Kids");
    for (size_t i = 0; i < kids.size() && !full(); ++i) {
      Object kid = kids.at(i);
      if (kid.is_dictionary()) walk(kid, depth + 1);
    }
  }

 private:
  bool full() const { return entries_.size() >= kMaxFileSpecs; }
  std::vector<FileSpecEntry>& entries_;
  std::set<ObjectId> seen_;
};

// What became of one embedded stream object, so that a stream named by several file
// specifications is read and decoded only once.
struct StreamOutcome {
  std::optional<std::string_view> refusal;  // kFileTooLarge or kFileNotDecodable
  std::uint64_t size = 0;                   // raw length when refused, else content length
  std::optional<size_t> kept_in;            // the file that holds the content
};

class Extractor {
 public:
  Extractor(const Document& doc, const std::vector<EmbeddedFile>& files)
      : doc_(doc), files_(files) {}

  // Fills data, sha256, size and not_extracted of `file`, which the caller appends to the
  // file list right after.
  void extract(const Object& stream, EmbeddedFile& file) {
    const bool over_before = total_ > kMaxAllFilesBytes;
    auto it = outcomes_.find(stream.id());
    const bool fresh = it == outcomes_.end();
    if (fresh) it = outcomes_.emplace(stream.id(), read(stream, over_before)).first;
    StreamOutcome& outcome = it->second;
    file.size = outcome.size;
    if (outcome.refusal) {
      file.not_extracted = std::string(over_before ? texts::kFilesTooLarge : *outcome.refusal);
      return;
    }
    total_ += outcome.size;
    if (total_ > kMaxAllFilesBytes) {
      file.not_extracted = std::string(texts::kFilesTooLarge);
      content_.clear();
      return;
    }
    if (fresh) {
      file.data = std::move(content_);
      outcome.kept_in = files_.size();
    } else {
      // Kept before, since the total only grows.
      file.data = files_[*outcome.kept_in].data;
    }
    file.sha256 = base::sha256_hex(file.data);
  }

 private:
  // Reads a stream met for the first time and leaves its content in content_.
  StreamOutcome read(const Object& stream, bool over_before) {
    StreamOutcome out;
    content_.clear();
    out.size = doc_.raw_length(stream).value_or(0);
    if (over_before) {
      // Nothing is decoded once the total has been passed; the size is what is stored.
      out.refusal = texts::kFilesTooLarge;
      return out;
    }
    if (out.size > kMaxFileBytes) {
      out.refusal = texts::kFileTooLarge;
      return out;
    }
    if (stream.has("Filter")) {
      std::uint64_t produced = 0;
      auto decoded = doc_.decoded(stream, kMaxFileBytes, &produced);
      if (!decoded) {
        // The decoding work counts towards the total too, so that files that fail cannot
        // make the decoding of all files together unbounded.
        total_ += produced;
        out.refusal = texts::kFileNotDecodable;
        return out;
      }
      content_ = std::move(*decoded);
    } else {
      content_ = doc_.raw_prefix(stream, kMaxFileBytes).value_or("");
    }
    out.size = content_.size();
    return out;
  }

  const Document& doc_;
  const std::vector<EmbeddedFile>& files_;
  std::map<ObjectId, StreamOutcome> outcomes_;
  std::uint64_t total_ = 0;
  std::string content_;
};

bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<size_t> choose_invoice(const std::vector<EmbeddedFile>& files) {
  std::vector<bool> is_xml(files.size());
  for (size_t i = 0; i < files.size(); ++i) is_xml[i] = sniff_syntax(files[i].data).has_value();
  for (std::string_view candidate : kInvoiceNames) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (is_xml[i] && equal_ascii_case_insensitive(files[i].name.value_or(""), candidate)) {
        return i;
      }
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (is_xml[i]) return i;
  }
  return std::nullopt;
}

}  // namespace

EmbeddedFiles read_embedded_files(const Document& doc, const Object& catalog) {
  std::vector<FileSpecEntry> entries;
  Object names = catalog.get("Names");
  Object tree = names.is_dictionary() ? names.get("EmbeddedFiles") : Object();
  if (tree.is_dictionary()) NameTreeWalk(entries).walk(tree, 0);

  // /AF after the tree, so that only the listed file specifications are remembered: those of
  // the tree that /AF names too, and those that only /AF names, appended in array order.
  std::set<ObjectId> listed;
  for (const FileSpecEntry& e : entries) {
    if (e.ref) listed.insert(*e.ref);
  }
  std::set<ObjectId> af;
  Object af_array = catalog.get("AF");
  for (size_t i = 0; i < af_array.size(); ++i) {
    Object spec = af_array.at(i);
    if (!spec.is_reference()) continue;  // a dictionary written into /AF is not recorded
    ObjectId id = spec.id();
    if (listed.count(id)) {
      af.insert(id);
    } else if (entries.size() < kMaxFileSpecs) {
      entries.push_back({"", id});
      listed.insert(id);
      af.insert(id);
    } else if (af.size() == listed.size()) {
      break;  // the list is full and every listed file's place in /AF is known
    }
  }

  EmbeddedFiles out;
  Extractor extractor(doc, out.files);
  std::set<ObjectId> done;
  for (const FileSpecEntry& entry : entries) {
    if (!entry.ref || !done.insert(*entry.ref).second) continue;
    Object spec = doc.object(*entry.ref);
    if (!spec.is_dictionary()) continue;
    Object ef = spec.get("EF");
    if (!ef.is_dictionary()) continue;
    // /UF of /EF when present, even when it is no stream; else /F.
    Object stream = ef.has("UF") ? ef.get("UF") : ef.get("F");
    if (!stream.is_stream()) continue;

    EmbeddedFile file;
    file.in_af = af.count(*entry.ref) > 0;
    auto name = text_of(spec.get("UF"));
    if (!name) name = text_of(spec.get("F"));
    file.name = name.value_or(entry.name);
    file.description = text_of(spec.get("Desc"));
    file.af_relationship = direct_name(spec.get("AFRelationship"));
    file.mime = direct_name(stream.get("Subtype"));
    extractor.extract(stream, file);
    out.files.push_back(std::move(file));
  }

  out.invoice = choose_invoice(out.files);
  if (out.invoice) out.files[*out.invoice].is_invoice_xml = true;
  return out;
}

}  // namespace fakturo::pdf
