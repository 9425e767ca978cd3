// The datatype cases of the W3C XML Schema test suite: every NIST group restricts one
// built-in type (atomic, a list of it, or a union of two) by facets and validates instance
// values against it. The schema documents are machine-made and regular, so a small tag scanner
// reads them here; the values go through simple-type validation of a schema set under the
// XML Schema 1.0 rules. Cases whose outcome differs are listed in data/xsdtests_types_excluded.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/utf8.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "corvel/types/facets.hpp"
#include "corvel/types/simple_value.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are in the file. A file that cannot be opened reads as an
// empty string, which later gives an unusable schema or no value.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Predefined entities and character references.
std::string decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    // The reference must end in a semicolon. For "&#x41;" the part between is "#x41": the prefix
    // of two characters is dropped and 41 is read in base 16, giving "A". For "&#65;" one
    // character is dropped and the rest is read in base 10.
    const auto end = s.find(';', i);
    const std::string_view ref = s.substr(i + 1, end - i - 1);
    // A name that matches none of these branches adds nothing to the output.
    if (ref == "lt")
      out += '<';
    else if (ref == "gt")
      out += '>';
    else if (ref == "amp")
      out += '&';
    else if (ref == "quot")
      out += '"';
    else if (ref == "apos")
      out += '\'';
    else if (!ref.empty() && ref[0] == '#') {
      const bool hex = ref.size() > 1 && ref[1] == 'x';
      base::append_utf8(out, static_cast<char32_t>(std::stoul(std::string(ref.substr(hex ? 2 : 1)),
                                                              nullptr, hex ? 16 : 10)));
    }
    // Stops on the semicolon; the loop's increment then moves past it.
    i = end;
  }
  return out;
}

// Attribute names keep their prefix, as in "xmlns:xs", while the tag's own name loses it.
struct Tag {
  std::string local;
  std::map<std::string, std::string> attributes;
  std::size_t end = 0;  // after ">"
  // Set for "</a>" only. A self-closed "<a/>" counts as an opening tag, and no closing one follows
  // it.
  bool closing = false;
};

// The tags of a document in order, comments and declarations skipped. Attribute values are
// normalised as an XML parser does (white space characters become spaces) before decoding.
std::vector<Tag> scan_tags(const std::string& doc) {
  std::vector<Tag> tags;
  // At the end of each round i rests on the last character dealt with, so the search for the next
  // tag starts one after it.
  for (std::size_t i = doc.find('<'); i != std::string::npos; i = doc.find('<', i + 1)) {
    if (doc.compare(i, 4, "<!--") == 0) {
      // Jumps to the end of the comment so that tags written inside it are not reported.
      i = doc.find("-->", i);
      continue;
    }
    if (doc[i + 1] == '?' || doc[i + 1] == '!') continue;
    Tag t;
    std::size_t p = i + 1;
    if (doc[p] == '/') {
      t.closing = true;
      ++p;
    }
    std::size_t name_end = doc.find_first_of(" \t\r\n/>", p);
    std::string qname = doc.substr(p, name_end - p);
    t.local = qname.substr(qname.find(':') == std::string::npos ? 0 : qname.find(':') + 1);
    p = name_end;
    while (p < doc.size() && doc[p] != '>') {
      // The slash of a self-closed tag is passed over like a blank, so the loop still ends on ">".
      if (std::isspace(static_cast<unsigned char>(doc[p])) || doc[p] == '/') {
        ++p;
        continue;
      }
      const auto eq = doc.find('=', p);
      std::string name = doc.substr(p, eq - p);
      // Blanks may stand between the name and the equals sign; they would otherwise become part of
      // the map key.
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();
      std::size_t q = doc.find_first_of("\"'", eq);
      const char quote = doc[q];
      // The value ends at the same kind of quote that opened it, so the other kind may occur
      // inside. A ">" in the value does not end the tag either, because p jumps past the closing
      // quote.
      const auto close = doc.find(quote, q + 1);
      std::string raw = doc.substr(q + 1, close - q - 1);
      // Only white space written literally is replaced. A line break given as "&#10;" is still a
      // reference here and survives decoding as a line break, which matters for whitespace and
      // pattern facets.
      for (char& c : raw) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
      }
      t.attributes[name] = decode(raw);
      p = close + 1;
    }
    t.end = p + 1;
    i = p;
    tags.push_back(std::move(t));
  }
  return tags;
}

