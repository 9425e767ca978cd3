// Lexer, parser and static analysis: expression text to Program. A syntax or static error is
// thrown as a StaticError inside this file and returned as an Error value.
#include "compiler.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/utf8.hpp"
#include "functions.hpp"
#include "regex.hpp"
#include "stack.hpp"

namespace xpath::detail {

std::string_view atomic_type_name(AtomicType t) {
  switch (t) {
    case AtomicType::any_atomic:
      return "xs:anyAtomicType";
    case AtomicType::untyped_atomic:
      return "xs:untypedAtomic";
    case AtomicType::string:
      return "xs:string";
    case AtomicType::boolean:
      return "xs:boolean";
    case AtomicType::decimal:
      return "xs:decimal";
    case AtomicType::integer:
      return "xs:integer";
    case AtomicType::double_:
      return "xs:double";
    case AtomicType::date:
      return "xs:date";
    case AtomicType::notation:
      return "xs:NOTATION";
  }
  return "";
}

Expr::~Expr() {
  std::vector<std::unique_ptr<Expr>> todo = std::move(kids);
  while (!todo.empty()) {
    std::unique_ptr<Expr> e = std::move(todo.back());
    todo.pop_back();
    if (!e) continue;
    for (auto& k : e->kids) todo.push_back(std::move(k));
    e->kids.clear();
  }
}

std::uint32_t char_offset(std::string_view text, std::uint32_t byte) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < byte && i < text.size(); ++i) {
    n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }
  return n;
}

namespace {

struct StaticError {
  std::string code;
  std::string message;
  std::uint32_t start;
  std::uint32_t end;
};

// --- characters ---

bool is_name_start(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(char32_t c) {
  if (c < 0x80) return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
  return is_name_start(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// --- tokens ---

enum class Tok : std::uint8_t {
  end,
  name,         // NCName or prefix:local
  star,         // *
  star_local,   // *:local
  prefix_star,  // prefix:*
  string,
  integer,
  decimal,
  dbl,
  symbol,
};

struct Token {
  Tok type = Tok::end;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string_view text;    // the source text of the token
  std::string_view prefix;  // names
  std::string_view local;
  std::string value;  // string literal, decoded
};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    for (;;) {
      skip_space();
      Token t;
      t.start = static_cast<std::uint32_t>(i_);
      if (i_ >= s_.size()) {
        t.end = t.start;
        out.push_back(t);
        return out;
      }
      lex_one(t);
      t.end = static_cast<std::uint32_t>(i_);
      t.text = s_.substr(t.start, t.end - t.start);
      out.push_back(std::move(t));
    }
  }

 private:
  [[noreturn]] void fail(std::size_t at, std::string message) {
    throw StaticError{"XPST0003", std::move(message), static_cast<std::uint32_t>(at),
                      static_cast<std::uint32_t>(std::min(s_.size(), at + 1))};
  }

  char32_t peek_cp(std::size_t at, std::size_t& len) const {
    if (at >= s_.size()) {
      len = 0;
      return 0;
    }
    std::size_t p = at;
    auto c = base::decode_utf8(s_, p);
    len = p - at;
    return c.value_or(0xFFFD);
  }

  void skip_space() {
    for (;;) {
      while (i_ < s_.size() && is_space(s_[i_])) ++i_;
      if (i_ + 1 < s_.size() && s_[i_] == '(' && s_[i_ + 1] == ':') {
        std::size_t start = i_;
        int depth = 0;
        while (i_ < s_.size()) {
          if (s_.compare(i_, 2, "(:") == 0) {
            ++depth;
            i_ += 2;
          } else if (s_.compare(i_, 2, ":)") == 0) {
            --depth;
            i_ += 2;
            if (depth == 0) break;
          } else {
            ++i_;
          }
        }
        if (depth != 0) fail(start, "unterminated comment");
        continue;
      }
      return;
    }
  }

  std::size_t ncname_end(std::size_t at) const {
    auto ascii_start = [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    auto ascii_char = [&](char c) {
      return ascii_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    };
    std::size_t len = 0;
    if (at < s_.size() && static_cast<unsigned char>(s_[at]) < 0x80) {
      if (!ascii_start(s_[at])) return at;
      ++at;
    } else {
      char32_t c = peek_cp(at, len);
      if (len == 0 || !is_name_start(c)) return at;
      at += len;
    }
    while (at < s_.size()) {
      if (static_cast<unsigned char>(s_[at]) < 0x80) {
        if (!ascii_char(s_[at])) return at;
        ++at;
        continue;
      }
      char32_t c = peek_cp(at, len);
      if (len == 0 || !is_name_char(c)) return at;
      at += len;
    }
    return at;
  }

  void lex_one(Token& t) {
    char c = s_[i_];
    if (c == '"' || c == '\'') return lex_string(t, c);
    if (is_digit(c) || (c == '.' && i_ + 1 < s_.size() && is_digit(s_[i_ + 1]))) {
      return lex_number(t);
    }
    if (c == 'Q' && i_ + 1 < s_.size() && s_[i_ + 1] == '{') {
      fail(i_, "URI-qualified names (Q{...}) are not supported");
    }
    std::size_t e = ncname_end(i_);
    if (e > i_) {
      t.type = Tok::name;
      t.local = s_.substr(i_, e - i_);
      // A QName has no blanks around its colon; "::" is the axis separator.
      if (e + 1 < s_.size() && s_[e] == ':' && s_[e + 1] != ':') {
        if (s_[e + 1] == '*') {
          t.type = Tok::prefix_star;
          t.prefix = t.local;
          t.local = {};
          i_ = e + 2;
          return;
        }
        std::size_t e2 = ncname_end(e + 1);
        if (e2 > e + 1) {
          t.prefix = t.local;
          t.local = s_.substr(e + 1, e2 - e - 1);
          i_ = e2;
          return;
        }
      }
      i_ = e;
      return;
    }
    if (c == '*') {
      if (i_ + 1 < s_.size() && s_[i_ + 1] == ':') {
        std::size_t e2 = ncname_end(i_ + 2);
        if (e2 > i_ + 2) {
          t.type = Tok::star_local;
          t.local = s_.substr(i_ + 2, e2 - i_ - 2);
          i_ = e2;
          return;
        }
      }
      t.type = Tok::star;
      ++i_;
      return;
    }
    // Two-character symbols first, then single characters.
    static constexpr std::string_view kPairs[] = {
        "..", "//", "::", ":=", "!=", "<=", ">=", "<<", ">>", "||", "=>"};
    if (i_ + 1 < s_.size()) {
      for (std::string_view pair : kPairs) {
        if (s_[i_] == pair[0] && s_[i_ + 1] == pair[1]) {
          t.type = Tok::symbol;
          i_ += 2;
          return;
        }
      }
    }
    static constexpr std::string_view kSingles = "()[]{},$@./|=<>+-?!#:;";
    if (kSingles.find(c) != std::string_view::npos) {
      t.type = Tok::symbol;
      ++i_;
      return;
    }
    fail(i_, "unexpected character");
  }

  void lex_string(Token& t, char quote) {
    std::size_t start = i_++;
    t.type = Tok::string;
    for (;;) {
      if (i_ >= s_.size()) fail(start, "unterminated string literal");
      if (s_[i_] == quote) {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == quote) {
          t.value += quote;
          i_ += 2;
          continue;
        }
        ++i_;
        return;
      }
      t.value += s_[i_++];
    }
  }

  void lex_number(Token& t) {
    std::size_t start = i_;
    t.type = Tok::integer;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      t.type = Tok::decimal;
      ++i_;
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      std::size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (j < s_.size() && is_digit(s_[j])) {
        t.type = Tok::dbl;
        i_ = j;
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
      } else {
        fail(start, "invalid numeric literal");
      }
    }
    // A numeric literal must not run into a name or another dot ("10div", "1.2.3").
    std::size_t len = 0;
    char32_t next = peek_cp(i_, len);
    if (len != 0 && (is_name_start(next) || next == '.')) fail(start, "invalid numeric literal");
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// --- the parser ---

constexpr std::string_view kReservedFunctionNames[] = {"array",
                                                       "attribute",
                                                       "comment",
                                                       "document-node",
                                                       "element",
                                                       "empty-sequence",
                                                       "function",
                                                       "if",
                                                       "item",
                                                       "map",
                                                       "namespace-node",
                                                       "node",
                                                       "processing-instruction",
                                                       "schema-attribute",
                                                       "schema-element",
                                                       "switch",
                                                       "text",
                                                       "typeswitch"};

bool is_reserved_function_name(std::string_view n) {
  return std::find(std::begin(kReservedFunctionNames), std::end(kReservedFunctionNames), n) !=
         std::end(kReservedFunctionNames);
}

struct AxisName {
  std::string_view name;
  Axis axis;
};
constexpr AxisName kAxes[] = {
    {"child", Axis::child},
    {"descendant", Axis::descendant},
    {"attribute", Axis::attribute},
    {"self", Axis::self},
    {"descendant-or-self", Axis::descendant_or_self},
    {"following-sibling", Axis::following_sibling},
    {"following", Axis::following},
    {"parent", Axis::parent},
    {"ancestor", Axis::ancestor},
    {"preceding-sibling", Axis::preceding_sibling},
    {"preceding", Axis::preceding},
    {"ancestor-or-self", Axis::ancestor_or_self},
};

struct TypeName {
  std::string_view local;
  AtomicType type;
};
constexpr TypeName kAtomicTypes[] = {
    {"anyAtomicType", AtomicType::any_atomic},
    {"untypedAtomic", AtomicType::untyped_atomic},
    {"string", AtomicType::string},
    {"boolean", AtomicType::boolean},
    {"decimal", AtomicType::decimal},
    {"integer", AtomicType::integer},
    {"double", AtomicType::double_},
    {"date", AtomicType::date},
    {"NOTATION", AtomicType::notation},
};

using ExprPtr = std::unique_ptr<Expr>;

struct VarEntry {
  std::string uri;
  std::string local;
  std::uint32_t slot;
};

struct Frame {
  std::vector<VarEntry> vars;      // bound in this frame, innermost last
  std::vector<VarEntry> captured;  // of enclosing frames, visible in the whole frame
  std::uint32_t next_slot = 0;
  Expr* function = nullptr;  // the inline function of this frame; null at the top
};

class Parser {
 public:
  Parser(std::string_view text, const StaticContext& context, Program& program)
      : text_(text), context_(context), program_(program) {}

  ExprPtr run() {
    std::uintptr_t here = frame_address();
    stack_floor_ = std::max(stack_floor(), here > kMaxParseStack ? here - kMaxParseStack : 0);
    toks_ = Lexer(text_).run();
    frames_.emplace_back();
    ExprPtr e = parse_expr();
    if (peek().type != Tok::end) fail_here("unexpected " + describe(peek()));
    program_.frame_size = frames_.back().next_slot;
    return e;
  }

 private:
  // --- token access ---
  const Token& peek(std::size_t k = 0) const {
    std::size_t i = std::min(pos_ + k, toks_.size() - 1);
    return toks_[i];
  }
  const Token& next() {
    const Token& t = toks_[pos_];
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }
  bool is_sym(const Token& t, std::string_view s) const {
    return t.type == Tok::symbol && t.text == s;
  }
  bool at_sym(std::string_view s, std::size_t k = 0) const { return is_sym(peek(k), s); }
  bool is_word(const Token& t, std::string_view w) const {
    return t.type == Tok::name && t.prefix.empty() && t.local == w;
  }
  bool at_word(std::string_view w, std::size_t k = 0) const { return is_word(peek(k), w); }

  static std::string describe(const Token& t) {
    if (t.type == Tok::end) return "end of expression";
    return "\"" + std::string(t.text) + "\"";
  }

  [[noreturn]] void fail(const std::string& code, std::string message, std::uint32_t start,
                         std::uint32_t end) {
    throw StaticError{code, std::move(message), start, end};
  }
  [[noreturn]] void fail_here(std::string message) {
    const Token& t = peek();
    fail("XPST0003", std::move(message), t.start, std::max(t.end, t.start));
  }
  void expect_sym(std::string_view s) {
    if (!at_sym(s)) fail_here("expected \"" + std::string(s) + "\" but found " + describe(peek()));
    next();
  }
  void expect_word(std::string_view w) {
    if (!at_word(w)) fail_here("expected \"" + std::string(w) + "\" but found " + describe(peek()));
    next();
  }

  ExprPtr make(ExprKind k, std::uint32_t start, std::uint32_t end) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->start = start;
    e->end = end;
    return e;
  }
  std::uint32_t last_end() const { return pos_ > 0 ? toks_[pos_ - 1].end : 0; }

  // --- nesting ---
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) {
      std::uintptr_t here = frame_address();
      if (++p.depth_ > kMaxNesting || here < p.stack_floor_) {
        p.fail_here("the expression is nested too deeply");
      }
    }
    ~DepthGuard() { --p.depth_; }
  };

