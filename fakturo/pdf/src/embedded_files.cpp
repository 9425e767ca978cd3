#include "fakturo/pdf/embedded_files.hpp"

#include <algorithm>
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

// One candidate file specification: the name the name tree gives it (possibly empty), its
// reference, or none when it was written directly (into the tree or /AF), and whether /AF
// lists it. A direct one has no object number: its embedded stream tells it apart.
struct FileSpecEntry {
  std::string name;
  std::optional<ObjectId> ref;
  Object direct;                   // the dictionary itself when written directly
  std::optional<ObjectId> stream;  // the embedded stream of a direct one
  bool in_af = false;
};

// The embedded stream a file specification names: /UF of /EF when present, even when it is no
// stream; else /F.
Object embedded_stream(const Object& spec) {
  Object ef = spec.get("EF");
  if (!ef.is_dictionary()) return {};
  return ef.has("UF") ? ef.get("UF") : ef.get("F");
}

// The entry of a file specification written directly, or none when it names no embedded
// stream: it would give no file, and there is nothing to know it by.
std::optional<FileSpecEntry> direct_entry(std::string name, const Object& spec) {
  if (!spec.is_dictionary()) return std::nullopt;
  Object stream = embedded_stream(spec);
  if (!stream.is_stream() || !stream.is_reference()) return std::nullopt;
  return FileSpecEntry{std::move(name), std::nullopt, spec, stream.id(), false};
}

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
      std::string name = text_of(names.at(i)).value_or("");
      if (value.is_reference()) {
        entries_.push_back({std::move(name), value.id(), {}, std::nullopt, false});
      } else if (auto entry = direct_entry(std::move(name), value)) {
        entries_.push_back(std::move(*entry));
      } else {
        entries_.push_back({});  // counts towards the limit, gives no file
      }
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

bool ends_with_xml(std::string_view name) {
  return name.size() >= 4 && equal_ascii_case_insensitive(name.substr(name.size() - 4), ".xml");
}

// The first file left without content that would have been the invoice: by a candidate name,
// in their order, else by an XML name or type.
std::optional<UnusedInvoiceXml> unextracted_invoice(const std::vector<EmbeddedFile>& files) {
  auto unused = [](const EmbeddedFile& f) {
    return UnusedInvoiceXml{UnusedInvoiceXml::Why::not_extracted, f.name.value_or(""),
                            *f.not_extracted};
  };
  for (std::string_view candidate : kInvoiceNames) {
    for (const EmbeddedFile& f : files) {
      if (f.not_extracted && equal_ascii_case_insensitive(f.name.value_or(""), candidate))
        return unused(f);
    }
  }
  for (const EmbeddedFile& f : files) {
    if (!f.not_extracted) continue;
    if (ends_with_xml(f.name.value_or("")) || (f.mime && f.mime->find("xml") != std::string::npos))
      return unused(f);
  }
  return std::nullopt;
}