std::string local_of(const std::string& qname) {
  const auto c = qname.find(':');
  return c == std::string::npos ? qname : qname.substr(c + 1);
}

// A name without a prefix is looked up under the empty key, where the default namespace is kept.
// An undeclared prefix gives false.
bool is_xs(const std::string& qname, const std::map<std::string, std::string>& ns) {
  const auto c = qname.find(':');
  const std::string prefix = c == std::string::npos ? "" : qname.substr(0, c);
  const auto it = ns.find(prefix);
  return it != ns.end() && it->second == "http://www.w3.org/2001/XMLSchema";
}

// A type is expected to fill one of base, item and members; build() tests item first, then
// members, and otherwise takes it as a restriction.
struct TypeSpec {
  std::string base;                                         // restriction base
  std::string item;                                         // list itemType
  std::vector<std::string> members;                         // union memberTypes
  std::vector<std::pair<std::string, std::string>> facets;  // in order
};

// One group's type, built into a schema set.
class GroupSchema {
 public:
  // Works in two passes: the tags are first gathered into specs by type name, then the element's
  // type is built from them. A type may therefore refer to one declared further down.
  explicit GroupSchema(const std::string& doc) : set_(create_schema_set()) {
    std::map<std::string, TypeSpec> specs;
    // The name of the last simpleType opened, which receives the restriction, list, union and
    // facets that follow. Closing tags do not reset it; an unnamed simpleType sets it to empty.
    std::string current, element_type;
    bool root = true;
    for (const auto& t : scan_tags(doc)) {
      // The declarations of the schema element; inner ones (the wrapper element's) are local.
      for (const auto& [name, value] : t.attributes) {
        if (!root) break;
        if (name == "xmlns") ns_[""] = value;
        if (name.rfind("xmlns:", 0) == 0) ns_[name.substr(6)] = value;
      }
      root = false;
      if (t.closing) continue;
      if (t.local == "simpleType") {
        current = t.attributes.count("name") ? t.attributes.at("name") : "";
      } else if (t.local == "restriction") {
        specs[current].base = t.attributes.at("base");
      } else if (t.local == "list") {
        specs[current].item = t.attributes.at("itemType");
      } else if (t.local == "union") {
        std::istringstream members(t.attributes.at("memberTypes"));
        // Splits the member list at white space and keeps its order.
        for (std::string m; members >> m;) specs[current].members.push_back(m);
      } else if (t.local == "element" && t.attributes.count("type")) {
        // A later element with a type attribute replaces an earlier one, so the last such
        // declaration decides which type is tested.
        element_name_ = t.attributes.at("name");
        // Any other tag with a value attribute is taken as a facet of the current type, and
        // add_facet() ignores the names it does not know. Under an unnamed type such tags are
        // dropped.
        element_type = t.attributes.at("type");
      } else if (t.attributes.count("value") && !current.empty()) {
        specs[current].facets.emplace_back(t.local, t.attributes.at("value"));
      }
    }
    // The bindings must be complete before build() runs, because each enumeration value takes a
    // copy of them.
    for (const auto& [prefix, uri] : ns_) {
      if (prefix.empty()) {
        bindings_.default_namespace = intern(set_->name_table, uri);
      } else {
        bindings_.pairs.emplace_back(intern(set_->name_table, prefix),
                                     intern(set_->name_table, uri));
      }
    }
    type_ = build(element_type, specs, 0);
    // add_facet() stores patterns as plain text, so they are compiled here, once all types are in
    // the set. A failure makes the whole group unusable.
    compiled_ = bool(compile_simple_type_patterns(*set_));
  }

  const std::string& element_name() const { return element_name_; }
  bool usable() const { return type_.has_value() && compiled_; }

  // Call this only when usable() is true, since type_ is dereferenced. The instance's bindings
  // must hold names interned through names(), so that they share the table the resolver is given.
  bool accepts(const std::string& text, const NamespaceBindings& instance_bindings) {
    BindingsResolver resolver(instance_bindings, set_->name_table);
    return bool(validate_simple_value(text, TypeKey::simple(*type_), *set_, &resolver));
  }
  NameTable& names() { return set_->name_table; }