  // --- names ---
  std::string resolve_prefix(std::string_view prefix, std::uint32_t start, std::uint32_t end) {
    auto uri = context_.namespace_uri(prefix);
    if (!uri)
      fail("XPST0081", "the prefix \"" + std::string(prefix) + "\" is not declared", start, end);
    return std::string(*uri);
  }

  std::uint32_t name_ref(const std::string& uri, std::string_view local) {
    for (std::uint32_t i = 0; i < program_.name_refs.size(); ++i) {
      if (program_.name_refs[i].uri == uri && program_.name_refs[i].local == local) return i;
    }
    program_.name_refs.push_back({uri, std::string(local)});
    return static_cast<std::uint32_t>(program_.name_refs.size() - 1);
  }

  // --- expressions ---
  ExprPtr parse_expr() {
    std::uint32_t start = peek().start;
    ExprPtr first = parse_expr_single();
    if (!at_sym(",")) return first;
    ExprPtr seq = make(ExprKind::sequence, start, 0);
    seq->kids.push_back(std::move(first));
    while (at_sym(",")) {
      next();
      seq->kids.push_back(parse_expr_single());
    }
    seq->end = last_end();
    return seq;
  }

  ExprPtr parse_expr_single() {
    DepthGuard guard(*this);
    const Token& t = peek();
    if (t.type == Tok::name && t.prefix.empty() && at_sym("$", 1)) {
      if (t.local == "for") return parse_binding(ExprKind::for_, "return");
      if (t.local == "let") return parse_binding(ExprKind::let_, "return");
      if (t.local == "some") return parse_binding(ExprKind::some_, "satisfies");
      if (t.local == "every") return parse_binding(ExprKind::every_, "satisfies");
    }
    if (is_word(t, "if") && at_sym("(", 1)) return parse_if();
    return parse_or();
  }

