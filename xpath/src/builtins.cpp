// The fn functions and xs constructors, with the argument conversions of F&O.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "functions.hpp"
#include "machine.hpp"

namespace xpath::detail {

namespace {

bool is_xml_char(std::int64_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string normalize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (char c : s) {
    if (is_xml_space(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

std::vector<char32_t> code_points_of(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (char32_t c : base::code_points(s)) out.push_back(c);
  return out;
}

// Byte offset of the code point at index `index` (0-based), or the text's size.
std::size_t byte_at(std::string_view s, std::uint64_t index) {
  std::size_t i = 0;
  std::uint64_t n = 0;
  while (i < s.size() && n < index) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++n;
  }
  return i;
}

// A key under which values that distinct-values treats as equal collide.
std::string distinct_key(const Item& it) {
  switch (it.type()) {
    case ItemType::string:
    case ItemType::untyped_atomic: {
      std::string k = "s";
      k += ItemAccess::str(it);
      return k;
    }
    case ItemType::boolean:
      return ItemAccess::boolean_of(it) ? "bt" : "bf";
    case ItemType::date: {
      std::string k = "d";
      k += std::to_string(ItemAccess::date_of(it).instant());
      return k;
    }
    case ItemType::integer:
    case ItemType::decimal: {
      std::string k = "n";
      k += decimal_to_string(to_decimal(it));
      return k;
    }
    case ItemType::double_: {
      double d = ItemAccess::dbl_of(it);
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      std::string k = "n";
      k += decimal_to_string(decimal_from_double(d));
      return k;
    }
    default:
      return "?";
  }
}

}  // namespace

// Reads function arguments with the conversion rules of their declared types.
struct Builtins {
  Machine& m;
  const Expr& e;
  const Focus& f;

  const Expr& arg(std::size_t k) const { return *e.kids[k]; }

  // xs:string? : untypedAtomic becomes string; a number or other type is XPTY0004.
  bool string_opt(std::size_t k, std::string_view& out) {
    Item v;
    if (!m.eval_atomic_opt(arg(k), f, v, "a string argument")) {
      out = {};
      return false;
    }
    if (v.type() != ItemType::string && v.type() != ItemType::untyped_atomic) {
      raise("XPTY0004", "a string is expected, not " + std::string(type_name(v.type())));
    }
    out = ItemAccess::str(v);
    return true;
  }
  std::string_view string_or_empty(std::size_t k) {
    std::string_view s;
    string_opt(k, s);
    return s;
  }
  std::string_view string_required(std::size_t k) {
    std::string_view s;
    if (!string_opt(k, s)) raise("XPTY0004", "the empty sequence is not allowed as this argument");
    return s;
  }
  // xs:double / numeric? : untypedAtomic becomes double.
  bool numeric_opt(std::size_t k, Item& out) {
    if (!m.eval_atomic_opt(arg(k), f, out, "a numeric argument")) return false;
    if (out.type() == ItemType::untyped_atomic) out = cast(out, AtomicType::double_, *m.store_);
    if (!is_numeric(out.type())) {
      raise("XPTY0004", "a number is expected, not " + std::string(type_name(out.type())));
    }
    return true;
  }
  double double_required(std::size_t k) {
    Item v;
    if (!numeric_opt(k, v)) raise("XPTY0004", "the empty sequence is not allowed as this argument");
    return to_double(v);
  }
  // node()? argument, or the context item for the zero-argument form.
  bool node_opt(Item& out) {
    if (e.kids.empty()) {
      if (!f.present) raise("XPDY0002", "the context item is absent");
      if (!f.item.is_node()) raise("XPTY0004", "the context item is not a node");
      out = f.item;
      return true;
    }
    std::size_t s = m.st_.size();
    m.eval(arg(0), f);
    std::size_t n = m.st_.size() - s;
    if (n == 0) return false;
    if (n > 1) {
      m.st_.resize(s);
      raise("XPTY0004", "a sequence of more than one node is not allowed as this argument");
    }
    out = m.st_[s];
    m.st_.resize(s);
    if (!out.is_node())
      raise("XPTY0004", "a node is expected, not " + std::string(type_name(out.type())));
    return true;
  }
  // The string value of the argument or of the context item; false for the empty sequence.
  bool string_value(std::string_view& out) {
    Item v;
    if (e.kids.empty()) {
      if (!f.present) raise("XPDY0002", "the context item is absent");
      v = f.item;
    } else {
      std::size_t s = m.st_.size();
      m.eval(arg(0), f);
      std::size_t n = m.st_.size() - s;
      if (n == 0) return false;
      if (n > 1) {
        m.st_.resize(s);
        raise("XPTY0004",
              "a sequence of more than one item is not allowed as the argument of fn:string");
      }
      v = m.st_[s];
      m.st_.resize(s);
    }
    if (v.is_function()) raise("FOTY0014", "a function item has no string value");
    if (v.is_node()) {
      out = m.node_string(v);
    } else if (v.type() == ItemType::string || v.type() == ItemType::untyped_atomic) {
      out = ItemAccess::str(v);
    } else {
      out = m.arena_->store(canonical_text(v));
    }
    return true;
  }

  // The zero-argument form takes the string value of the context item; the argument itself is
  // an xs:string? and gets no string value of its own (a number there is XPTY0004).
  bool focus_or_string(std::string_view& out) {
    return e.kids.empty() ? string_value(out) : string_opt(0, out);
  }

  void push_string(std::string_view s) { m.push(ItemAccess::text(ItemType::string, s)); }
  void push_owned(const std::string& s) {
    m.push(ItemAccess::text(ItemType::string, m.arena_->store(s)));
    m.check_text();
  }
  void push_bool(bool b) { m.push(ItemAccess::boolean(b)); }
  void push_int(std::int64_t v) { m.push(ItemAccess::integer(v)); }

  const Regex& pattern(std::size_t k) {
    if (e.regex) {
      // Still evaluate nothing: the literal was compiled with the query.
      return *e.regex;
    }
    return m.regex_for(e, string_required(k));
  }

  // False when the pattern cannot match the text; raises when it would have to run a
  // repetition RE2 does not support.
  bool runnable(const Regex& re, std::string_view input) {
    if (!re.oversized()) return true;
    if (base::utf8_length(input) < re.min_chars()) return false;
    raise("FORX0002", "a repetition count above 1000 is not supported for a text this long");
  }

  std::string node_path(const Item& node) {
    const Document& d = *ItemAccess::doc(node);
    if (m.sibling_document_ != d.serial() || m.sibling_marks_.size() > 4096) {
      m.sibling_marks_.clear();
      m.sibling_document_ = d.serial();
    }
    std::vector<std::string> steps;
    for (NodeId n = ItemAccess::id(node); n != kNoNode; n = d.parent(n)) {
      NodeKind k = d.kind(n);
      if (k == NodeKind::document) break;
      std::string step;
      // 1 + the like siblings before n, counted on from the last sibling asked for when that
      // one comes before n.
      auto position = [&](auto same) {
        NodeId p = d.parent(n);
        if (p == kNoNode) return std::uint64_t{1};
        NameId name =
            k == NodeKind::element || k == NodeKind::processing_instruction ? d.name(n) : kNoName;
        auto [mark, added] = m.sibling_marks_.try_emplace({p, name, k}, Machine::SiblingMark{});
        std::uint64_t before = 0;
        NodeId c = d.first_child(p);
        if (!added && mark->second.node <= n) {
          if (mark->second.node == n) return mark->second.position;
          before = mark->second.position;
          c = d.next_sibling(mark->second.node);
        }
        for (; c != kNoNode && c != n; c = d.next_sibling(c)) {
          if (same(c)) ++before;
        }
        mark->second = {n, before + 1};
        return before + 1;
      };
      switch (k) {
        case NodeKind::element: {
          NameId name = d.name(n);
          step = "/Q{" + std::string(d.namespace_uri(n)) + "}" + std::string(d.local_name(n)) +
                 "[" + std::to_string(position([&](NodeId c) {
                   return d.kind(c) == NodeKind::element && d.name(c) == name;
                 })) +
                 "]";
          break;
        }
        case NodeKind::attribute:
          step = d.namespace_uri(n).empty() ? "/@" + std::string(d.local_name(n))
                                            : "/@Q{" + std::string(d.namespace_uri(n)) + "}" +
                                                  std::string(d.local_name(n));
          break;
        case NodeKind::text:
          step = "/text()[" +
                 std::to_string(position([&](NodeId c) { return d.kind(c) == NodeKind::text; })) +
                 "]";
          break;
        case NodeKind::comment:
          step =
              "/comment()[" +
              std::to_string(position([&](NodeId c) { return d.kind(c) == NodeKind::comment; })) +
              "]";
          break;
        case NodeKind::processing_instruction: {
          NameId name = d.name(n);
          step = "/processing-instruction(" + std::string(d.local_name(n)) + ")[" +
                 std::to_string(position([&](NodeId c) {
                   return d.kind(c) == NodeKind::processing_instruction && d.name(c) == name;
                 })) +
                 "]";
          break;
        }
        default:
          break;
      }
      steps.push_back(std::move(step));
    }
    if (steps.empty()) return "/";
    std::string out;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) out += *it;
    return out;
  }

  void run() {
    switch (e.function->id) {
      case Fn::abs: {
        Item v;
        if (!numeric_opt(0, v)) return;
        switch (v.type()) {
          case ItemType::double_:
            m.push(ItemAccess::dbl(std::fabs(ItemAccess::dbl_of(v))));
            return;
          case ItemType::integer:
          case ItemType::decimal: {
            bool neg = ItemAccess::big(v)
                           ? (v.type() == ItemType::integer ? ItemAccess::big_int(v).sign() < 0
                                                            : ItemAccess::big_dec(v).sign() < 0)
                           : ItemAccess::small(v) < 0;
            m.push(neg ? negate_number(v, *m.store_) : v);
            return;
          }
          default:
            return;
        }
      }
      case Fn::boolean:
        push_bool(m.ebv(arg(0), f));
        return;
      case Fn::not_:
        push_bool(!m.ebv(arg(0), f));
        return;
      case Fn::codepoints_to_string: {
        std::size_t s = m.st_.size();
        m.eval(arg(0), f);
        m.atomize(s);
        std::string out;
        for (std::size_t i = s; i < m.st_.size(); ++i) {
          Item v = m.st_[i];
          if (v.type() == ItemType::untyped_atomic) v = cast(v, AtomicType::integer, *m.store_);
          if (v.type() != ItemType::integer) {
            raise("XPTY0004",
                  "codepoints-to-string expects integers, not " + std::string(type_name(v.type())));
          }
          if (ItemAccess::big(v) || !is_xml_char(ItemAccess::small(v))) {
            raise("FOCH0001", canonical_text(v) + " is not the code point of an XML character");
          }
          base::append_utf8(out, static_cast<char32_t>(ItemAccess::small(v)));
          if (out.size() > m.limits_.max_text_bytes) m.check_text();
        }
        m.st_.resize(s);
        push_owned(out);
        return;
      }
      case Fn::concat: {
        std::string out;
        for (std::size_t k = 0; k < e.kids.size(); ++k) {
          Item v;
          if (!m.eval_atomic_opt(arg(k), f, v, "an argument of fn:concat")) continue;
          if (v.type() == ItemType::string || v.type() == ItemType::untyped_atomic) {
            out += ItemAccess::str(v);
          } else {
            out += canonical_text(v);
          }
        }
        push_owned(out);
        return;
      }
      case Fn::contains: {
        std::string_view a = string_or_empty(0), b = string_or_empty(1);
        if (e.words && b.size() >= 3 && b.front() == ' ' && b.find(' ', 1) == b.size() - 1) {
          push_bool(e.words->count(b.substr(1, b.size() - 2)) != 0);
          return;
        }
        push_bool(a.find(b) != std::string_view::npos);
        return;
      }
      case Fn::starts_with: {
        std::string_view a = string_or_empty(0), b = string_or_empty(1);
        push_bool(a.substr(0, b.size()) == b);
        return;
      }
      case Fn::ends_with: {
        std::string_view a = string_or_empty(0), b = string_or_empty(1);
        push_bool(a.size() >= b.size() && a.substr(a.size() - b.size()) == b);
        return;
      }
      case Fn::count: {
        if (arg(0).kind == ExprKind::name_lookup && arg(0).kids.empty()) {
          // count(//name): the size of the index entry.
          push_int(static_cast<std::int64_t>(m.name_lookup_size(arg(0), f)));
          return;
        }
        std::size_t s = m.st_.size();
        m.eval(arg(0), f);
        std::size_t n = m.st_.size() - s;
        m.st_.resize(s);
        push_int(static_cast<std::int64_t>(n));
        return;
      }
      case Fn::data: {
        std::size_t s = m.st_.size();
        if (e.kids.empty()) {
          if (!f.present) raise("XPDY0002", "the context item is absent");
          m.push(f.item);
        } else {
          m.eval(arg(0), f);
        }
        m.atomize(s);
        return;
      }
      case Fn::distinct_values: {
        std::size_t s = m.st_.size();
        m.eval(arg(0), f);
        m.atomize(s);
        // A decimal and a double compare after promotion to double, so a decimal whose double
        // equals a double of the input joins that double's group, and the group keeps the
        // double: no two results then compare equal, and each dropped item equals a kept one.
        std::unordered_set<std::string> doubles;
        for (std::size_t i = s; i < m.st_.size(); ++i) {
          if (m.st_[i].type() == ItemType::double_) doubles.insert(distinct_key(m.st_[i]));
        }
        std::unordered_map<std::string, std::size_t> seen;  // key, slot of the kept item
        seen.reserve(m.st_.size() - s);
        std::size_t w = s;
        for (std::size_t i = s; i < m.st_.size(); ++i) {
          m.check_cancel();
          const Item v = m.st_[i];
          std::string key = distinct_key(v);
          if (!doubles.empty() &&
              (v.type() == ItemType::integer || v.type() == ItemType::decimal)) {
            std::string promoted = distinct_key(ItemAccess::dbl(to_double(v)));
            if (doubles.count(promoted)) key = std::move(promoted);
          }
          auto [at, fresh] = seen.try_emplace(std::move(key), w);
          if (fresh) {
            m.st_[w++] = v;
          } else if (v.type() == ItemType::double_ &&
                     m.st_[at->second].type() != ItemType::double_) {
            m.st_[at->second] = v;
          }
        }
        m.st_.resize(w);
        return;
      }
      case Fn::empty:
        push_bool(!m.nonempty(arg(0), f));
        return;
      case Fn::exists:
        push_bool(m.nonempty(arg(0), f));
        return;
      case Fn::false_:
        push_bool(false);
        return;
      case Fn::true_:
        push_bool(true);
        return;
      case Fn::last:
        if (!f.present) raise("XPDY0002", "the context item is absent, so last() is undefined");
        push_int(static_cast<std::int64_t>(f.size));
        return;
      case Fn::position:
        if (!f.present) raise("XPDY0002", "the context item is absent, so position() is undefined");
        push_int(static_cast<std::int64_t>(f.position));
        return;
      case Fn::local_name:
      case Fn::name: {
        Item n;
        if (!node_opt(n)) {
          push_string("");
          return;
        }
        const Document& d = *ItemAccess::doc(n);
        NodeKind k = d.kind(ItemAccess::id(n));
        if (k != NodeKind::element && k != NodeKind::attribute &&
            k != NodeKind::processing_instruction) {
          push_string("");
          return;
        }
        Node node(&d, ItemAccess::id(n));
        std::string_view prefix = node.prefix();
        if (e.function->id == Fn::local_name || prefix.empty()) {
          push_string(node.local_name());
          return;
        }
        // prefix:local, written into the arena without a temporary string
        std::string_view local = node.local_name();
        char buf[256];
        if (prefix.size() + local.size() + 1 <= sizeof buf) {
          std::memcpy(buf, prefix.data(), prefix.size());
          buf[prefix.size()] = ':';
          std::memcpy(buf + prefix.size() + 1, local.data(), local.size());
          push_string(m.arena_->store(std::string_view(buf, prefix.size() + local.size() + 1)));
          m.check_text();
          return;
        }
        push_owned(node.qualified_name());
        return;
      }
      case Fn::matches: {
        std::string_view input = string_or_empty(0);
        const Regex& re = pattern(1);
        std::vector<std::string_view> groups;
        push_bool(runnable(re, input) && re.find(input, 0, groups));
        return;
      }
      case Fn::normalize_space: {
        std::string_view s;
        if (!focus_or_string(s)) {
          push_string("");
          return;
        }
        push_owned(normalize(s));
        return;
      }
      case Fn::number: {
        Item v;
        if (e.kids.empty()) {
          if (!f.present) raise("XPDY0002", "the context item is absent");
          v = m.atomize_one(f.item);
        } else if (!m.eval_atomic_opt(arg(0), f, v, "the argument of fn:number")) {
          m.push(ItemAccess::dbl(std::numeric_limits<double>::quiet_NaN()));
          return;
        }
        double d = std::numeric_limits<double>::quiet_NaN();
        if (castable(v, AtomicType::double_, *m.store_))
          d = to_double(cast(v, AtomicType::double_, *m.store_));
        m.push(ItemAccess::dbl(d));
        return;
      }
      case Fn::path: {
        Item n;
        if (!node_opt(n)) return;
        push_owned(node_path(n));
        return;
      }
      case Fn::replace: {
        std::string_view input = string_or_empty(0);
        const Regex& re = pattern(1);
        std::string_view rep = string_required(2);
        for (std::size_t i = 0; i < rep.size(); ++i) {
          if (rep[i] == '\\') {
            if (i + 1 >= rep.size() || (rep[i + 1] != '\\' && rep[i + 1] != '$')) {
              raise("FORX0004",
                    "invalid replacement string: \"\\\" must be followed by \"\\\" or \"$\"");
            }
            ++i;
          } else if (rep[i] == '$') {
            if (i + 1 >= rep.size() || rep[i + 1] < '0' || rep[i + 1] > '9') {
              raise("FORX0004", "invalid replacement string: \"$\" must be followed by a digit");
            }
          }
        }
        if (re.matches_empty()) raise("FORX0003", "the pattern matches the empty string");
        std::string out;
        std::vector<std::string_view> groups;
        std::size_t at = 0;
        bool any = runnable(re, input);
        while (any && at <= input.size() && re.find(input, at, groups)) {
          std::string_view whole = groups[0];
          auto begin = static_cast<std::size_t>(whole.data() - input.data());
          out.append(input.substr(at, begin - at));
          for (std::size_t i = 0; i < rep.size(); ++i) {
            char c = rep[i];
            if (c == '\\') {
              out += rep[++i];
            } else if (c == '$') {
              // The longest group number that exists; further digits are literal.
              std::size_t n = static_cast<std::size_t>(rep[++i] - '0');
              while (i + 1 < rep.size() && rep[i + 1] >= '0' && rep[i + 1] <= '9' &&
                     n * 10 + static_cast<std::size_t>(rep[i + 1] - '0') <=
                         static_cast<std::size_t>(re.groups())) {
                n = n * 10 + static_cast<std::size_t>(rep[++i] - '0');
              }
              if (n < groups.size() && groups[n].data()) out += groups[n];
            } else {
              out += c;
            }
          }
          at = begin + whole.size();
          if (whole.empty()) {
            if (at < input.size()) out += input[at];
            ++at;
          }
          if (out.size() > m.limits_.max_text_bytes) m.check_text();
        }
        if (at < input.size()) out.append(input.substr(at));
        push_owned(out);
        return;
      }
      case Fn::reverse: {
        std::size_t s = m.st_.size();
        m.eval(arg(0), f);
        std::reverse(m.st_.begin() + static_cast<std::ptrdiff_t>(s), m.st_.end());
        return;
      }
      case Fn::round: {
        Item v;
        if (!numeric_opt(0, v)) return;
        switch (v.type()) {
          case ItemType::double_:
            m.push(ItemAccess::dbl(round_double(ItemAccess::dbl_of(v))));
            return;
          case ItemType::integer:
            m.push(v);
            return;
          default:
            if (!ItemAccess::big(v) && ItemAccess::scale(v) == 0) {
              m.push(v);
              return;
            }
            m.push(m.store_->decimal(round_half_up(to_decimal(v))));
            return;
        }
      }
      case Fn::string: {
        std::string_view s;
        if (!string_value(s)) s = {};
        push_string(s);
        return;
      }
      case Fn::string_join: {
        std::size_t s = m.st_.size();
        m.eval(arg(0), f);
        m.atomize(s);
        std::string_view sep = e.kids.size() > 1 ? string_required(1) : std::string_view();
        std::string out;
        for (std::size_t i = s; i < m.st_.size(); ++i) {
          if (i > s) out += sep;
          const Item& v = m.st_[i];
          if (v.type() == ItemType::string || v.type() == ItemType::untyped_atomic) {
            out += ItemAccess::str(v);
          } else {
            out += canonical_text(v);
          }
          if (out.size() > m.limits_.max_text_bytes) m.check_text();
        }
        m.st_.resize(s);
        push_owned(out);
        return;
      }
      case Fn::string_length: {
        std::string_view s;
        if (!focus_or_string(s)) s = {};
        push_int(static_cast<std::int64_t>(base::utf8_length(s)));
        return;
      }
      case Fn::string_to_codepoints: {
        std::string_view s = string_or_empty(0);
        for (char32_t c : base::code_points(s)) push_int(c);
        return;
      }
      case Fn::substring: {
        std::string_view s = string_or_empty(0);
        double start = round_double(double_required(1));
        bool bounded = e.kids.size() > 2;
        double end = bounded ? start + round_double(double_required(2))
                             : std::numeric_limits<double>::infinity();
        if (std::isnan(start) || std::isnan(end)) {
          push_string("");
          return;
        }
        // Characters at positions p (from 1) with start <= p < end.
        double first = std::max(start, 1.0);
        if (!(first < end)) {
          push_string("");
          return;
        }
        std::size_t total = base::utf8_length(s);
        if (first > static_cast<double>(total)) {
          push_string("");
          return;
        }
        auto from = static_cast<std::uint64_t>(first) - 1;
        std::uint64_t to = end > static_cast<double>(total) + 1
                               ? total
                               : static_cast<std::uint64_t>(std::ceil(end)) - 1;
        std::size_t b = byte_at(s, from);
        std::size_t e2 = byte_at(s, to);
        push_string(s.substr(b, e2 - b));
        return;
      }
      case Fn::substring_after: {
        std::string_view a = string_or_empty(0), b = string_or_empty(1);
        auto p = a.find(b);
        push_string(p == std::string_view::npos ? std::string_view() : a.substr(p + b.size()));
        return;
      }
      case Fn::substring_before: {
        std::string_view a = string_or_empty(0), b = string_or_empty(1);
        auto p = a.find(b);
        push_string(p == std::string_view::npos ? std::string_view() : a.substr(0, p));
        return;
      }
      case Fn::sum: {
        std::size_t s = m.st_.size();
        m.eval(arg(0), f);
        m.atomize(s);
        std::size_t n = m.st_.size() - s;
        if (n == 0) {
          m.st_.resize(s);
          if (e.kids.size() > 1) {
            m.eval(arg(1), f);
            m.atomize(s);
          } else {
            push_int(0);
          }
          return;
        }
        Item total;
        for (std::size_t i = s; i < m.st_.size(); ++i) {
          Item v = m.st_[i];
          if (v.type() == ItemType::untyped_atomic) v = cast(v, AtomicType::double_, *m.store_);
          if (!is_numeric(v.type())) {
            raise("FORG0006", "fn:sum over a value of type " + std::string(type_name(v.type())));
          }
          total = i == s ? v : arithmetic(total, v, ArithOp::add, *m.store_);
          if (((i - s) & 1023) == 0) m.check_cancel();
        }
        m.st_.resize(s);
        m.push(total);
        return;
      }
      case Fn::tokenize: {
        std::string_view input = string_or_empty(0);
        if (e.kids.size() == 1) {
          std::string norm = normalize(input);
          if (norm.empty()) return;
          std::string_view stored = m.arena_->store(norm);
          std::size_t at = 0;
          for (;;) {
            auto sp = stored.find(' ', at);
            push_string(
                stored.substr(at, sp == std::string_view::npos ? std::string_view::npos : sp - at));
            if (sp == std::string_view::npos) break;
            at = sp + 1;
          }
          return;
        }
        const Regex& re = pattern(1);
        if (re.matches_empty()) raise("FORX0003", "the pattern matches the empty string");
        if (input.empty()) return;
        std::vector<std::string_view> groups;
        std::size_t at = 0, from = 0;
        bool any = runnable(re, input);
        while (any && from <= input.size() && re.find(input, from, groups)) {
          auto begin = static_cast<std::size_t>(groups[0].data() - input.data());
          if (groups[0].empty()) {
            from = begin + 1;
            continue;
          }
          push_string(input.substr(at, begin - at));
          at = from = begin + groups[0].size();
          m.check_cancel();
        }
        push_string(input.substr(at));
        return;
      }
      case Fn::translate: {
        std::string_view s = string_or_empty(0);
        std::vector<char32_t> map = code_points_of(string_required(1));
        std::vector<char32_t> trans = code_points_of(string_required(2));
        std::string out;
        for (char32_t c : base::code_points(s)) {
          auto it = std::find(map.begin(), map.end(), c);
          if (it == map.end()) {
            base::append_utf8(out, c);
            continue;
          }
          auto i = static_cast<std::size_t>(it - map.begin());
          if (i < trans.size()) base::append_utf8(out, trans[i]);
        }
        push_owned(out);
        return;
      }
      case Fn::upper_case:
        push_owned(base::to_upper(string_or_empty(0)));
        return;
      case Fn::constructor: {
        Item v;
        if (!m.eval_atomic_opt(arg(0), f, v, "the argument of a constructor function")) return;
        m.push(cast(v, e.atomic, *m.store_));
        m.check_text();
        return;
      }
    }
  }
};

void Machine::call_builtin(const Expr& e, const Focus& f) {
  Builtins b{*this, e, f};
  b.run();
}

}  // namespace xpath::detail