 private:
  // Turns a type reference into a key of the set, building the types it depends on first. Nothing
  // is cached, so a user type referred to twice is inserted twice. An empty result means an
  // unknown name or a chain that is too deep.
  std::optional<SimpleTypeKey> build(const std::string& ref,
                                     const std::map<std::string, TypeSpec>& specs, int depth) {
    // Ends the recursion for types that refer to each other in a circle: the start is depth 0, and
    // a reference at depth 9 is given up.
    if (depth > 8) return std::nullopt;
    if (is_xs(ref, ns_)) {
      auto t = lookup_builtin_type(*set_, QName{well_known(WellKnownName::XsdNamespace),
                                                intern(set_->name_table, local_of(ref))});
      if (!t || !t->is_simple()) return std::nullopt;
      return t->simple_key();
    }
    // Types are stored under their local name, so the prefix of the reference is dropped before
    // the lookup.
    const auto it = specs.find(local_of(ref));
    if (it == specs.end()) return std::nullopt;
    const TypeSpec& s = it->second;
    SimpleTypeDef def;
    if (!s.item.empty()) {
      auto item = build(s.item, specs, depth + 1);
      if (!item) return std::nullopt;
      def.variety = Variety::List;
      def.item_type = TypeKey::simple(*item);
      def.base_type = TypeKey::simple(*build("xs:anySimpleType", specs, depth + 1));
    } else if (!s.members.empty()) {
      def.variety = Variety::Union;
      def.base_type = TypeKey::simple(*build("xs:anySimpleType", specs, depth + 1));
      for (const auto& m : s.members) {
        auto k = build(m, specs, depth + 1);
        if (!k) return std::nullopt;
        def.member_types.push_back(TypeKey::simple(*k));
      }
    } else {
      auto base = build(s.base, specs, depth + 1);
      if (!base) return std::nullopt;
      const SimpleTypeDef* b = set_->simple_types.get(*base);
      // A restriction keeps the shape of its base: restricting a list type gives a list with the
      // same item type, and restricting a union keeps its members.
      def.variety = b->variety;
      def.item_type = b->item_type;
      def.member_types = b->member_types;
      def.base_type = TypeKey::simple(*base);
    }
    for (const auto& [facet, value] : s.facets) add_facet(def.facets, facet, value);
    return set_->simple_types.insert(std::move(def));
  }

  void add_facet(FacetSet& f, const std::string& facet, const std::string& value) {
    // The three helpers convert the text when called, not before. This matters because std::stoull
    // throws on text that is no number, such as that of a pattern.
    const auto count = [&] {
      LengthFacet l;
      l.value = std::stoull(value);
      return l;
    };
    const auto bound = [&] {
      BoundFacet b;
      b.text = value;
      return b;
    };
    const auto digits = [&] {
      DigitsFacet d;
      d.value = static_cast<std::uint32_t>(std::stoul(value));
      return d;
    };
    if (facet == "length") f.length = count();
    if (facet == "minLength") f.min_length = count();
    if (facet == "maxLength") f.max_length = count();
    if (facet == "minInclusive") f.min_inclusive = bound();
    if (facet == "maxInclusive") f.max_inclusive = bound();
    if (facet == "minExclusive") f.min_exclusive = bound();
    if (facet == "maxExclusive") f.max_exclusive = bound();
    if (facet == "totalDigits") f.total_digits = digits();
    if (facet == "fractionDigits") f.fraction_digits = digits();
    if (facet == "whiteSpace") {
      WhiteSpaceFacet w;
      // Anything other than "preserve" and "replace" is read as collapse.
      w.mode = value == "preserve"  ? WhiteSpace::Preserve
               : value == "replace" ? WhiteSpace::Replace
                                    : WhiteSpace::Collapse;
      f.white_space = w;
    }
    if (facet == "pattern") {
      // All patterns of one type go into a single step. In XML Schema the patterns of one step are
      // alternatives, while those of separate derivation steps must all match.
      if (f.patterns.empty()) f.patterns.emplace_back();
      PatternFacet p;
      p.text = value;
      f.patterns.back().push_back(std::move(p));
    }
    if (facet == "enumeration") {
      if (!f.enumeration) f.enumeration.emplace();
      EnumerationValue v;
      v.text = value;
      // A value such as a QName has a prefix that means something only with the schema's
      // declarations, so they travel with it.
      v.namespace_bindings = bindings_;
      // The text goes into both the lookup set and the list of values, which have to stay in step.
      f.enumeration->texts.insert(value);
      f.enumeration->values.push_back(std::move(v));
    }
  }

