// The recursive-descent parser of identity-constraint XPath over its token list.
#include "corvel/parser/identity_xpath.hpp"

namespace corvel {
namespace {

using Token = IdentityXPathToken;
using TK = Token::Kind;
using Error = IdentityXPathError;
// Each parse function hands back its value or the first error it meets. Nothing is retried, so an
// error travels straight up through parse_identity_xpath.
template <class T>
using Parsed = base::Result<T, Error>;

// These names reach users in error messages through token_form, so changing one changes visible
// text.
const char* kind_name(TK kind) {
  switch (kind) {
    case TK::NCName:
      return "NCName";
    case TK::Star:
      return "Star";
    case TK::Colon:
      return "Colon";
    case TK::Slash:
      return "Slash";
    case TK::DoubleSlash:
      return "DoubleSlash";
    case TK::DoubleColon:
      return "DoubleColon";
    case TK::Pipe:
      return "Pipe";
    case TK::Dot:
      return "Dot";
    case TK::At:
      break;
  }
  return "At";
}

// "Star", or NCName("name").
std::string token_form(const Token& t) {
  if (t.kind == TK::NCName) return "NCName(\"" + std::string(t.text) + "\")";
  return kind_name(t.kind);
}

// A pointer, so that the end of the token list can be shown as well: null gives "None", a name
// token a gives "Some(NCName("a"))".
std::string optional_form(const Token* t) { return t ? "Some(" + token_form(*t) + ")" : "None"; }

Error parse_error(std::size_t position, std::string message) {
  return Error{Error::Kind::Parse, position, std::move(message)};
}
// For expressions that read as XPath but break a rule of identity constraints, such as an
// attribute step in a selector.
Error restriction(std::size_t position, std::string message) {
  return Error{Error::Kind::Restriction, position, std::move(message)};
}

// Walks the tokens with one cursor, index_, that never moves back; lookahead goes through at(). A
// parse function that succeeds leaves the cursor on the first token it did not use, and its caller
// tests that token next. After an error the cursor has no defined place and parsing has to stop.
class Parser {
 public:
  // The tokens, bindings and table are held by reference and must outlive the parser. Names are
  // interned while parsing, so an expression that fails later can still leave new names in the
  // table.
  Parser(const std::vector<Token>& tokens, std::optional<NameId> default_ns,
         const NamespaceBindings& bindings, NameTable& table)
      : tokens_(tokens), default_ns_(default_ns), bindings_(bindings), table_(table) {}

  bool done() const { return index_ >= tokens_.size(); }
  const Token* current() const { return at(index_); }
  const Token* at(std::size_t i) const { return i < tokens_.size() ? &tokens_[i] : nullptr; }
  // There is no bound check here: callers have already looked at the tokens they step over, and
  // done() and at() cope with an index at the end.
  void advance(std::size_t n = 1) { index_ += n; }
  // The error position when a token is missing, since there is no start to point at; 0 for an
  // empty list.
  std::size_t end_of_last() const { return tokens_.empty() ? 0 : tokens_.back().end; }
  bool is_last(std::size_t i) const { return i + 1 == tokens_.size(); }

  // Parses one alternative and stops at "|", at the end or at a token it cannot use, which the
  // caller then judges. The leading dot is settled first: "." gives one Self step, "./a" gives
  // Self then Child a, and ".//a" sets descendant and gives Child a alone.
  Parsed<IdentityPath> parse_path(bool allow_attribute) {
    IdentityPath path;
    const Token* t = current();
    bool steps_follow = true;
    if (t && t->kind == TK::Dot) {
      const Token* n = at(index_ + 1);
      if (!n || n->kind == TK::Pipe) {
        advance();
        path.steps.push_back(IdentityStep{IdentityStep::Kind::Self, {}});
        return path;
      }
      if (n->kind == TK::DoubleSlash) {
        // Both tokens are consumed, so the cursor stands where the first step must begin. With
        // nothing after ".//", parse_step reports the unexpected end.
        advance(2);
        path.descendant = true;
      } else if (n->kind == TK::Slash) {
        advance();
        path.steps.push_back(IdentityStep{IdentityStep::Kind::Self, {}});
        if (is_last(index_)) return base::Err(parse_error(n->start, "trailing `/` in path"));
        steps_follow = false;  // continue with the slash as the current token
      } else {
        return base::Err(
            parse_error(t->start, "unexpected token " + optional_form(n) + " after `.`"));
      }
    }
    if (steps_follow) {
      const Token* first = current();
      if (first && (first->kind == TK::Slash || first->kind == TK::DoubleSlash)) {
        return base::Err(parse_error(
            first->start, "absolute paths are not allowed in identity-constraint XPath"));
      }
      auto step = parse_step(allow_attribute);
      if (!step) return base::Err(std::move(step).error());
      path.steps.push_back(*step);
    }
    while (const Token* slash = current()) {
      // A "//" is accepted only behind the leading dot. In "a//b" the loop ends on it and
      // parse_identity_xpath reports an unexpected token.
      if (slash->kind != TK::Slash) break;
      if (is_last(index_)) return base::Err(parse_error(slash->start, "trailing `/` in path"));
      advance();
      auto step = parse_step(allow_attribute);
      if (!step) return base::Err(std::move(step).error());
      path.steps.push_back(*step);
    }
    // Checked once the path is complete, so the error points to where the path ended: for "@a/b"
    // in a field, the end of "b". The last step is left out of the loop, which lets a final
    // attribute step pass.
    for (std::size_t i = 0; i + 1 < path.steps.size(); ++i) {
      if (path.steps[i].kind == IdentityStep::Kind::Attribute) {
        const Token* ended = current();
        return base::Err(restriction(ended ? ended->start : end_of_last(),
                                     "attribute step must be the last step in a path"));
      }
    }
    return path;
  }

