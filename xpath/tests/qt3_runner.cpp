// Runs conformance cases in the JSON-lines format of xpath-tests/README.md:
//
//   qt3_runner <cases.jsonl> [<exclusions.txt>]
//
// Prints every failing case with its expected and actual outcome and ends with the line
// "N passed, N failed". Exit status 0 when nothing failed and at least one case ran. An exclusions
// file lists one case id per line, then its reason; excluded cases are neither run nor counted.
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "atomic.hpp"
#include "item.hpp"
#include "xpath/xpath.hpp"

namespace {

using nlohmann::json;

// Reads one JSON case per line, runs its expression and judges the result against what the case
// expects. main sets up a fresh static context for each case, gets the optional context document
// from Runner, and passes the query's Outcome to Runner::holds, which calls itself for combined
// expectations and evaluates expected values through the same run method. An Outcome holds either
// an error or a value: when error is set, value stays empty. All contexts and documents share the
// name table owned by the one Runner, which also keeps parsed documents for later cases with the
// same XML.
struct Outcome {
  bool error = false;
  std::string code;
  std::string message;
  xpath::Sequence value;
};

std::string describe(const Outcome& o) {
  if (o.error) return "error " + o.code + ": " + o.message;
  std::string s = "(";
  for (std::size_t i = 0; i < o.value.size(); ++i) {
    if (i) s += ", ";
    const xpath::Item& it = o.value[i];
    if (it.is_node()) {
      s += "node " + it.node().qualified_name();
    } else if (it.is_function()) {
      s += "function";
    } else {
      s += std::string(xpath::detail::type_name(it.type())) + " \"" + it.string_value() + "\"";
    }
    // The length is checked after an item is added, so one long item is still printed whole and
    // only the items after it are cut.
    if (s.size() > 400) {
      s += ", ...";
      break;
    }
  }
  return s + ")";
}

// Strips blanks at both ends and turns each inner run into one space. A blank is only remembered,
// and only once there is output; it is written before the next other character, so " a \n b "
// gives "a b" and trailing blanks never appear.
std::string normalize(const std::string& s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

class Runner {
 public:
  // Compile and evaluation failures end up in the same fields, so an expected error matches
  // whichever stage raises it. Without a document the query is evaluated with no context item.
  Outcome run(const std::string& expr, const xpath::StaticContext& ctx,
              const xpath::Document* doc) {
    Outcome o;
    auto q = xpath::Query::compile(expr, ctx);
    if (!q) {
      o.error = true;
      o.code = q.error().code;
      o.message = q.error().message;
      return o;
    }
    auto r = doc ? evaluator_.evaluate(*q, doc->root()) : evaluator_.evaluate(*q);
    if (!r) {
      o.error = true;
      o.code = r.error().code;
      o.message = r.error().message;
      return o;
    }
    o.value = std::move(r).value();
    return o;
  }

  // deep-equal of two atomic items, or identity of nodes.
  static bool same_item(const xpath::Item& a, const xpath::Item& b) {
    if (a.is_node() || b.is_node()) return a.is_node() && b.is_node() && a.node() == b.node();
    // Function items have no equality here, so one never matches, not even itself.
    if (a.is_function() || b.is_function()) return false;
    return xpath::detail::same_value(a, b);
  }

  // Fills why with a text of the expectation for the failure report; it may be set on success too
  // and means something only when the result is false. The combined kinds and "error" come before
  // the general error check, because they are the ones that can hold for a failed query.
  bool holds(const json& expect, const Outcome& o, const xpath::StaticContext& ctx,
             std::string& why) {
    std::string kind = expect.at("kind");
    if (kind == "any-of") {
      std::string all;
      for (const json& e : expect.at("of")) {
        // Each alternative writes its own text, so a failure can list them all, as in "any of:
        // true | error FOTY0013". An empty list fails here, while an empty all-of holds.
        std::string w;
        if (holds(e, o, ctx, w)) return true;
        all += (all.empty() ? "" : " | ") + w;
      }
      why = "any of: " + all;
      return false;
    }
    if (kind == "all-of") {
      for (const json& e : expect.at("of")) {
        if (!holds(e, o, ctx, why)) return false;
      }
      return true;
    }
    if (kind == "error") {
      std::string code = expect.at("code");
      why = "error " + code;
      if (!o.error) {
        // Writing out a function item atomizes it.
        for (const xpath::Item& it : o.value) {
          if (it.is_function()) return code == "*" || code == "FOTY0013";
        }
        return false;
      }
      return code == "*" || o.code == code;
    }
    // From here on each kind needs a value, so a failed query cannot meet it.
    if (o.error) {
      why = kind;
      if (expect.contains("value")) why += " " + expect.at("value").dump();
      return false;
    }
    const xpath::Sequence& v = o.value;
    if (kind == "true" || kind == "false") {
      why = kind;
      return v.size() == 1 && v[0].type() == xpath::ItemType::boolean &&
             v[0].string_value() == kind;
    }
    if (kind == "empty") {
      why = "empty";
      return v.empty();
    }
    if (kind == "count") {
      why = "count " + expect.at("value").dump();
      return v.size() == expect.at("value").get<std::size_t>();
    }
    if (kind == "string-value") {
      std::string want = expect.at("value");
      why = "string value \"" + want + "\"";
      std::string got;
      // Items are joined by one space: (1, 2) gives "1 2", and the empty sequence gives the empty
      // string.
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) got += ' ';
        got += v[i].string_value();
      }
      if (expect.value("normalize-space", false)) return normalize(got) == normalize(want);
      return got == want;
    }
    if (kind == "type") {
      std::string t = expect.at("value");
      why = "type " + t;
      return matches_type(v, t);
    }
    if (kind == "eq" || kind == "deep-eq" || kind == "permutation") {
      std::string e = expect.at("value");
      why = kind + " " + e;
      // The expected value is itself an expression. It sees the namespaces of the case but no
      // document, so it cannot refer to the context item.
      Outcome want = run(e, ctx, nullptr);
      if (want.error) {
        why += " (the expected value fails: " + want.code + ")";
        return false;
      }
      const xpath::Sequence& w = want.value;
      if (kind == "eq") return v.size() == 1 && w.size() == 1 && same_item(v[0], w[0]);
      if (v.size() != w.size()) return false;
      if (kind == "deep-eq") {
        for (std::size_t i = 0; i < v.size(); ++i) {
          if (!same_item(v[i], w[i])) return false;
        }
        return true;
      }
      // Each expected item may be taken once, so duplicates count: (1, 1, 2) against (1, 2, 2)
      // fails at the second 1. As the sizes are already equal, matching every actual item also
      // uses up every expected one.
      std::vector<bool> used(w.size(), false);
      for (const xpath::Item& it : v) {
        bool found = false;
        for (std::size_t j = 0; j < w.size() && !found; ++j) {
          if (!used[j] && same_item(it, w[j])) used[j] = found = true;
        }
        if (!found) return false;
      }
      return true;
    }
    why = "unknown expectation " + kind;
    return false;
  }

