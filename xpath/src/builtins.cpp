// The argument conversions of the built-in functions and their dispatch through the catalog.
#include "builtins.hpp"

#include "base/white_space.hpp"
#include "functions.hpp"
#include "regex.hpp"

namespace xpath::detail {

bool is_normal_space(std::string_view s) { return base::is_collapsed_xml_space(s); }

void append_normalized(std::string& out, std::string_view s) {
  base::append_collapsed_xml_space(out, s);
}

// The collapsed text is never longer than the input, so the one reserve covers every append.
std::string normalize_blanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_normalized(out, s);
  return out;
}

// Nothing is cast here: an integer 5 raises instead of becoming "5", while untypedAtomic text is
// taken as it is.
bool BuiltinCall::string_opt(std::size_t k, std::string_view& out) {
  Item v;
  if (!m.eval_atomic_opt(arg(k), f, v, "a string argument")) {
    // string_or_empty ignores the return value and relies on this reset to get an empty view.
    out = {};
    return false;
  }
  if (v.type() != ItemType::string && v.type() != ItemType::untyped_atomic) {
    raise("XPTY0004", "a string is expected, not " + std::string(type_name(v.type())));
  }
  out = ItemAccess::str(v);
  return true;
}

std::string_view BuiltinCall::string_or_empty(std::size_t k) {
  std::string_view s;
  string_opt(k, s);
  return s;
}

std::string_view BuiltinCall::string_required(std::size_t k) {
  std::string_view s;
  if (!string_opt(k, s)) raise("XPTY0004", "the empty sequence is not allowed as this argument");
  return s;
}

bool BuiltinCall::numeric_opt(std::size_t k, Item& out) {
  if (!m.eval_atomic_opt(arg(k), f, out, "a numeric argument")) return false;
  // The cast comes before the type check, so untyped text such as "abc" fails inside cast with
  // FORG0001 and not below with XPTY0004.
  if (out.type() == ItemType::untyped_atomic) out = cast(out, AtomicType::double_, store());
  if (!is_numeric(out.type())) {
    raise("XPTY0004", "a number is expected, not " + std::string(type_name(out.type())));
  }
  return true;
}

double BuiltinCall::double_required(std::size_t k) {
  Item v;
  if (!numeric_opt(k, v)) raise("XPTY0004", "the empty sequence is not allowed as this argument");
  return to_double(v);
}

bool BuiltinCall::node_opt(Item& out) {
  if (e.kids.empty()) {
    if (!f.present) raise("XPDY0002", "the context item is absent");
    if (!f.item.is_node()) raise("XPTY0004", "the context item is not a node");
    out = f.item;
    return true;
  }
  // The argument's items lie from this height upwards. The stack has to be back at it on return,
  // as the caller pushes its result there.
  std::size_t s = m.st_.size();
  m.eval(arg(0), f);
  std::size_t n = m.st_.size() - s;
  if (n == 0) return false;
  if (n > 1) {
    m.cut(s);
    raise("XPTY0004", "a sequence of more than one node is not allowed as this argument");
  }
  // Copied out first, since the cut drops the slot.
  out = m.st_[s];
  m.cut(s);
  if (!out.is_node())
    raise("XPTY0004", "a node is expected, not " + std::string(type_name(out.type())));
  return true;
}

// Exactly one item is reduced to text, in an order that matters: functions are refused and nodes
// read through node_string before canonical_text, which takes atomic items only. Unlike
// string_opt, a number is accepted here, so 5 gives "5".
bool BuiltinCall::string_value(std::string_view& out) {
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
      m.cut(s);
      raise("XPTY0004",
            "a sequence of more than one item is not allowed as the argument of fn:string");
    }
    v = m.st_[s];
    m.cut(s);
  }
  if (v.is_function()) raise("FOTY0014", "a function item has no string value");
  if (v.is_node()) {
    out = m.node_string(v);
  } else if (v.type() == ItemType::string || v.type() == ItemType::untyped_atomic) {
    out = ItemAccess::str(v);
  } else {
    // canonical_text returns a temporary string, so the view handed out must point at a copy in
    // the arena.
    out = m.arena_->store(canonical_text(v));
  }
  return true;
}

// The items stay on the stack. The caller either cuts back to the returned height or leaves them
// there as its result.
std::size_t BuiltinCall::atomized(std::size_t k) {
  std::size_t s = m.st_.size();
  m.eval(arg(k), f);
  m.atomize(s);
  return s;
}

// Stores a copy, so the caller may pass a local string or the scratch buffer and reuse it
// afterwards.
void BuiltinCall::push_owned(const std::string& s) {
  m.push(ItemAccess::text(ItemType::string, m.arena_->store(s)));
  m.check_text();
}

const Regex& BuiltinCall::pattern(std::size_t k) {
  // A literal was compiled with the query: nothing to evaluate. One of a stored query gets its
  // RE2 program here, on its first use.
  if (e.pattern() != CallInfo::kNoPattern) {
    const Regex& re = *m.prog_->patterns[e.pattern()];
    if (!re.usable()) raise("FORX0002", "invalid regular expression: " + re.error());
    return re;
  }
  // A pattern computed at run time is looked up by its text; an empty sequence as pattern raises
  // XPTY0004.
  return m.regex_for(e, string_required(k));
}

// The implementation comes from the catalog row that the call expression points to. One that
// returns without pushing gives the empty sequence.
void Machine::call_builtin(const Expr& e, const Focus& f) {
  BuiltinCall call{*this, e, f};
  e.function->impl(call);
}

}  // namespace xpath::detail