  std::unique_ptr<SchemaSet> set_;
  std::map<std::string, std::string> ns_;
  NamespaceBindings bindings_;
  std::string element_name_;
  // Empty when the element's type could not be built; usable() reports this.
  std::optional<SimpleTypeKey> type_;
  bool compiled_ = false;
};

// The text content of the value element and the namespace bindings in force there.
std::optional<std::string> instance_value(const std::string& doc, const std::string& element,
                                          NameTable& names, NamespaceBindings& bindings) {
  const auto tags = scan_tags(doc);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const auto& t = tags[i];
    // Declarations are gathered from every tag up to and including the wanted element, which
    // covers its ancestors.
    for (const auto& [name, value] : t.attributes) {
      if (name == "xmlns") bindings.default_namespace = intern(names, value);
      if (name.rfind("xmlns:", 0) == 0) {
        // Put in front, so a nearer declaration of a prefix comes before an outer one. The default
        // namespace is simply overwritten.
        bindings.pairs.insert(bindings.pairs.begin(),
                              {intern(names, name.substr(6)), intern(names, value)});
      }
    }
    if (!t.closing && t.local == element) {
      // The content runs to the next closing tag, which suits elements that hold nothing but text.
      const auto close = doc.find("</", t.end);
      return decode(doc.substr(t.end, close - t.end));
    }
  }
  // No such element, as opposed to an empty string for an element without text.
  return std::nullopt;
}

// Both paths are relative to the suite's root directory; instance is empty for a case that tests
// the schema itself.
struct Case {
  std::string group;
  std::string schema;
  std::string instance;
  bool valid;
};

std::vector<Case> nist_cases(const fs::path& root) {
  std::vector<Case> cases;
  std::ifstream f(root / "tests.jsonl");
  for (std::string line; std::getline(f, line);) {
    if (line.find("\"NIST2004-01-14\"") == std::string::npos) continue;
    if (line.find("\"kind\": \"instance\"") == std::string::npos) continue;
    const auto field = [&](const std::string& key) {
      // Looks for the key with its quotes, colon and blank, so "instance" as the value of "kind"
      // is not taken for the key. With "group" at k = 0, the blank is at 8 and the value begins at
      // 9. If the value is an array, its first string is used.
      const auto k = line.find("\"" + key + "\": ");
      auto start = line.find('"', k + key.size() + 3) + 1;
      if (line[k + key.size() + 4] == '[') start = line.find('"', k + key.size() + 5) + 1;
      return line.substr(start, line.find('"', start) - start);
    };
    cases.push_back(
        Case{field("group"), field("schemas"), field("instance"), field("expected") == "valid"});
  }
  return cases;
}

// One case name per line, with empty lines and those starting with "#" left out. A missing file
// gives an empty set.
std::set<std::string> excluded_cases() {
  std::set<std::string> out;
  std::ifstream f(std::string(FAKTURO_TEST_DATA_DIR) + "/xsdtests_types_excluded.txt");
  for (std::string line; std::getline(f, line);) {
    if (!line.empty() && line[0] != '#') out.insert(line);
  }
  return out;
}