  // Reads one step in long form (child::a, attribute::a) or short form (a, *, @a, "."). Both forms
  // give the same result: "@a" and "attribute::a" each become an Attribute step.
  Parsed<IdentityStep> parse_step(bool allow_attribute) {
    const Token* t = current();
    if (!t) return base::Err(parse_error(end_of_last(), "unexpected end of expression"));
    const Token* n = at(index_ + 1);
    // Only the "::" turns a name into an axis; without it, "child" is an ordinary element name and
    // goes to the switch below.
    if (t->kind == TK::NCName && n && n->kind == TK::DoubleColon) {
      advance(2);
      if (t->text == "child") {
        auto test = parse_name_test(false);
        if (!test) return base::Err(std::move(test).error());
        return IdentityStep{IdentityStep::Kind::Child, *test};
      }
      if (t->text == "attribute") {
        // Refused before the name is read, so a bare "attribute::" in a selector reports the
        // restriction and not the missing name.
        if (!allow_attribute) {
          return base::Err(
              restriction(t->start, "attribute axis is not allowed in selector expressions"));
        }
        auto test = parse_name_test(true);
        if (!test) return base::Err(std::move(test).error());
        return IdentityStep{IdentityStep::Kind::Attribute, *test};
      }
      return base::Err(parse_error(t->start, "unsupported axis `" + std::string(t->text) +
                                                 "` in identity-constraint XPath (only `child` "
                                                 "and `attribute` are allowed)"));
    }
    switch (t->kind) {
      case TK::NCName:
      case TK::Star: {
        auto test = parse_name_test(false);
        if (!test) return base::Err(std::move(test).error());
        return IdentityStep{IdentityStep::Kind::Child, *test};
      }
      case TK::Dot:
        advance();
        return IdentityStep{IdentityStep::Kind::Self, {}};
      case TK::At: {
        if (!allow_attribute) {
          return base::Err(
              restriction(t->start, "attribute axis is not allowed in selector expressions"));
        }
        advance();
        auto test = parse_name_test(true);
        if (!test) return base::Err(std::move(test).error());
        return IdentityStep{IdentityStep::Kind::Attribute, *test};
      }
      default:
        break;
    }
    return base::Err(
        parse_error(t->start, "unexpected token `" + token_form(*t) + "` at start of step"));
  }

  // Takes one token ("a", "*") or three ("p:a", "p:*") and moves the cursor only on success.
  Parsed<NameTest> parse_name_test(bool is_attribute) {
    const Token* t = current();
    if (!t) {
      return base::Err(parse_error(end_of_last(), "expected name or `*`, found None"));
    }
    if (t->kind == TK::Star) {
      advance();
      return NameTest{NameTest::Kind::Any, 0, 0};
    }
    if (t->kind != TK::NCName) {
      return base::Err(parse_error(t->start, "expected name or `*`, found " + optional_form(t)));
    }
    const Token* colon = at(index_ + 1);
    if (!colon || colon->kind != TK::Colon) {
      advance();
      const NameId local = intern(table_, t->text);
      // The default namespace applies to element names alone. With a default of urn:d, "a" tests
      // for a in urn:d, while "@a" tests for a in no namespace.
      if (!is_attribute && default_ns_)
        return NameTest{NameTest::Kind::InNamespace, *default_ns_, local};
      return NameTest{NameTest::Kind::NoNamespace, 0, local};
    }
    // Whitespace leaves no token, but it shows as a gap between offsets: in "p :a" the prefix ends
    // at 1 and the colon starts at 2.
    if (colon->start != t->end) {
      return base::Err(
          parse_error(t->end, "whitespace is not allowed between namespace prefix and `:`"));
    }
    const Token* after = at(index_ + 2);
    if (!after) return base::Err(parse_error(end_of_last(), "expected name or `*` after `:`"));
    if (after->kind == TK::NCName || after->kind == TK::Star) {
      const bool star = after->kind == TK::Star;
      if (after->start != colon->end) {
        return base::Err(
            parse_error(colon->end, star ? "whitespace is not allowed between `:` and `*`"
                                         : "whitespace is not allowed between `:` and "
                                           "local name"));
      }
      // Resolved after the shape of the whole name has been checked, so a malformed name is
      // reported as such even if its prefix is unbound too.
      auto ns = resolve_xpath_prefix(bindings_, table_, t->text, t->start);
      if (!ns) {
        // The message holds just the prefix here; to_string adds the words around it.
        return base::Err(Error{Error::Kind::UnboundPrefix, ns.error().position, ns.error().prefix});
      }
      advance(3);
      if (star) return NameTest{NameTest::Kind::AnyInNamespace, *ns, 0};
      return NameTest{NameTest::Kind::InNamespace, *ns, intern(table_, after->text)};
    }
    return base::Err(parse_error(after->start, "expected name or `*` after `:`"));
  }