  // Takes the type by value because the occurrence sign is cut off: "xs:integer?" becomes
  // "xs:integer" with at most one item. With no sign exactly one item is needed. For an empty
  // sequence the sign alone decides, as the loop has nothing to check.
  static bool matches_type(const xpath::Sequence& v, std::string t) {
    char occ = '1';
    if (!t.empty() && (t.back() == '?' || t.back() == '*' || t.back() == '+')) {
      occ = t.back();
      t.pop_back();
    }
    std::size_t n = v.size();
    if ((occ == '1' && n != 1) || (occ == '?' && n > 1) || (occ == '+' && n == 0)) return false;
    for (const xpath::Item& it : v) {
      using T = xpath::ItemType;
      T ty = it.type();
      bool ok = false;
      // Types must match exactly, except that an integer also counts as xs:decimal, from which it
      // is derived. A name not listed leaves ok false.
      if (t == "xs:integer")
        ok = ty == T::integer;
      else if (t == "xs:decimal")
        ok = ty == T::integer || ty == T::decimal;
      else if (t == "xs:double")
        ok = ty == T::double_;
      else if (t == "xs:string")
        ok = ty == T::string;
      else if (t == "xs:boolean")
        ok = ty == T::boolean;
      else if (t == "xs:date")
        ok = ty == T::date;
      else if (t == "xs:untypedAtomic")
        ok = ty == T::untyped_atomic;
      else if (t == "xs:anyAtomicType")
        ok = it.is_atomic();
      else if (t == "item()")
        ok = true;
      else if (t == "node()")
        ok = it.is_node();
      else if (t == "element()")
        ok = it.is_node() && it.node().kind() == xpath::NodeKind::element;
      if (!ok) return false;
    }
    return true;
  }