  // for/let/some/every with one or more bindings, as nested single bindings.
  ExprPtr parse_binding(ExprKind kind, std::string_view keyword) {
    std::uint32_t start = next().start;
    std::size_t scope_mark = frames_.back().vars.size();
    std::vector<ExprPtr> bindings;
    for (;;) {
      expect_sym("$");
      const Token& nt = peek();
      if (nt.type != Tok::name) fail_here("expected a variable name");
      next();
      if (kind != ExprKind::let_ && at_word("at"))
        fail_here("positional variables are not supported");
      std::string uri =
          nt.prefix.empty() ? std::string() : resolve_prefix(nt.prefix, nt.start, nt.end);
      if (kind == ExprKind::let_) {
        expect_sym(":=");
      } else {
        expect_word("in");
      }
      ExprPtr b = make(kind, start, 0);
      b->kids.push_back(parse_expr_single());
      Frame& f = frames_.back();
      b->slot = f.next_slot++;
      f.vars.push_back({uri, std::string(nt.local), b->slot});
      bindings.push_back(std::move(b));
      if (!at_sym(",")) break;
      next();
    }
    expect_word(keyword);
    ExprPtr body = parse_expr_single();
    frames_.back().vars.resize(scope_mark);
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
      (*it)->kids.push_back(std::move(body));
      (*it)->end = last_end();
      body = std::move(*it);
    }
    return body;
  }

  ExprPtr parse_if() {
    std::uint32_t start = next().start;
    expect_sym("(");
    ExprPtr e = make(ExprKind::if_, start, 0);
    e->kids.push_back(parse_expr());
    expect_sym(")");
    expect_word("then");
    e->kids.push_back(parse_expr_single());
    expect_word("else");
    e->kids.push_back(parse_expr_single());
    e->end = last_end();
    return e;
  }

  ExprPtr parse_or() {
    std::uint32_t start = peek().start;
    ExprPtr first = parse_and();
    if (!at_word("or")) return first;
    ExprPtr e = make(ExprKind::or_, start, 0);
    e->kids.push_back(std::move(first));
    while (at_word("or")) {
      next();
      e->kids.push_back(parse_and());
    }
    e->end = last_end();
    return e;
  }

  ExprPtr parse_and() {
    std::uint32_t start = peek().start;
    ExprPtr first = parse_comparison();
    if (!at_word("and")) return first;
    ExprPtr e = make(ExprKind::and_, start, 0);
    e->kids.push_back(std::move(first));
    while (at_word("and")) {
      next();
      e->kids.push_back(parse_comparison());
    }
    e->end = last_end();
    return e;
  }

  bool comparison_op(ExprKind& kind, CmpOp& op) const {
    const Token& t = peek();
    if (t.type == Tok::symbol) {
      static const std::pair<std::string_view, CmpOp> kGeneral[] = {
          {"=", CmpOp::eq},  {"!=", CmpOp::ne}, {"<", CmpOp::lt},
          {"<=", CmpOp::le}, {">", CmpOp::gt},  {">=", CmpOp::ge}};
      for (const auto& [s, o] : kGeneral) {
        if (t.text == s) {
          kind = ExprKind::general_cmp;
          op = o;
          return true;
        }
      }
      return false;
    }
    if (t.type == Tok::name && t.prefix.empty()) {
      static const std::pair<std::string_view, CmpOp> kValue[] = {
          {"eq", CmpOp::eq}, {"ne", CmpOp::ne}, {"lt", CmpOp::lt},
          {"le", CmpOp::le}, {"gt", CmpOp::gt}, {"ge", CmpOp::ge}};
      for (const auto& [s, o] : kValue) {
        if (t.local == s) {
          kind = ExprKind::value_cmp;
          op = o;
          return true;
        }
      }
    }
    return false;
  }

  ExprPtr parse_comparison() {
    std::uint32_t start = peek().start;
    ExprPtr left = parse_concat();
    if (at_sym("<<") || at_sym(">>") || at_word("is")) {
      fail_here("node comparisons (is, <<, >>) are not supported");
    }
    ExprKind kind;
    CmpOp op;
    if (!comparison_op(kind, op)) return left;
    next();
    ExprPtr e = make(kind, start, 0);
    e->op = static_cast<std::uint8_t>(op);
    e->kids.push_back(std::move(left));
    e->kids.push_back(parse_concat());
    e->end = last_end();
    ExprKind k2;
    CmpOp o2;
    if (comparison_op(k2, o2) || at_sym("<<") || at_sym(">>") || at_word("is")) {
      fail_here("comparisons cannot be chained without parentheses");
    }
    return e;
  }

  ExprPtr parse_concat() {
    ExprPtr e = parse_range();
    if (at_sym("||")) fail_here("the string concatenation operator || is not supported");
    return e;
  }

  ExprPtr parse_range() {
    std::uint32_t start = peek().start;
    ExprPtr left = parse_additive();
    if (!at_word("to")) return left;
    next();
    ExprPtr e = make(ExprKind::range, start, 0);
    e->kids.push_back(std::move(left));
    e->kids.push_back(parse_additive());
    e->end = last_end();
    if (at_word("to")) fail_here("range expressions cannot be chained without parentheses");
    return e;
  }

  ExprPtr binary(ExprKind k, ArithOp op, std::uint32_t start, ExprPtr l, ExprPtr r) {
    ExprPtr e = make(k, start, last_end());
    e->op = static_cast<std::uint8_t>(op);
    e->kids.push_back(std::move(l));
    e->kids.push_back(std::move(r));
    return e;
  }

  ExprPtr parse_additive() {
    std::uint32_t start = peek().start;
    ExprPtr left = parse_multiplicative();
    for (;;) {
      ArithOp op;
      if (at_sym("+")) {
        op = ArithOp::add;
      } else if (at_sym("-")) {
        op = ArithOp::sub;
      } else {
        return left;
      }
      next();
      ExprPtr right = parse_multiplicative();
      left = binary(ExprKind::arith, op, start, std::move(left), std::move(right));
    }
  }

  ExprPtr parse_multiplicative() {
    std::uint32_t start = peek().start;
    ExprPtr left = parse_union();
    for (;;) {
      ArithOp op;
      if (at_sym("*") || peek().type == Tok::star) {
        op = ArithOp::mul;
      } else if (at_word("div")) {
        op = ArithOp::div;
      } else if (at_word("idiv")) {
        op = ArithOp::idiv;
      } else if (at_word("mod")) {
        op = ArithOp::mod;
      } else {
        return left;
      }
      next();
      ExprPtr right = parse_union();
      left = binary(ExprKind::arith, op, start, std::move(left), std::move(right));
    }
  }

  ExprPtr parse_union() {
    std::uint32_t start = peek().start;
    ExprPtr first = parse_intersect();
    if (!at_sym("|") && !at_word("union")) return first;
    ExprPtr e = make(ExprKind::union_, start, 0);
    e->kids.push_back(std::move(first));
    while (at_sym("|") || at_word("union")) {
      next();
      e->kids.push_back(parse_intersect());
    }
    e->end = last_end();
    return e;
  }

  ExprPtr parse_intersect() {
    ExprPtr e = parse_instance_of();
    if (at_word("intersect") || at_word("except")) {
      fail_here("intersect and except are not supported");
    }
    return e;
  }

  ExprPtr parse_instance_of() {
    std::uint32_t start = peek().start;
    ExprPtr left = parse_treat();
    if (at_word("instance") && at_word("of", 1)) {
      next();
      next();
      ExprPtr e = make(ExprKind::instance_of, start, 0);
      e->kids.push_back(std::move(left));
      e->type = parse_sequence_type();
      e->end = last_end();
      return e;
    }
    return left;
  }

  ExprPtr parse_treat() {
    ExprPtr e = parse_castable();
    if (at_word("treat") && at_word("as", 1)) fail_here("treat as is not supported");
    return e;
  }

  ExprPtr parse_castable() {
    std::uint32_t start = peek().start;
    ExprPtr left = parse_cast();
    if (at_word("castable") && at_word("as", 1)) {
      next();
      next();
      ExprPtr e = make(ExprKind::castable_as, start, 0);
      e->kids.push_back(std::move(left));
      parse_single_type(*e);
      e->end = last_end();
      return e;
    }
    return left;
  }

  ExprPtr parse_cast() {
    std::uint32_t start = peek().start;
    ExprPtr left = parse_arrow();
    if (at_word("cast") && at_word("as", 1)) {
      next();
      next();
      ExprPtr e = make(ExprKind::cast_as, start, 0);
      e->kids.push_back(std::move(left));
      parse_single_type(*e);
      e->end = last_end();
      return e;
    }
    return left;
  }

  ExprPtr parse_arrow() {
    ExprPtr e = parse_unary();
    if (at_sym("=>")) fail_here("the arrow operator => is not supported");
    return e;
  }

  ExprPtr parse_unary() {
    std::uint32_t start = peek().start;
    int negations = 0;
    bool any = false;
    while (at_sym("-") || at_sym("+")) {
      if (at_sym("-")) ++negations;
      any = true;
      next();
    }
    ExprPtr operand = parse_simple_map();
    if (!any) return operand;
    // Fold a minus into a numeric literal: -1 is a literal (never an error to fold).
    if (operand->kind == ExprKind::literal && negations % 2 == 1 && fold_negate(*operand)) {
      operand->start = start;
      return operand;
    }
    if (operand->kind == ExprKind::literal && negations % 2 == 0 && is_numeric_literal(*operand)) {
      operand->start = start;
      return operand;
    }
    ExprPtr e = make(negations % 2 ? ExprKind::negate : ExprKind::unary_plus, start, last_end());
    e->kids.push_back(std::move(operand));
    return e;
  }

  static bool is_numeric_literal(const Expr& e) {
    ItemType t = e.value.type();
    return t == ItemType::integer || t == ItemType::decimal || t == ItemType::double_;
  }

  bool fold_negate(Expr& e) {
    Item& v = e.value;
    switch (v.type()) {
      case ItemType::integer:
        if (!ItemAccess::big(v) && ItemAccess::small(v) != INT64_MIN) {
          v = ItemAccess::integer(-ItemAccess::small(v));
        } else {
          BigInt b = ItemAccess::big(v) ? ItemAccess::big_int(v) : BigInt(ItemAccess::small(v));
          v = make_integer(-b);
        }
        return true;
      case ItemType::decimal:
        if (!ItemAccess::big(v)) {
          v = ItemAccess::decimal(-ItemAccess::small(v), ItemAccess::scale(v));
        } else {
          v = make_decimal(negate(ItemAccess::big_dec(v)));
        }
        return true;
      case ItemType::double_:
        v = ItemAccess::dbl(-ItemAccess::dbl_of(v));
        return true;
      default:
        return false;
    }
  }

  Item make_integer(const BigInt& b) {
    if (b >= INT64_MIN && b <= INT64_MAX) return ItemAccess::integer(static_cast<std::int64_t>(b));
    program_.ints.push_back(b);
    return ItemAccess::big_integer(&program_.ints.back());
  }
  Item make_decimal(Decimal d) {
    if (d.coef >= INT64_MIN && d.coef <= INT64_MAX && d.scale <= 18) {
      return ItemAccess::decimal(static_cast<std::int64_t>(d.coef),
                                 static_cast<std::uint32_t>(d.scale));
    }
    program_.decimals.push_back(std::move(d));
    return ItemAccess::big_decimal(&program_.decimals.back());
  }

  ExprPtr parse_simple_map() {
    ExprPtr e = parse_path();
    if (at_sym("!")) fail_here("the simple map operator ! is not supported");
    return e;
  }

  // --- paths ---

  // True when the token can begin a relative path (after a leading "/").
  bool starts_relative_path(std::size_t k = 0) const {
    const Token& t = peek(k);
    switch (t.type) {
      case Tok::name:
      case Tok::star:
      case Tok::star_local:
      case Tok::prefix_star:
      case Tok::string:
      case Tok::integer:
      case Tok::decimal:
      case Tok::dbl:
        return true;
      case Tok::symbol:
        return t.text == "@" || t.text == "." || t.text == ".." || t.text == "$" || t.text == "(";
      default:
        return false;
    }
  }

  ExprPtr descendant_or_self_step(std::uint32_t at) {
    ExprPtr s = make(ExprKind::step, at, at + 2);
    s->axis = Axis::descendant_or_self;
    s->test.kind = KindTest::any;
    return s;
  }

  ExprPtr parse_path() {
    std::uint32_t start = peek().start;
    if (at_sym("/")) {
      next();
      ExprPtr root = make(ExprKind::root, start, start + 1);
      if (!starts_relative_path()) return root;
      ExprPtr path = make(ExprKind::path, start, 0);
      path->kids.push_back(std::move(root));
      parse_relative(*path);
      path->end = last_end();
      return path;
    }
    if (at_sym("//")) {
      next();
      ExprPtr path = make(ExprKind::path, start, 0);
      path->kids.push_back(make(ExprKind::root, start, start + 1));
      path->kids.push_back(descendant_or_self_step(start));
      if (!starts_relative_path()) fail_here("expected a step after \"//\"");
      parse_relative(*path);
      path->end = last_end();
      return path;
    }
    ExprPtr path = make(ExprKind::path, start, 0);
    parse_relative(*path);
    if (path->kids.size() == 1) return std::move(path->kids[0]);
    path->end = last_end();
    return path;
  }

  void parse_relative(Expr& path) {
    path.kids.push_back(parse_step_expr());
    while (at_sym("/") || at_sym("//")) {
      const Token& t = next();
      if (t.text == "//") path.kids.push_back(descendant_or_self_step(t.start));
      path.kids.push_back(parse_step_expr());
    }
  }

  bool is_kind_test_name(std::string_view n) const {
    return n == "node" || n == "text" || n == "comment" || n == "processing-instruction" ||
           n == "element" || n == "attribute" || n == "document-node" || n == "schema-element" ||
           n == "schema-attribute" || n == "namespace-node";
  }

  ExprPtr parse_step_expr() {
    const Token& t = peek();
    bool axis_step = false;
    if (t.type == Tok::star || t.type == Tok::star_local || t.type == Tok::prefix_star) {
      axis_step = true;
    } else if (t.type == Tok::symbol && (t.text == "@" || t.text == "..")) {
      axis_step = true;
    } else if (t.type == Tok::name) {
      if (at_sym("::", 1)) {
        axis_step = true;
      } else if (at_sym("(", 1)) {
        axis_step = t.prefix.empty() && is_kind_test_name(t.local);
      } else if (at_sym("#", 1)) {
        fail_here("named function references are not supported");
      } else {
        axis_step =
            !(t.prefix.empty() && at_sym("{", 1) && (t.local == "map" || t.local == "array"));
      }
    }
    return axis_step ? parse_axis_step() : parse_postfix();
  }

  ExprPtr parse_axis_step() {
    std::uint32_t start = peek().start;
    ExprPtr s = make(ExprKind::step, start, 0);
    if (at_sym("..")) {
      next();
      s->axis = Axis::parent;
      s->test.kind = KindTest::any;
    } else {
      Axis axis = Axis::child;
      bool explicit_axis = false;
      if (at_sym("@")) {
        next();
        axis = Axis::attribute;
      } else if (peek().type == Tok::name && at_sym("::", 1)) {
        const Token& an = peek();
        bool found = false;
        if (an.prefix.empty()) {
          for (const AxisName& a : kAxes) {
            if (a.name == an.local) {
              axis = a.axis;
              found = true;
            }
          }
          if (an.local == "namespace") fail_here("the namespace axis is not supported");
        }
        if (!found) fail_here("unknown axis " + describe(an));
        next();
        next();
        explicit_axis = true;
      }
      (void)explicit_axis;
      s->axis = axis;
      s->test = parse_node_test(axis == Axis::attribute);
    }
    parse_predicates(*s);
    s->end = last_end();
    return s;
  }

  NodeTest parse_node_test(bool attribute_axis) {
    const Token& t = peek();
    NodeTest test;
    KindTest principal = attribute_axis ? KindTest::attribute : KindTest::element;
    if (t.type == Tok::star) {
      next();
      test.kind = principal;
      return test;
    }
    if (t.type == Tok::prefix_star) {
      next();
      test.kind = principal;
      test.match = NameMatch::uri;
      test.name = name_ref(resolve_prefix(t.prefix, t.start, t.end), "");
      return test;
    }
    if (t.type == Tok::star_local) {
      next();
      test.kind = principal;
      test.match = NameMatch::local;
      test.name = name_ref("", t.local);
      return test;
    }
    if (t.type != Tok::name) fail_here("expected a node test but found " + describe(t));
    if (at_sym("(", 1) && t.prefix.empty() && is_kind_test_name(t.local)) return parse_kind_test();
    next();
    test.kind = principal;
    test.match = NameMatch::exact;
    std::string uri;
    if (!t.prefix.empty()) {
      uri = resolve_prefix(t.prefix, t.start, t.end);
    } else if (!attribute_axis) {
      uri = context_.default_element_namespace();
    }
    test.name = name_ref(uri, t.local);
    return test;
  }

  // An element or attribute name or "*" inside element(...) / attribute(...).
  void parse_kind_name(NameMatch& match, std::uint32_t& name, bool attribute) {
    const Token& t = peek();
    if (t.type == Tok::star) {
      next();
      match = NameMatch::any;
      return;
    }
    if (t.type != Tok::name) fail_here("expected a name but found " + describe(t));
    next();
    std::string uri;
    if (!t.prefix.empty()) {
      uri = resolve_prefix(t.prefix, t.start, t.end);
    } else if (!attribute) {
      uri = context_.default_element_namespace();
    }
    match = NameMatch::exact;
    name = name_ref(uri, t.local);
  }

  void parse_kind_type_name() {
    // element(name, type): only the types an untyped tree has match anything.
    const Token& t = peek();
    if (t.type != Tok::name) fail_here("expected a type name");
    next();
    std::string uri = t.prefix.empty() ? std::string() : resolve_prefix(t.prefix, t.start, t.end);
    if (uri != kXsNamespace || (t.local != "untyped" && t.local != "anyType" &&
                                t.local != "untypedAtomic" && t.local != "anySimpleType")) {
      fail("XPST0008", "the type " + std::string(t.text) + " is not known", t.start, t.end);
    }
    if (at_sym("?")) next();
  }

  NodeTest parse_kind_test() {
    const Token& t = next();
    std::string_view n = t.local;
    expect_sym("(");
    NodeTest test;
    if (n == "node") {
      test.kind = KindTest::any;
    } else if (n == "text") {
      test.kind = KindTest::text;
    } else if (n == "comment") {
      test.kind = KindTest::comment;
    } else if (n == "namespace-node") {
      fail("XPST0003", "namespace-node() is not supported", t.start, t.end);
    } else if (n == "processing-instruction") {
      test.kind = KindTest::processing_instruction;
      const Token& a = peek();
      if (a.type == Tok::name && a.prefix.empty()) {
        next();
        test.has_pi_target = true;
        test.pi_target = std::string(a.local);
      } else if (a.type == Tok::string) {
        next();
        std::string target = a.value;
        auto b = target.find_first_not_of(" \t\r\n");
        auto e = target.find_last_not_of(" \t\r\n");
        target = b == std::string::npos ? std::string() : target.substr(b, e - b + 1);
        if (Lexer(target).run().size() != 2 || target.find(':') != std::string::npos ||
            target.empty()) {
          fail("XPTY0004", "the target of processing-instruction() is not an NCName", a.start,
               a.end);
        }
        test.has_pi_target = true;
        test.pi_target = target;
      }
    } else if (n == "element" || n == "attribute") {
      bool attr = n == "attribute";
      test.kind = attr ? KindTest::attribute : KindTest::element;
      if (!at_sym(")")) {
        parse_kind_name(test.match, test.name, attr);
        if (at_sym(",")) {
          next();
          parse_kind_type_name();
        }
      }
    } else if (n == "schema-element" || n == "schema-attribute") {
      const Token& a = peek();
      if (a.type != Tok::name) fail_here("expected a name");
      next();
      if (!a.prefix.empty()) resolve_prefix(a.prefix, a.start, a.end);
      fail("XPST0008", "there is no schema declaration for " + std::string(a.text), a.start, a.end);
    } else if (n == "document-node") {
      test.kind = KindTest::document;
      if (!at_sym(")")) {
        const Token& a = peek();
        if (is_word(a, "element") && at_sym("(", 1)) {
          next();
          next();
          test.document_element = true;
          if (!at_sym(")")) {
            parse_kind_name(test.element_match, test.element_name, false);
            if (at_sym(",")) {
              next();
              parse_kind_type_name();
            }
          }
          expect_sym(")");
        } else if (is_word(a, "schema-element") && at_sym("(", 1)) {
          next();
          next();
          const Token& b = peek();
          if (b.type != Tok::name) fail_here("expected a name");
          next();
          if (!b.prefix.empty()) resolve_prefix(b.prefix, b.start, b.end);
          fail("XPST0008", "there is no schema declaration for " + std::string(b.text), b.start,
               b.end);
        } else {
          fail_here("expected element(...) or schema-element(...) in document-node()");
        }
      }
    }
    expect_sym(")");
    return test;
  }

  void parse_predicates(Expr& e) {
    while (at_sym("[")) {
      next();
      ExprPtr p = parse_expr();
      expect_sym("]");
      e.kids.push_back(std::move(p));
    }
  }

  ExprPtr parse_postfix() {
    std::uint32_t start = peek().start;
    ExprPtr e = parse_primary();
    for (;;) {
      if (at_sym("[")) {
        ExprPtr f = make(ExprKind::filter, start, 0);
        f->kids.push_back(std::move(e));
        parse_predicates(*f);
        f->end = last_end();
        e = std::move(f);
      } else if (at_sym("(")) {
        ExprPtr call = make(ExprKind::dynamic_call, start, 0);
        call->kids.push_back(std::move(e));
        parse_arguments(*call);
        call->end = last_end();
        e = std::move(call);
      } else if (at_sym("?")) {
        fail_here("the lookup operator ? is not supported");
      } else {
        return e;
      }
    }
  }

  void parse_arguments(Expr& call) {
    expect_sym("(");
    if (at_sym(")")) {
      next();
      return;
    }
    for (;;) {
      if (at_sym("?") && (at_sym(",", 1) || at_sym(")", 1))) {
        fail_here("partial function application is not supported");
      }
      call.kids.push_back(parse_expr_single());
      if (at_sym(")")) {
        next();
        return;
      }
      expect_sym(",");
    }
  }

  ExprPtr parse_primary() {
    const Token& t = peek();
    switch (t.type) {
      case Tok::string: {
        next();
        ExprPtr e = make(ExprKind::literal, t.start, t.end);
        program_.strings.push_back(t.value);
        e->value = ItemAccess::text(ItemType::string, program_.strings.back());
        return e;
      }
      case Tok::integer: {
        next();
        ExprPtr e = make(ExprKind::literal, t.start, t.end);
        e->value = make_integer(*parse_integer(t.text));
        return e;
      }
      case Tok::decimal: {
        next();
        ExprPtr e = make(ExprKind::literal, t.start, t.end);
        e->value = make_decimal(*parse_decimal(t.text));
        return e;
      }
      case Tok::dbl: {
        next();
        ExprPtr e = make(ExprKind::literal, t.start, t.end);
        e->value = ItemAccess::dbl(*parse_double(t.text));
        return e;
      }
      case Tok::symbol:
        if (t.text == "(") {
          next();
          if (at_sym(")")) {
            next();
            return make(ExprKind::empty, t.start, last_end());
          }
          ExprPtr e = parse_expr();
          expect_sym(")");
          return e;
        }
        if (t.text == ".") {
          next();
          return make(ExprKind::context_item, t.start, t.end);
        }
        if (t.text == "$") return parse_variable();
        break;
      case Tok::name:
        if (at_sym("(", 1)) {
          if (t.prefix.empty() && t.local == "function") return parse_inline_function();
          return parse_function_call();
        }
        if (at_sym("{", 1) && t.prefix.empty() && (t.local == "map" || t.local == "array")) {
          fail_here("maps and arrays are not supported");
        }
        break;
      default:
        break;
    }
    if (at_sym("[")) fail_here("arrays are not supported");
    fail_here("unexpected " + describe(t));
  }

  ExprPtr parse_variable() {
    std::uint32_t start = next().start;
    const Token& nt = peek();
    if (nt.type != Tok::name) fail_here("expected a variable name after \"$\"");
    next();
    std::string uri =
        nt.prefix.empty() ? std::string() : resolve_prefix(nt.prefix, nt.start, nt.end);
    std::uint32_t slot = 0;
    if (!lookup_variable(frames_.size() - 1, uri, nt.local, slot)) {
      fail("XPST0008", "the variable $" + std::string(nt.text) + " is not declared", start, nt.end);
    }
    ExprPtr e = make(ExprKind::variable, start, nt.end);
    e->slot = slot;
    return e;
  }

  // Finds a variable in frame f or, capturing it, in an enclosing frame.
  bool lookup_variable(std::size_t f, const std::string& uri, std::string_view local,
                       std::uint32_t& slot) {
    Frame& frame = frames_[f];
    for (auto it = frame.vars.rbegin(); it != frame.vars.rend(); ++it) {
      if (it->uri == uri && it->local == local) {
        slot = it->slot;
        return true;
      }
    }
    for (const VarEntry& v : frame.captured) {
      if (v.uri == uri && v.local == local) {
        slot = v.slot;
        return true;
      }
    }
    if (f == 0) return false;
    std::uint32_t outer = 0;
    if (!lookup_variable(f - 1, uri, local, outer)) return false;
    Frame& here = frames_[f];  // the recursive call may not move frames, but be safe
    slot = here.next_slot++;
    here.function->captures.push_back({outer, slot});
    here.captured.push_back(VarEntry{uri, std::string(local), slot});
    return true;
  }

  ExprPtr parse_inline_function() {
    std::uint32_t start = next().start;
    expect_sym("(");
    ExprPtr fn = make(ExprKind::inline_function, start, 0);
    frames_.emplace_back();
    frames_.back().function = fn.get();
    std::vector<VarEntry> params;
    if (!at_sym(")")) {
      for (;;) {
        expect_sym("$");
        const Token& nt = peek();
        if (nt.type != Tok::name) fail_here("expected a parameter name");
        next();
        std::string uri =
            nt.prefix.empty() ? std::string() : resolve_prefix(nt.prefix, nt.start, nt.end);
        for (const VarEntry& p : params) {
          if (p.uri == uri && p.local == nt.local) {
            fail("XPST0039", "the parameter $" + std::string(nt.text) + " is declared twice",
                 nt.start, nt.end);
          }
        }
        Param param;
        param.slot = frames_.back().next_slot++;
        if (at_word("as")) {
          next();
          param.typed = true;
          param.type = parse_sequence_type();
        }
        params.push_back({uri, std::string(nt.local), param.slot});
        fn->params.push_back(param);
        if (at_sym(")")) break;
        expect_sym(",");
      }
    }
    expect_sym(")");
    if (at_word("as")) {
      next();
      fn->typed_result = true;
      fn->type = parse_sequence_type();
    }
    for (const VarEntry& p : params) frames_.back().vars.push_back(p);
    expect_sym("{");
    if (at_sym("}")) {
      fn->kids.push_back(make(ExprKind::empty, peek().start, peek().end));
    } else {
      fn->kids.push_back(parse_expr());
    }
    expect_sym("}");
    fn->frame_size = frames_.back().next_slot;
    frames_.pop_back();
    fn->end = last_end();
    return fn;
  }

  ExprPtr parse_function_call() {
    const Token& t = next();
    if (t.prefix.empty() && is_reserved_function_name(t.local)) {
      fail("XPST0003", "\"" + std::string(t.local) + "\" cannot be called as a function", t.start,
           t.end);
    }
    ExprPtr call = make(ExprKind::call, t.start, 0);
    parse_arguments(*call);
    call->end = last_end();
    std::string uri =
        t.prefix.empty() ? std::string(kFnNamespace) : resolve_prefix(t.prefix, t.start, t.end);
    const FunctionDef* def = nullptr;
    Lookup found = Lookup::unknown;
    if (uri == kFnNamespace || uri == kXsNamespace) {
      found = find_function(uri == kXsNamespace, t.local, call->kids.size(), def);
    }
    if (found == Lookup::wrong_arity) {
      fail("XPST0017",
           "the function " + std::string(t.text) + " does not take " +
               std::to_string(call->kids.size()) + " arguments",
           t.start, call->end);
    }
    if (found == Lookup::unknown) {
      fail("XPST0017", "unknown or unsupported function " + std::string(t.text), t.start, t.end);
    }
    call->function = def;
    if (def->id == Fn::constructor) {
      call->atomic = def->type;
      call->allow_empty = true;
    }
    prepare_pattern(*call);
    prepare_words(*call);
    return call;
  }

  // Code-list checks search a literal of space-separated codes for " code ": a word set answers
  // that for every code without spaces. The first and last pieces are not words (nothing
  // precedes or follows them), so " X " matches exactly the inner pieces.
  void prepare_words(Expr& call) {
    if (call.function->id != Fn::contains || call.kids[0]->kind != ExprKind::literal ||
        call.kids[0]->value.type() != ItemType::string) {
      return;
    }
    std::string_view list = ItemAccess::str(call.kids[0]->value);
    if (list.size() < 2 || list.front() != ' ' || list.back() != ' ') return;
    auto words = std::make_shared<std::unordered_set<std::string_view>>();
    std::size_t at = 1;
    while (at < list.size()) {
      std::size_t sp = list.find(' ', at);
      if (sp == std::string_view::npos) break;
      words->insert(list.substr(at, sp - at));
      at = sp + 1;
    }
    call.words = std::move(words);
  }

  // A literal pattern is translated and compiled once, with the query.
  void prepare_pattern(Expr& call) {
    Fn id = call.function->id;
    if (id != Fn::matches && id != Fn::replace && id != Fn::tokenize) return;
    if (call.kids.size() < 2 || call.kids[1]->kind != ExprKind::literal ||
        call.kids[1]->value.type() != ItemType::string) {
      return;
    }
    auto re = Regex::compile(ItemAccess::str(call.kids[1]->value));
    if (!re)
      fail("FORX0002", "invalid regular expression: " + re.error(), call.kids[1]->start,
           call.kids[1]->end);
    call.regex = std::move(re).value();
  }

  // --- types ---

  // An atomic type name, or an error: XPST0051 for unknown and unsupported types.
  AtomicType atomic_type(const Token& t) {
    std::string uri = t.prefix.empty() ? context_.default_element_namespace()
                                       : resolve_prefix(t.prefix, t.start, t.end);
    if (uri == kXsNamespace) {
      for (const TypeName& n : kAtomicTypes) {
        if (n.local == t.local) return n.type;
      }
      fail("XPST0051", "the type " + std::string(t.text) + " is unknown or not supported", t.start,
           t.end);
    }
    fail("XPST0051", "the type " + std::string(t.text) + " is not an atomic type", t.start, t.end);
  }

  void parse_single_type(Expr& e) {
    const Token& t = peek();
    if (t.type != Tok::name) fail_here("expected a type name but found " + describe(t));
    next();
    e.atomic = atomic_type(t);
    if (e.atomic == AtomicType::any_atomic || e.atomic == AtomicType::notation) {
      fail("XPST0080", "cannot cast to the abstract type " + std::string(t.text), t.start, t.end);
    }
    if (at_sym("?")) {
      next();
      e.allow_empty = true;
    }
  }

  SequenceType parse_sequence_type() {
    SequenceType st;
    const Token& t = peek();
    if (t.type != Tok::name) fail_here("expected a sequence type but found " + describe(t));
    if (is_word(t, "empty-sequence") && at_sym("(", 1)) {
      next();
      next();
      expect_sym(")");
      st.kind = SequenceType::Kind::empty;
      return st;
    }
    if (is_word(t, "item") && at_sym("(", 1)) {
      next();
      next();
      expect_sym(")");
      st.kind = SequenceType::Kind::item;
    } else if (is_word(t, "function") && at_sym("(", 1)) {
      next();
      next();
      if (peek().type == Tok::star) {
        next();
        expect_sym(")");
      } else {
        fail_here("typed function tests are not supported");
      }
      st.kind = SequenceType::Kind::function;
    } else if (t.prefix.empty() && at_sym("(", 1) && is_kind_test_name(t.local)) {
      st.kind = SequenceType::Kind::node;
      st.node = parse_kind_test();
    } else if (at_sym("(", 1)) {
      fail_here("unsupported item type " + describe(t));
    } else {
      next();
      st.kind = SequenceType::Kind::atomic;
      st.atomic = atomic_type(t);
    }
    if (at_sym("?") || at_sym("+") || peek().type == Tok::star || at_sym("*")) {
      st.occurrence = peek().text[0];
      next();
    }
    return st;
  }

  std::string_view text_;
  const StaticContext& context_;
  Program& program_;
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  std::uint32_t depth_ = 0;
  std::uintptr_t stack_floor_ = 0;
  std::vector<Frame> frames_;
};