 private:
  const std::vector<Token>& tokens_;
  std::optional<NameId> default_ns_;
  const NamespaceBindings& bindings_;
  NameTable& table_;
  std::size_t index_ = 0;
};

// Unprefixed element names fall in no namespace under XSD 1.0 rules.
std::optional<NameId> element_default_namespace(const NamespaceBindings& bindings, NameTable& table,
                                                const XPathDefaults& defaults, XsdVersion version) {
  if (version == XsdVersion::V1_0) return std::nullopt;
  return resolve_xpath_default_namespace(defaults.own, defaults.inherited,
                                         bindings.default_namespace, defaults.target_namespace,
                                         table);
}

}  // namespace

// Tokenizes the text, then parses one path for each alternative. The first error ends the work and
// no partial list is returned.
base::Result<IdentityPaths, IdentityXPathError> parse_identity_xpath(
    std::string_view text, IdentityExpression expression, std::optional<NameId> default_namespace,
    const NamespaceBindings& bindings, NameTable& table) {
  const bool field = expression == IdentityExpression::Field;
  auto tokens = tokenize_identity_xpath(text);
  if (!tokens) {
    return base::Err(
        Error{Error::Kind::Lex, tokens.error().position, std::move(tokens.error().message)});
  }
  if (tokens->empty()) {
    return base::Err(
        parse_error(0, field ? "empty field expression" : "empty selector expression"));
  }
  Parser parser(*tokens, default_namespace, bindings, table);
  IdentityPaths paths;
  while (true) {
    // Each "|" demands another path: for "a|" this call finds no token left and parse_step reports
    // the unexpected end.
    auto path = parser.parse_path(field);
    if (!path) return base::Err(std::move(path).error());
    paths.push_back(std::move(*path));
    // Has to come before current() is dereferenced, which is null at the end.
    if (parser.done()) break;
    const Token* t = parser.current();
    if (t->kind != TK::Pipe) {
      return base::Err(
          parse_error(t->start, "unexpected token " + optional_form(t) + " after expression"));
    }
    parser.advance();
  }
  return paths;
}

std::string to_string(const IdentityXPathError& error) {
  const std::string at = " at position " + std::to_string(error.position) + ": ";
  switch (error.kind) {
    case IdentityXPathError::Kind::Lex:
      return "identity XPath lex error" + at + error.message;
    case IdentityXPathError::Kind::Parse:
      return "identity XPath parse error" + at + error.message;
    case IdentityXPathError::Kind::UnboundPrefix:
      return "identity XPath error" + at + "unbound prefix `" + error.message + "`";
    case IdentityXPathError::Kind::Restriction:
      break;
  }
  return "identity XPath restriction" + at + error.message;
}

// The first text present decides, even when it is a keyword: an own value of "##local" yields none
// although "urn:a" is inherited. Text other than the three keywords is interned as a namespace
// name exactly as it stands.
std::optional<NameId> resolve_xpath_default_namespace(std::optional<std::string_view> explicit_text,
                                                      std::optional<std::string_view> inherited,
                                                      std::optional<NameId> bindings_default,
                                                      std::optional<NameId> target_namespace,
                                                      NameTable& table) {
  const std::optional<std::string_view> text = explicit_text ? explicit_text : inherited;
  if (!text) return std::nullopt;
  if (*text == "##local") return std::nullopt;
  if (*text == "##targetNamespace") return target_namespace;
  if (*text == "##defaultNamespace") return bindings_default;
  return intern(table, *text);
}

// Differs from compile_field only in the expression kind, which forbids attribute steps and picks
// the wording for an empty text.
base::Result<IdentityPaths, IdentityXPathError> compile_selector(std::string_view text,
                                                                 const NamespaceBindings& bindings,
                                                                 NameTable& table,
                                                                 const XPathDefaults& defaults,
                                                                 XsdVersion version) {
  return parse_identity_xpath(text, IdentityExpression::Selector,
                              element_default_namespace(bindings, table, defaults, version),
                              bindings, table);
}

base::Result<IdentityPaths, IdentityXPathError> compile_field(std::string_view text,
                                                              const NamespaceBindings& bindings,
                                                              NameTable& table,
                                                              const XPathDefaults& defaults,
                                                              XsdVersion version) {
  return parse_identity_xpath(text, IdentityExpression::Field,
                              element_default_namespace(bindings, table, defaults, version),
                              bindings, table);
}

}  // namespace corvel