  // The whole XML text is the key. The map owns the document, so the returned pointer stays valid
  // as long as the Runner, even as more are added. A failed parse returns null with the reason in
  // error and is not remembered.
  const xpath::Document* document(const std::string& text, std::string& error) {
    auto it = docs_.find(text);
    if (it != docs_.end()) return it->second.get();
    xpath::ParseOptions o;
    o.names = names_;
    auto d = xpath::Document::parse(text, o);
    if (!d) {
      error = d.error().description();
      return nullptr;
    }
    return (docs_[text] = std::move(d).value()).get();
  }

  // Public because main builds each static context on this table.
  std::shared_ptr<xpath::NameTable> names_ = std::make_shared<xpath::NameTable>();

 private:
  xpath::Evaluator evaluator_;
  std::map<std::string, std::unique_ptr<xpath::Document>> docs_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: qt3_runner <cases.jsonl> [<exclusions.txt>]\n";
    return 2;
  }
  std::set<std::string> excluded;
  if (argc == 3) {
    std::ifstream ex(argv[2]);
    if (!ex) {
      std::cerr << "cannot read " << argv[2] << "\n";
      return 2;
    }
    std::string line;
    while (std::getline(ex, line)) {
      if (line.empty() || line[0] == '#') continue;
      // With no blank in the line, find_first_of gives npos and substr takes the whole line as the
      // id.
      excluded.insert(line.substr(0, line.find_first_of(" \t")));
    }
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  Runner runner;
  std::size_t passed = 0, failed = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // The last argument turns exceptions off, so a broken line comes back as a discarded value and
    // is counted as a failure.
    json c = json::parse(line, nullptr, false);
    if (c.is_discarded()) {
      std::cout << "FAIL (unreadable line)\n";
      ++failed;
      continue;
    }
    std::string id = c.value("id", "");
    if (excluded.count(id)) continue;
    xpath::StaticContext ctx(runner.names_);
    for (const json& ns : c.value("namespaces", json::array())) {
      ctx.declare_namespace(ns.at("prefix").get<std::string>(), ns.at("uri").get<std::string>());
    }
    const xpath::Document* doc = nullptr;
    Outcome o;
    // A missing or null context_xml leaves doc null, and the query runs without a context item.
    if (c.contains("context_xml") && c["context_xml"].is_string()) {
      std::string err;
      doc = runner.document(c["context_xml"], err);
      if (!doc) {
        o.error = true;
        o.code = "document";
        o.message = err;
      }
    }
    // When the document could not be parsed the query is skipped, and its "document" error goes to
    // holds like any other outcome.
    if (!o.error || o.code != "document") o = runner.run(c.value("expr", ""), ctx, doc);
    std::string why;
    if (runner.holds(c.at("expect"), o, ctx, why)) {
      ++passed;
    } else {
      ++failed;
      std::cout << "FAIL " << id << "\n  expected: " << why << "\n  actual:   " << describe(o)
                << "\n";
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  // A run that checked nothing (an empty or emptied file) proves nothing.
  if (passed + failed == 0) {
    std::cout << "no case was run\n";
    return 1;
  }
  return failed == 0 ? 0 : 1;
}