TEST(XsdTestSuite, NistDatatypeCases) {
  const fs::path root = fs::path(FAKTURO_SHARED_DIR) / "xsdtests";
  if (!fs::exists(root / "tests.jsonl")) GTEST_SKIP() << "no test suite at " << root;
  const auto cases = nist_cases(root);
  const auto excluded = excluded_cases();
  std::map<std::string, std::unique_ptr<GroupSchema>> schemas;
  std::size_t passed = 0, failed = 0, skipped = 0;
  std::vector<std::string> mismatches;
  for (const auto& c : cases) {
    // Cases of one group share a schema, so it is read and built once per path and kept for the
    // whole run.
    auto& schema = schemas[c.schema];
    if (!schema) schema = std::make_unique<GroupSchema>(read_file(root / c.schema));
    const std::string name = fs::path(c.instance).filename().string();
    NamespaceBindings bindings;
    std::optional<std::string> value;
    if (schema->usable()) {
      value = instance_value(read_file(root / c.instance), schema->element_name(), schema->names(),
                             bindings);
    }
    const bool outcome_known = value.has_value();
    // Without a value the case counts as a mismatch even if it is expected to be invalid, so a
    // broken schema cannot pass for a correct rejection.
    const bool matches = outcome_known && schema->accepts(*value, bindings) == c.valid;
    // The name is checked after the case has run, so an excluded case is counted as skipped
    // whatever its outcome.
    if (excluded.count(name)) {
      ++skipped;
      continue;
    }
    if (matches) {
      ++passed;
    } else {
      ++failed;
      mismatches.push_back(name + (schema->usable() ? "" : " (schema unusable)") +
                           (value ? " value [" + *value + "]" : " no value"));
    }
  }
  // Failures are raised after the loop and do not stop the test, so one run lists all mismatches.
  for (const auto& m : mismatches) ADD_FAILURE() << "unexpected outcome: " << m;
  std::cout << "NIST datatype cases: " << passed << " passed, " << failed << " failed, " << skipped
            << " excluded\n";
}

// The regular-expression cases: each schema restricts a built-in type by pattern facets, used
// for one attribute or for the content of one element; the instance holds values in that
// attribute or element.
struct RegexSchema {
  std::string base;
  std::vector<std::string> patterns;
  std::string attribute;  // attribute mode when not empty
  std::string element;    // element mode: the element whose type is the pattern type
  bool readable = false;
};

RegexSchema read_regex_schema(const std::string& doc) {
  RegexSchema r;
  std::string open_attribute, type_name, current_type;
  std::map<std::string, std::string> element_types;
  int restrictions = 0;  // one restriction of a built-in type; derived chains are not read
  for (const auto& t : scan_tags(doc)) {
    if (t.local == "attribute") {
      if (t.closing) {
        // Leaving the attribute ends its scope, so a later restriction is not credited to it.
        open_attribute.clear();
      } else if (t.attributes.count("name")) {
        open_attribute = t.attributes.at("name");
      }
      continue;
    }
    if (t.closing) continue;
    if (t.local == "simpleType" && t.attributes.count("name"))
      current_type = t.attributes.at("name");
    if (t.local == "element" && t.attributes.count("type")) {
      // Keyed by type name, since the element may be declared before or after its type; the two
      // are joined after the loop.
      element_types[local_of(t.attributes.at("type"))] = t.attributes.at("name");
    }
    if (t.local == "restriction") ++restrictions;
    // The first restriction gives the base. Inside an attribute it selects attribute mode,
    // elsewhere the enclosing type's name is kept to find the element.
    if (t.local == "restriction" && r.base.empty()) {
      r.base = local_of(t.attributes.at("base"));
      if (!open_attribute.empty()) {
        r.attribute = open_attribute;
      } else {
        type_name = current_type;
      }
    }
    if (t.local == "pattern") r.patterns.push_back(t.attributes.at("value"));
  }
  if (r.attribute.empty() && element_types.count(type_name))
    r.element = element_types.at(type_name);
  // Schemas outside this form are counted but not judged. One with two restrictions is left out,
  // for example, because its patterns would belong to different steps.
  r.readable = restrictions == 1 && !r.base.empty() && !r.patterns.empty() &&
               (!r.attribute.empty() || !r.element.empty());
  return r;
}

std::vector<std::string> regex_values(const std::string& doc, const RegexSchema& schema) {
  std::vector<std::string> values;
  for (const auto& t : scan_tags(doc)) {
    if (t.closing) continue;
    if (!schema.attribute.empty()) {
      // The attribute is taken from whichever element carries it, and scan_tags() has already
      // decoded its value.
      if (auto it = t.attributes.find(schema.attribute); it != t.attributes.end()) {
        values.push_back(it->second);
      }
    } else if (t.local == schema.element) {
      const auto close = doc.find('<', t.end);
      // t.end is just after ">", so two back is the character before it. For "<a/>" at the start
      // of a document end is 4 and position 2 holds the slash: the element is empty and the text
      // after it is not its content.
      values.push_back(doc[t.end - 2] == '/' ? std::string()
                                             : decode(doc.substr(t.end, close - t.end)));
    }
  }
  return values;
}