// --- static analysis ---

bool is_integer_literal(const Expr& e) {
  return e.kind == ExprKind::literal && e.value.type() == ItemType::integer;
}

// Expressions whose value can never be a number (so a predicate of them is never positional).
bool never_numeric(const Expr& e) {
  switch (e.kind) {
    case ExprKind::or_:
    case ExprKind::and_:
    case ExprKind::general_cmp:
    case ExprKind::value_cmp:
    case ExprKind::instance_of:
    case ExprKind::castable_as:
    case ExprKind::union_:
    case ExprKind::step:
    case ExprKind::root:
    case ExprKind::name_lookup:
      return true;
    case ExprKind::path:
      return e.kids.back()->kind == ExprKind::step;
    case ExprKind::literal:
      return e.value.type() == ItemType::string || e.value.type() == ItemType::boolean;
    case ExprKind::call:
      switch (e.function->id) {
        case Fn::not_:
        case Fn::boolean:
        case Fn::exists:
        case Fn::empty:
        case Fn::true_:
        case Fn::false_:
        case Fn::contains:
        case Fn::starts_with:
        case Fn::ends_with:
        case Fn::matches:
        case Fn::string:
        case Fn::normalize_space:
        case Fn::upper_case:
        case Fn::concat:
        case Fn::substring:
        case Fn::substring_after:
        case Fn::substring_before:
        case Fn::translate:
        case Fn::name:
        case Fn::local_name:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

// Marks what depends on the focus, bottom-up. Returns whether e reads the outer focus.
bool analyse(Expr& e) {
  bool uses = false;
  switch (e.kind) {
    case ExprKind::context_item:
    case ExprKind::root:
    case ExprKind::step:
      uses = true;
      for (auto& k : e.kids) analyse(*k);  // predicates have their own focus
      for (auto& k : e.kids) {
        k->positional_int = is_integer_literal(*k);
        k->never_numeric = never_numeric(*k);
      }
      break;
    case ExprKind::path:
      uses = analyse(*e.kids[0]);
      for (std::size_t i = 1; i < e.kids.size(); ++i) analyse(*e.kids[i]);
      break;
    case ExprKind::filter:
      uses = analyse(*e.kids[0]);
      for (std::size_t i = 1; i < e.kids.size(); ++i) {
        analyse(*e.kids[i]);
        e.kids[i]->positional_int = is_integer_literal(*e.kids[i]);
        e.kids[i]->never_numeric = never_numeric(*e.kids[i]);
      }
      break;
    case ExprKind::inline_function:
      analyse(*e.kids[0]);
      uses = false;
      break;
    case ExprKind::call:
      for (auto& k : e.kids) uses |= analyse(*k);
      if (e.kids.empty() && e.function->focus_without_args) uses = true;
      if (e.function->id == Fn::position || e.function->id == Fn::last) uses = true;
      break;
    default:
      for (auto& k : e.kids) uses |= analyse(*k);
      break;
  }
  e.uses_focus = uses;
  return uses;
}

// Whether e calls fn (position or last) for the focus it is evaluated with.
bool calls_at_focus(const Expr& e, Fn fn) {
  if (e.kind == ExprKind::call && e.function->id == fn) return true;
  switch (e.kind) {
    case ExprKind::step:
    case ExprKind::inline_function:
      return false;  // own focus inside
    case ExprKind::path:
      return calls_at_focus(*e.kids[0], fn);
    case ExprKind::filter:
      return calls_at_focus(*e.kids[0], fn);
    default:
      for (const auto& k : e.kids) {
        if (calls_at_focus(*k, fn)) return true;
      }
      return false;
  }
}

void mark_last(Expr& e) {
  if (e.kind == ExprKind::step || e.kind == ExprKind::filter) {
    std::size_t first = e.kind == ExprKind::filter ? 1 : 0;
    for (std::size_t i = first; i < e.kids.size(); ++i) {
      e.kids[i]->uses_last = calls_at_focus(*e.kids[i], Fn::last);
      e.kids[i]->uses_position = calls_at_focus(*e.kids[i], Fn::position);
    }
  }
  for (auto& k : e.kids) mark_last(*k);
}

std::uint32_t depth_of(const Expr& root) {
  // Iterative: the tree may be deep before it is refused.
  std::uint32_t best = 0;
  std::vector<std::pair<const Expr*, std::uint32_t>> todo{{&root, 1}};
  while (!todo.empty()) {
    auto [e, d] = todo.back();
    todo.pop_back();
    best = std::max(best, d);
    for (const auto& k : e->kids) todo.emplace_back(k.get(), d + 1);
  }
  return best;
}

// //name and //@name from the root, with predicates that cannot select by position: a lookup
// in the document's name index.
bool from_all_nodes(const Expr& e) {
  if (e.kind != ExprKind::path || e.kids.size() < 3 || e.kids[0]->kind != ExprKind::root)
    return false;
  const Expr& dos = *e.kids[1];
  return dos.kind == ExprKind::step && dos.axis == Axis::descendant_or_self &&
         dos.test.kind == KindTest::any && dos.kids.empty();
}

void rewrite_name_lookups(Expr& e);

// The rule runner asks for //(A | B) and //(A/B): a path or union in parentheses after "//".
// Paths compose associatively and a step distributes over a union of node sequences, so these
// are //A/B and //A | //B, which the name index can answer.
void flatten_descendant_paths(Expr& e) {
  while (from_all_nodes(e) && e.kids[2]->kind == ExprKind::path &&
         e.kids[2]->kids[0]->kind == ExprKind::step && e.kids[2]->kids[0]->axis == Axis::child) {
    std::unique_ptr<Expr> inner = std::move(e.kids[2]);
    std::vector<std::unique_ptr<Expr>> kids;
    kids.push_back(std::move(e.kids[0]));
    kids.push_back(std::move(e.kids[1]));
    for (auto& k : inner->kids) kids.push_back(std::move(k));
    for (std::size_t i = 3; i < e.kids.size(); ++i) kids.push_back(std::move(e.kids[i]));
    e.kids = std::move(kids);
  }
  if (!from_all_nodes(e) || e.kids[2]->kind != ExprKind::union_) return;
  auto alternatives = std::move(e.kids[2]->kids);
  auto u = std::make_unique<Expr>();
  u->kind = ExprKind::union_;
  u->start = e.start;
  u->end = e.kids[2]->end;
  u->uses_focus = true;
  for (auto& alt : alternatives) {
    auto path = std::make_unique<Expr>();
    path->kind = ExprKind::path;
    path->start = e.start;
    path->end = alt->end;
    path->uses_focus = true;
    auto root = std::make_unique<Expr>();
    root->kind = ExprKind::root;
    root->start = e.kids[0]->start;
    root->end = e.kids[0]->end;
    root->uses_focus = true;
    auto dos = std::make_unique<Expr>();
    dos->kind = ExprKind::step;
    dos->axis = Axis::descendant_or_self;
    dos->test.kind = KindTest::any;
    dos->start = e.kids[1]->start;
    dos->end = e.kids[1]->end;
    dos->uses_focus = true;
    path->kids.push_back(std::move(root));
    path->kids.push_back(std::move(dos));
    path->kids.push_back(std::move(alt));
    rewrite_name_lookups(*path);
    u->kids.push_back(std::move(path));
  }
  // The steps after the union apply to the union's nodes: (//A | //B)/rest.
  if (e.kids.size() == 3) {
    e = std::move(*u);
    return;
  }
  std::vector<std::unique_ptr<Expr>> kids;
  kids.push_back(std::move(u));
  for (std::size_t i = 3; i < e.kids.size(); ++i) kids.push_back(std::move(e.kids[i]));
  e.kids = std::move(kids);
}

void rewrite_name_lookups(Expr& e) {
  for (auto& k : e.kids) rewrite_name_lookups(*k);
  flatten_descendant_paths(e);
  if (e.kind != ExprKind::path || e.kids.size() < 3) return;
  if (e.kids[0]->kind != ExprKind::root) return;
  Expr& dos = *e.kids[1];
  Expr& step = *e.kids[2];
  if (dos.kind != ExprKind::step || dos.axis != Axis::descendant_or_self ||
      dos.test.kind != KindTest::any || !dos.kids.empty()) {
    return;
  }
  bool element = step.axis == Axis::child && step.test.kind == KindTest::element;
  bool attribute = step.axis == Axis::attribute && step.test.kind == KindTest::attribute;
  if (step.kind != ExprKind::step || !(element || attribute)) return;
  // Predicates that can be positional count per parent, not per document: keep the steps.
  for (const auto& p : step.kids) {
    if (!p->never_numeric || p->uses_last || p->uses_position) return;
  }
  if (step.test.match != NameMatch::exact) {
    // //* and //p:* : one scan of the document instead of a child step from every node.
    if (!element) return;
    std::unique_ptr<Expr> root = std::move(e.kids[0]);
    std::unique_ptr<Expr> scan = std::move(e.kids[2]);
    scan->axis = Axis::descendant;
    std::vector<std::unique_ptr<Expr>> kids;
    kids.push_back(std::move(root));
    kids.push_back(std::move(scan));
    for (std::size_t i = 3; i < e.kids.size(); ++i) kids.push_back(std::move(e.kids[i]));
    e.kids = std::move(kids);
    return;
  }
  auto lookup = std::make_unique<Expr>();
  lookup->kind = ExprKind::name_lookup;
  lookup->start = e.kids[0]->start;
  lookup->end = step.end;
  lookup->test = step.test;
  lookup->uses_focus = true;
  lookup->kids = std::move(step.kids);
  std::vector<std::unique_ptr<Expr>> rest;
  rest.push_back(std::move(lookup));
  for (std::size_t i = 3; i < e.kids.size(); ++i) rest.push_back(std::move(e.kids[i]));
  e.kids = std::move(rest);
  if (e.kids.size() == 1) {
    std::unique_ptr<Expr> only = std::move(e.kids[0]);
    e = std::move(*only);
  }
}

}  // namespace

base::Result<std::shared_ptr<const Program>, Error> compile_program(std::string_view text,
                                                                    const StaticContext& context) {
  static std::atomic<std::uint64_t> next_serial{1};
  auto program = std::make_shared<Program>();
  program->serial = next_serial.fetch_add(1, std::memory_order_relaxed);
  program->text = std::string(text);
  program->names = context.names();
  try {
    if (text.size() > 0xFFFFFFF0u)
      throw StaticError{"XPST0003", "the expression is too long", 0, 0};
    Parser parser(program->text, context, *program);
    program->root = parser.run();
    if (depth_of(*program->root) > kMaxNesting * 2) {
      throw StaticError{"XPST0003", "the expression is nested too deeply", 0,
                        static_cast<std::uint32_t>(text.size())};
    }
    program->uses_focus = analyse(*program->root);
    mark_last(*program->root);
    rewrite_name_lookups(*program->root);
  } catch (const std::bad_alloc&) {
    Error err;
    err.code = "FOER0000";
    err.message = "out of memory";
    err.is_static = true;
    return base::Err(std::move(err));
  } catch (const StaticError& e) {
    Error err;
    err.code = e.code;
    err.message = e.message;
    err.start = char_offset(text, e.start);
    err.end = char_offset(text, e.end);
    err.is_static = true;
    return base::Err(std::move(err));
  }
  try {
    NameTable& names = *program->names;
    for (const NameRef& r : program->name_refs) {
      StringId uri = names.intern(r.uri);
      StringId local = names.intern(r.local);
      program->uri_ids.push_back(uri);
      program->local_ids.push_back(local);
      program->name_ids.push_back(names.intern_name(uri, local));
    }
  } catch (const std::bad_alloc&) {
    Error err;
    err.code = "FOER0000";
    err.message = "out of memory";
    err.is_static = true;
    return base::Err(std::move(err));
  }
  return std::shared_ptr<const Program>(std::move(program));
}

}  // namespace xpath::detail