// An invoice XML attached to a page by a FileAttachment annotation, which makes it no embedded
// file of the document. Bounded by the number of annotations and the bytes decoded for them.
std::optional<UnusedInvoiceXml> annotation_invoice(const Document& doc) {
  std::size_t looked_at = 0;
  std::uint64_t budget = kMaxAnnotationBytes;
  for (const Object& page : doc.pages()) {
    Object annots = page.get("Annots");
    for (std::size_t i = 0; i < annots.size(); ++i) {
      Object annot = annots.at(i);
      if (annot.get("Subtype").name() != "FileAttachment") continue;
      if (++looked_at > kMaxAnnotationFiles || budget == 0) return std::nullopt;
      Object spec = annot.get("FS");
      Object stream = embedded_stream(spec);
      if (!stream.is_stream()) continue;
      std::optional<std::string> content;
      std::uint64_t produced = 0;
      if (stream.has("Filter")) {
        auto decoded = doc.decoded(stream, budget, &produced);
        if (decoded) content = std::move(*decoded);
      } else if (doc.raw_length(stream).value_or(budget + 1) <= budget) {
        content = doc.raw_prefix(stream, budget);
        produced = content ? content->size() : 0;
      }
      budget -= std::min(budget, produced);
      if (!content || !sniff_syntax(*content)) continue;
      auto name = text_of(spec.get("UF"));
      if (!name) name = text_of(spec.get("F"));
      return UnusedInvoiceXml{UnusedInvoiceXml::Why::annotation_only, name.value_or(""), ""};
    }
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
  // the tree that /AF names too, and those that only /AF names, appended in array order. A
  // reference is known by its object, a direct dictionary by its embedded stream; a reference
  // also matches a direct one of the same stream.
  std::map<ObjectId, size_t> by_ref;
  std::map<ObjectId, size_t> by_direct_stream;
  auto remember = [&](size_t i) {
    const FileSpecEntry& e = entries[i];
    if (e.ref) by_ref.emplace(*e.ref, i);
    if (e.stream) by_direct_stream.emplace(*e.stream, i);
  };
  for (size_t i = 0; i < entries.size(); ++i) remember(i);
  // The embedded streams of the listed references, read only when /AF holds a direct one.
  std::optional<std::map<ObjectId, size_t>> by_ref_stream;
  auto ref_stream_entry = [&](ObjectId stream) -> std::optional<size_t> {
    if (!by_ref_stream) {
      by_ref_stream.emplace();
      for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].ref) continue;
        Object s = embedded_stream(doc.object(*entries[i].ref));
        if (s.is_stream() && s.is_reference()) by_ref_stream->emplace(s.id(), i);
      }
    }
    auto it = by_ref_stream->find(stream);
    return it == by_ref_stream->end() ? std::nullopt : std::optional(it->second);
  };
  size_t unmarked = by_ref.size() + by_direct_stream.size();
  auto mark = [&](size_t i) {
    if (!entries[i].in_af && unmarked > 0) --unmarked;
    entries[i].in_af = true;
  };
  Object af_array = catalog.get("AF");
  for (size_t i = 0; i < af_array.size(); ++i) {
    Object spec = af_array.at(i);
    std::optional<size_t> listed;
    std::optional<FileSpecEntry> fresh;
    if (spec.is_reference()) {
      if (auto it = by_ref.find(spec.id()); it != by_ref.end()) {
        listed = it->second;
      } else if (!by_direct_stream.empty()) {
        Object s = embedded_stream(spec);
        if (auto d = s.is_reference() ? by_direct_stream.find(s.id()) : by_direct_stream.end();
            d != by_direct_stream.end())
          listed = d->second;
      }
      if (!listed) fresh = FileSpecEntry{"", spec.id(), {}, std::nullopt, false};
    } else {
      fresh = direct_entry("", spec);
      if (!fresh) continue;  // names no embedded stream
      if (auto d = by_direct_stream.find(*fresh->stream); d != by_direct_stream.end()) {
        listed = d->second;
      } else {
        listed = ref_stream_entry(*fresh->stream);
      }
    }
    if (listed) {
      mark(*listed);
    } else if (entries.size() < kMaxFileSpecs) {
      entries.push_back(std::move(*fresh));
      entries.back().in_af = true;
      remember(entries.size() - 1);
      if (by_ref_stream && entries.back().ref) {
        Object s = embedded_stream(spec);
        if (s.is_stream() && s.is_reference()) by_ref_stream->emplace(s.id(), entries.size() - 1);
      }
    } else if (unmarked == 0) {
      break;  // the list is full and every listed file's place in /AF is known
    }
  }

  EmbeddedFiles out;
  Extractor extractor(doc, out.files);
  std::set<ObjectId> done;
  // The file of each embedded stream, and the streams whose file came from a direct one: a
  // direct one is the file of its stream, and so is a reference to a stream a direct one had.
  std::map<ObjectId, size_t> file_of_stream;
  std::set<ObjectId> direct_streams;
  for (const FileSpecEntry& entry : entries) {
    Object spec;
    if (entry.ref) {
      if (!done.insert(*entry.ref).second) continue;
      spec = doc.object(*entry.ref);
    } else if (entry.stream) {
      spec = entry.direct;
    } else {
      continue;
    }
    if (!spec.is_dictionary()) continue;
    Object stream = embedded_stream(spec);
    if (!stream.is_stream()) continue;
    if (stream.is_reference()) {
      const auto same = file_of_stream.find(stream.id());
      if (same != file_of_stream.end() && (!entry.ref || direct_streams.count(stream.id()) > 0)) {
        if (entry.in_af) out.files[same->second].in_af = true;
        continue;
      }
      file_of_stream.emplace(stream.id(), out.files.size());
      if (!entry.ref) direct_streams.insert(stream.id());
    }

    EmbeddedFile file;
    file.in_af = entry.in_af;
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
  if (out.invoice) {
    out.files[*out.invoice].is_invoice_xml = true;
  } else {
    out.unused_invoice = unextracted_invoice(out.files);
    if (!out.unused_invoice) out.unused_invoice = annotation_invoice(doc);
  }
  return out;
}

}  // namespace fakturo::pdf