std::vector<Case> regex_cases(const fs::path& root, bool schema_tests) {
  std::vector<Case> cases;
  std::ifstream f(root / "tests.jsonl");
  for (std::string line; std::getline(f, line);) {
    // The closing quote is left out on purpose, so every name that starts this way matches.
    if (line.find("\"MS-Regex") == std::string::npos) continue;
    const bool is_schema = line.find("\"kind\": \"schema\"") != std::string::npos;
    if (is_schema != schema_tests) continue;
    const auto field = [&](const std::string& key) {
      const auto k = line.find("\"" + key + "\": ");
      auto start = line.find('"', k + key.size() + 3) + 1;
      if (line[k + key.size() + 4] == '[') start = line.find('"', k + key.size() + 5) + 1;
      return line.substr(start, line.find('"', start) - start);
    };
    cases.push_back(Case{field("group"), field("schemas"), is_schema ? "" : field("instance"),
                         field("expected") == "valid"});
  }
  return cases;
}

TEST(XsdTestSuite, RegexCases) {
  const fs::path root = fs::path(FAKTURO_SHARED_DIR) / "xsdtests";
  if (!fs::exists(root / "tests.jsonl")) GTEST_SKIP() << "no test suite at " << root;
  const auto excluded = excluded_cases();
  std::size_t passed = 0, failed = 0, skipped = 0, unread = 0;
  std::vector<std::string> mismatches;
  // The set is handed back through the parameter because the returned key is of use only together
  // with it.
  const auto build = [](const RegexSchema& r,
                        std::unique_ptr<SchemaSet>& set) -> std::optional<TypeKey> {
    set = create_schema_set();
    auto base = lookup_builtin_type(
        *set, QName{well_known(WellKnownName::XsdNamespace), intern(set->name_table, r.base)});
    if (!base || !base->is_simple()) return std::nullopt;
    SimpleTypeDef def;
    def.base_type = *base;
    const SimpleTypeDef* b = set->simple_types.get(base->simple_key());
    def.variety = b->variety;
    def.item_type = b->item_type;
    PatternStep step;
    for (const auto& p : r.patterns) {
      PatternFacet facet;
      facet.text = p;
      step.push_back(std::move(facet));
    }
    def.facets.patterns.push_back(std::move(step));
    const auto key = set->simple_types.insert(std::move(def));
    // A pattern that does not compile gives no type, which is the right outcome for a schema case
    // expected to be invalid.
    if (!compile_simple_type_patterns(*set)) return std::nullopt;
    return TypeKey::simple(key);
  };
  for (bool schema_tests : {true, false}) {
    for (const auto& c : regex_cases(root, schema_tests)) {
      // The suffix keeps the schema case and the instance case of one group apart in the list of
      // exclusions.
      const std::string name = c.group + (schema_tests ? " (schema)" : " (instance)");
      const RegexSchema r = read_regex_schema(read_file(root / c.schema));
      if (!r.readable) {
        ++unread;
        continue;
      }
      std::unique_ptr<SchemaSet> set;
      const auto type = build(r, set);
      // For a schema case this is the whole verdict. For an instance case, a type that could not
      // be built leaves the outcome invalid.
      bool outcome = type.has_value();
      if (!schema_tests && type) {
        for (const auto& v : regex_values(read_file(root / c.instance), r)) {
          // One invalid value makes the instance invalid, and the values after it are not checked.
          // An instance with no matching values stays valid.
          outcome = outcome && validate_simple_value(v, *type, *set);
        }
      }
      if (excluded.count(name)) {
        ++skipped;
      } else if (outcome == c.valid) {
        ++passed;
      } else {
        ++failed;
        mismatches.push_back(name);
      }
    }
  }
  for (const auto& m : mismatches) ADD_FAILURE() << "unexpected outcome: " << m;
  std::cout << "Regex cases: " << passed << " passed, " << failed << " failed, " << skipped
            << " excluded, " << unread << " not of the simple form\n";
}

}  // namespace
}  // namespace corvel
