// The parser: tokens to an expression tree, by the XPath 3.1 grammar (recursive descent, one
// function per grammar level), resolving names as it goes.
#include "parser.hpp"

#include <algorithm>

#include "analysis.hpp"
#include "base/white_space.hpp"
#include "compiler.hpp"
#include "lexer.hpp"
#include "stack.hpp"

namespace xpath::detail::syntax {

namespace {

// Names that may not be called as functions without a prefix. Some get this far because their own
// syntax is accepted elsewhere only: in "1 + if (a) then b else c" the "if" stands where an
// operand is expected, reaches parse_function_call() and is refused there.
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
// The namespace axis is left out on purpose of the lookup: parse_axis_step() reports it with its
// own message.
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

using ExprPtr = std::unique_ptr<Expr>;

// Parts of the grammar that do not recurse themselves stay out of the frames of the recursive
// descent, whose depth the stack budget (kMaxParseStack) bounds: inlined, their locals would
// make every level of nesting pay for them.
#define NOT_IN_DESCENT [[gnu::noinline]]

// Reads the token list from left to right with one cursor, pos_. Each level of the grammar first
// calls the next tighter one and returns its result unchanged unless its own operator follows, so
// a lone literal passes through all levels without gaining a node. Names are resolved during the
// same pass, which is why scopes must be opened and closed in step with the tokens. The token list
// does not change once run() has filled it, so a reference from peek() or next() stays good after
// the cursor moves on.
class Parser {
 public:
  Parser(std::string_view text, const StaticContext& context, Program& program)
      : text_(text), program_(program), resolver_(context, program) {}

  // Meant for one call per Parser: the cursor, the depth and the scopes start fresh with the
  // object and are not reset here.
  ExprPtr run() {
    std::uintptr_t here = frame_address();
    // The lowest stack address the descent may reach, for a stack that grows downward: the higher
    // of the thread's own limit and kMaxParseStack bytes below this frame. The comparison keeps
    // the subtraction from wrapping around when the address is small.
    stack_floor_ = std::max(stack_floor(), here > kMaxParseStack ? here - kMaxParseStack : 0);
    toks_ = lex(text_);
    ExprPtr e = parse_expr();
    // parse_expr() stops at the first token it cannot use, so input such as "1 2" is refused here
    // and not by a grammar level.
    if (peek().type != Tok::end) fail_here("unexpected " + describe(peek()));
    // Read after the parse, since the bindings met on the way take slots.
    program_.frame_size = resolver_.frame_size();
    return e;
  }

 private:
  // --- token access ---
  const Token& peek(std::size_t k = 0) const {
    // Looking past the end gives the last token again, so lookahead needs no bounds checks of its
    // own. This needs lex() to return at least one token, the end token.
    std::size_t i = std::min(pos_ + k, toks_.size() - 1);
    return toks_[i];
  }
  const Token& next() {
    const Token& t = toks_[pos_];
    // The cursor stays on the last token, so reading at the end repeats it and does not run out of
    // the list.
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }
  bool is_sym(const Token& t, std::string_view s) const {
    return t.type == Tok::symbol && t.text == s;
  }
  bool at_sym(std::string_view s, std::size_t k = 0) const { return is_sym(peek(k), s); }
  // Keywords are ordinary names to the lexer, and the place in the grammar decides their meaning.
  // A prefix rules a keyword out: p:or is a name, not an operator.
  bool is_word(const Token& t, std::string_view w) const {
    return t.type == Tok::name && t.prefix.empty() && t.local == w;
  }
  bool at_word(std::string_view w, std::size_t k = 0) const { return is_word(peek(k), w); }

  static std::string describe(const Token& t) {
    if (t.type == Tok::end) return "end of expression";
    return "\"" + std::string(t.text) + "\"";
  }

  // Leaves by an exception and so ends the whole parse; no caller tries another reading
  // afterwards. Being noreturn, it may stand at the end of a function that has to return a value.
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

  // Callers that do not know the end yet pass 0 and set it from last_end() when the last token of
  // the construct has been read.
  ExprPtr make(ExprKind k, std::uint32_t start, std::uint32_t end) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->start = start;
    e->end = end;
    return e;
  }
  // The end of the token read last, so the range of a node leaves out white space that follows it.
  std::uint32_t last_end() const { return pos_ > 0 ? toks_[pos_ - 1].end : 0; }

  // --- nesting ---
  struct DepthGuard {
    Parser& p;
    // parse_expr_single() holds one guard, and each way back into the grammar (parentheses,
    // predicates, arguments, branches, bodies) passes through that function, so this one check
    // covers all recursion. The count limits the nesting itself, while the address check covers
    // frames that are larger, or a stack that is shorter, than the count allows for.
    explicit DepthGuard(Parser& parser) : p(parser) {
      std::uintptr_t here = frame_address();
      if (++p.depth_ > kMaxNesting || here < p.stack_floor_) {
        p.fail_here("the expression is nested too deeply");
      }
    }
    ~DepthGuard() { --p.depth_; }
  };

  // --- expressions ---
  ExprPtr parse_expr() {
    std::uint32_t start = peek().start;
    ExprPtr first = parse_expr_single();
    // A single item gets no sequence node; with commas all items become kids of one node, so "1,
    // 2, 3" has three kids and no nesting.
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
    // These words are keywords only in front of "$", and "if" only in front of "(". Elsewhere they
    // are element names, so the path for/let still parses.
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
  NOT_IN_DESCENT ExprPtr parse_binding(ExprKind kind, std::string_view keyword) {
    std::uint32_t start = next().start;
    // Remembers where the scope stands, so that end_scope() can drop all variables bound from here
    // on at once.
    std::size_t scope_mark = resolver_.scope_mark();
    std::vector<ExprPtr> bindings;
    for (;;) {
      expect_sym("$");
      const Token& nt = peek();
      if (nt.type != Tok::name) fail_here("expected a variable name");
      next();
      if (kind != ExprKind::let_ && at_word("at"))
        fail_here("positional variables are not supported");
      // A variable without a prefix is in no namespace; the default element namespace does not
      // apply to it.
      std::string uri =
          nt.prefix.empty() ? std::string() : resolver_.namespace_uri(nt.prefix, nt.start, nt.end);
      if (kind == ExprKind::let_) {
        expect_sym(":=");
      } else {
        expect_word("in");
      }
      ExprPtr b = make(kind, start, 0);
      // The expression is parsed before its variable is bound, so in "let $x := $x + 1" the
      // right-hand $x is an outer one. The next binding of the list does see this variable.
      b->kids.push_back(parse_expr_single());
      b->slot = resolver_.bind(uri, nt.local);
      bindings.push_back(std::move(b));
      if (!at_sym(",")) break;
      next();
    }
    expect_word(keyword);
    ExprPtr body = parse_expr_single();
    // Must follow the body, which uses the variables, and come before any later token is resolved,
    // where they are out of scope again.
    resolver_.end_scope(scope_mark);
    // Builds the nesting from the inside out: for "for $a in A, $b in B return R", b first takes R
    // as its second kid, then a takes the whole of b. Each node ends with its own expression as
    // kid 0 and the body as kid 1, and all of them start at the keyword.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
      (*it)->kids.push_back(std::move(body));
      (*it)->end = last_end();
      body = std::move(*it);
    }
    return body;
  }

  // The kids are the condition, the then branch and the else branch, in that order. The condition
  // may contain commas because parentheses enclose it; a branch may not, so "if (a) then b else c,
  // d" is a sequence of the conditional and d.
  NOT_IN_DESCENT ExprPtr parse_if() {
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

  // Collects a whole chain in one node: "a or b or c" gives three kids. Since each operand comes
  // from parse_and(), "a or b and c" groups as a or (b and c).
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

  // Looks at the current token without consuming it, so it also serves to test for a second
  // comparison. Symbols give general comparisons and words give value comparisons; kind and op are
  // set only when the result is true.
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
    // Holds a CmpOp here but an ArithOp in arithmetic nodes, so the byte has a meaning only
    // together with kind.
    e->op = static_cast<std::uint8_t>(op);
    e->kids.push_back(std::move(left));
    e->kids.push_back(parse_concat());
    e->end = last_end();
    ExprKind k2;
    CmpOp o2;
    // Comparisons do not associate: in "a = b = c" the second "=" is caught here with a message
    // that says why, where run() would only call it unexpected.
    if (comparison_op(k2, o2) || at_sym("<<") || at_sym(">>") || at_word("is")) {
      fail_here("comparisons cannot be chained without parentheses");
    }
    return e;
  }

  // Has no node of its own. Like parse_intersect(), parse_treat(), parse_arrow() and
  // parse_simple_map(), it holds the place of an operator in the order of precedence, so that the
  // operator is named in the message when it turns up.
  ExprPtr parse_concat() {
    ExprPtr e = parse_range();
    if (at_sym("||")) fail_here("the string concatenation operator || is not supported");
    return e;
  }

  // Both operands are additive expressions, so "1 to 2 + 3" runs up to 5. There is one "to" at
  // most, as ranges do not chain.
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

  // To be called when both operands have been read, because last_end() is then the end of the
  // right one.
  ExprPtr binary(ExprKind k, ArithOp op, std::uint32_t start, ExprPtr l, ExprPtr r) {
    ExprPtr e = make(k, start, last_end());
    e->op = static_cast<std::uint8_t>(op);
    e->kids.push_back(std::move(l));
    e->kids.push_back(std::move(r));
    return e;
  }

  // Each round makes the result so far the left operand, which groups from the left: 5 - 2 - 1 is
  // (5 - 2) - 1 = 2, not 5 - (2 - 1) = 4. All nodes of the chain start at the first operand.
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
      // An operand has just been read, so a star here is a multiplication even if the lexer gave
      // it the type of a wildcard. In "* * 2" the first star is taken by parse_step_expr() as a
      // name test and the second one arrives here.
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

  // Collects all operands of a chain as kids of one node, as parse_or() does, whether they are
  // joined by "|" or by the word.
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
    // Both words must be there before either is consumed; an "instance" without "of" is left for
    // the callers. There is no loop, so a second "instance of" needs parentheses around the first.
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

  // Sits outside parse_cast(), so "a cast as T castable as U" asks about the result of the cast.
  // The mark "?" after the type is read by parse_single_type() into the same node.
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

  // Counts the signs and keeps just their parity: "--x" acts as "+x" and "---x" as "-x". The
  // operand is a complete path, so "-a/b" negates the result of a/b.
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
    if (operand->kind == ExprKind::literal && negations % 2 == 1 &&
        resolver_.fold_negation(*operand)) {
      operand->start = start;
      return operand;
    }
    // A plus disappears on numeric literals only. Something like +"a" keeps its unary_plus node,
    // so the operand is still seen as part of an arithmetic expression.
    if (operand->kind == ExprKind::literal && negations % 2 == 0 && is_numeric_literal(*operand)) {
      operand->start = start;
      return operand;
    }
    ExprPtr e = make(negations % 2 ? ExprKind::negate : ExprKind::unary_plus, start, last_end());
    e->kids.push_back(std::move(operand));
    return e;
  }

  // Asks for the type of the stored value, so it may be called on literal nodes only.
  static bool is_numeric_literal(const Expr& e) {
    ItemType t = e.value.type();
    return t == ItemType::integer || t == ItemType::decimal || t == ItemType::double_;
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

  // "//" is short for /descendant-or-self::node()/, so this step goes between the two around it.
  // Its range covers the two characters of the "//".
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
      // "/" alone is the root. A star or a name after it is read as a step and not as an operator,
      // so "/ * 2" fails at the 2, and a product with the root has to be written "(/) * 2".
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
      // A leading "//" starts at the root as well, so //a gives three kids: the root, the
      // descendant-or-self step and a. The root takes the first slash as its range.
      path->kids.push_back(make(ExprKind::root, start, start + 1));
      path->kids.push_back(descendant_or_self_step(start));
      if (!starts_relative_path()) fail_here("expected a step after \"//\"");
      parse_relative(*path);
      path->end = last_end();
      return path;
    }
    ExprPtr path = make(ExprKind::path, start, 0);
    parse_relative(*path);
    // Without a slash the wrapper is dropped, and a literal or a call comes out as itself.
    // parse_unary() depends on this: it looks at the kind of its operand to fold signs. The move
    // is needed because a unique_ptr inside the vector cannot be copied.
    if (path->kids.size() == 1) return std::move(path->kids[0]);
    path->end = last_end();
    return path;
  }

  // Appends to the kids already in path, so a root put there by the caller stays first. For a/b//c
  // it adds a, b, the descendant-or-self step and c.
  void parse_relative(Expr& path) {
    path.kids.push_back(parse_step_expr());
    while (at_sym("/") || at_sym("//")) {
      const Token& t = next();
      if (t.text == "//") path.kids.push_back(descendant_or_self_step(t.start));
      path.kids.push_back(parse_step_expr());
    }
  }

  // Includes tests that are not supported, so that parse_kind_test() reports them by name and they
  // are not taken for function calls.
  bool is_kind_test_name(std::string_view n) const {
    return n == "node" || n == "text" || n == "comment" || n == "processing-instruction" ||
           n == "element" || n == "attribute" || n == "document-node" || n == "schema-element" ||
           n == "schema-attribute" || n == "namespace-node";
  }

  // Decides between a step and a primary expression from the token and the one after it, without
  // consuming either. A name before "::" is an axis; before "(" it is a kind test such as text()
  // or else a call such as count(x); on its own it is a child element. "map {" and "array {" go to
  // parse_postfix() so that parse_primary() can report them.
  ExprPtr parse_step_expr() {
    const Token& t = peek();
    bool axis_step = false;
    if (t.type == Tok::star || t.type == Tok::star_local || t.type == Tok::prefix_star ||
        (t.type == Tok::symbol && (t.text == "@" || t.text == ".."))) {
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
      // A step without an axis looks at children. "@" and an explicit axis replace this, and "@"
      // is merely the short form of attribute::.
      Axis axis = Axis::child;
      bool explicit_axis = false;
      if (at_sym("@")) {
        next();
        axis = Axis::attribute;
      } else if (peek().type == Tok::name && at_sym("::", 1)) {
        const Token& an = peek();
        bool found = false;
        // A prefixed name cannot be an axis; the search is skipped and found stays false, which
        // leads to the error below.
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
      // The axis has to be known first, since it decides which kind of node a plain name or a star
      // stands for.
      s->test = parse_node_test(axis == Axis::attribute);
    }
    // Predicates become kids of the step itself. a[1] is therefore a step with a predicate, while
    // (a)[1] is a filter node around a step: positions count within each step in the first and
    // over the whole sequence in the second.
    parse_predicates(*s);
    s->end = last_end();
    return s;
  }

  NodeTest parse_node_test(bool attribute_axis) {
    const Token& t = peek();
    NodeTest test;
    // What "*" and plain names select: attributes on the attribute axis and elements on the
    // others, so child::* leaves out text and comments.
    KindTest principal = attribute_axis ? KindTest::attribute : KindTest::element;
    if (t.type == Tok::star) {
      next();
      test.kind = principal;
      return test;
    }
    if (t.type == Tok::prefix_star) {
      next();
      test.kind = principal;
      // Only the URI counts for p:*, so the local part handed over is empty; for *:a below it is
      // the other way round, and match tells which half to compare.
      test.match = NameMatch::uri;
      test.name = resolver_.name_ref(resolver_.namespace_uri(t.prefix, t.start, t.end), "");
      return test;
    }
    if (t.type == Tok::star_local) {
      next();
      test.kind = principal;
      test.match = NameMatch::local;
      test.name = resolver_.name_ref("", t.local);
      return test;
    }
    if (t.type != Tok::name) fail_here("expected a node test but found " + describe(t));
    // Reached for a kind test with or without an explicit axis. A prefix rules it out, so the "("
    // after p:text is not read as part of a test.
    if (at_sym("(", 1) && t.prefix.empty() && is_kind_test_name(t.local)) return parse_kind_test();
    next();
    test.kind = principal;
    test.match = NameMatch::exact;
    std::string uri;
    if (!t.prefix.empty()) {
      uri = resolver_.namespace_uri(t.prefix, t.start, t.end);
    } else if (!attribute_axis) {
      // Elements without a prefix take the default element namespace and attributes do not. With
      // the default set to u, the step a means {u}a, but @a stays in no namespace.
      uri = resolver_.default_element_namespace();
    }
    test.name = resolver_.name_ref(uri, t.local);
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
      uri = resolver_.namespace_uri(t.prefix, t.start, t.end);
    } else if (!attribute) {
      // The same rule as in parse_node_test(): the default namespace is for elements, so
      // element(a) and the step a name the same elements.
      uri = resolver_.default_element_namespace();
    }
    match = NameMatch::exact;
    name = resolver_.name_ref(uri, t.local);
  }

  void parse_kind_type_name() {
    // element(name, type): only the types an untyped tree has match anything.
    const Token& t = peek();
    if (t.type != Tok::name) fail_here("expected a type name");
    next();
    std::string uri =
        t.prefix.empty() ? std::string() : resolver_.namespace_uri(t.prefix, t.start, t.end);
    // Without a prefix uri is empty and the test fails, so the type has to be written with a
    // prefix bound to the XML Schema namespace.
    if (uri != kXsNamespace || (t.local != "untyped" && t.local != "anyType" &&
                                t.local != "untypedAtomic" && t.local != "anySimpleType")) {
      fail("XPST0008", "the type " + std::string(t.text) + " is not known", t.start, t.end);
    }
    if (at_sym("?")) next();
  }

  // The caller has checked that the current token is a kind test name followed by "(". Each branch
  // reads just what is inside the parentheses, and the closing one is taken at the end for all of
  // them. What a branch does not set keeps the defaults of NodeTest, as match does for element().
  NOT_IN_DESCENT NodeTest parse_kind_test() {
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
      // A name and a string are two spellings of the same target: processing-instruction(a) and
      // processing-instruction("a") both end up in pi_target, the string after its outer white
      // space is removed. With neither, has_pi_target stays unset.
      const Token& a = peek();
      if (a.type == Tok::name && a.prefix.empty()) {
        next();
        test.has_pi_target = true;
        test.pi_target = std::string(a.local);
      } else if (a.type == Tok::string) {
        next();
        const std::string target(base::trim_xml_space(a.value));
        if (lex(target).size() != 2 || target.find(':') != std::string::npos || target.empty()) {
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
      // The result is not used. The call comes first so that an error it raises about the prefix
      // takes precedence over the missing declaration.
      if (!a.prefix.empty()) resolver_.namespace_uri(a.prefix, a.start, a.end);
      fail("XPST0008", "there is no schema declaration for " + std::string(a.text), a.start, a.end);
    } else if (n == "document-node") {
      test.kind = KindTest::document;
      if (!at_sym(")")) {
        const Token& a = peek();
        if (is_word(a, "element") && at_sym("(", 1)) {
          next();
          next();
          // The element test goes into fields of its own, beside the document kind. Its ")" is
          // read inside this branch and the one of document-node at the end of the function, so
          // document-node(element(a)) needs both.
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
          if (!b.prefix.empty()) resolver_.namespace_uri(b.prefix, b.start, b.end);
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

  // Appends to the kids in source order, so a[x][y] applies x first. Each predicate is a full
  // expression, in which commas are allowed, because the brackets enclose it.
  void parse_predicates(Expr& e) {
    while (at_sym("[")) {
      next();
      ExprPtr p = parse_expr();
      expect_sym("]");
      e.kids.push_back(std::move(p));
    }
  }

  // Each round wraps the result so far, so $f(1)[2](3) becomes a call of a filter of a call. Kid 0
  // is the thing filtered or called, and predicates or arguments follow it. A run of brackets goes
  // into one filter node, as parse_predicates() reads all of them.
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

  // Commas separate arguments, so each one is a single expression: f(1, 2) has two and f((1, 2))
  // has one. The arguments are added after any kids the node has, which keeps the called function
  // first in a dynamic call.
  void parse_arguments(Expr& call) {
    expect_sym("(");
    if (at_sym(")")) {
      next();
      return;
    }
    for (;;) {
      // Tested before the argument is parsed, because a "?" cannot begin an expression and would
      // otherwise give a general message.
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

  // A string or numeric literal.
  NOT_IN_DESCENT ExprPtr parse_literal() {
    const Token& t = next();
    ExprPtr e = make(ExprKind::literal, t.start, t.end);
    // The type of the token has settled which form the text has, so the parsers' results are
    // unwrapped directly: a token typed as a number must fit the matching form in numeric.hpp.
    switch (t.type) {
      case Tok::string:
        e->value = resolver_.string_literal(t.value);
        break;
      case Tok::integer:
        e->value = resolver_.integer_literal(*parse_integer(t.text));
        break;
      case Tok::decimal:
        e->value = resolver_.decimal_literal(*parse_decimal(t.text));
        break;
      default:
        e->value = ItemAccess::dbl(*parse_double(t.text));
        break;
    }
    return e;
  }

  // Returns from inside the switch for what it can read; a token that leaves it by break cannot
  // begin an expression and meets the errors at the end, which do not return.
  ExprPtr parse_primary() {
    const Token& t = peek();
    switch (t.type) {
      case Tok::string:
      case Tok::integer:
      case Tok::decimal:
      case Tok::dbl:
        return parse_literal();
      case Tok::symbol:
        if (t.text == "(") {
          next();
          if (at_sym(")")) {
            next();
            return make(ExprKind::empty, t.start, last_end());
          }
          // Parentheses leave no node and do not widen the range, so (1) is the same literal as 1.
          // Empty ones do need a node, for the empty sequence.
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

  // Replaces the name by its slot, so the tree needs no names for variables. A variable must have
  // been bound before this point in the text, and the range of the error runs from the "$" to the
  // end of the name.
  NOT_IN_DESCENT ExprPtr parse_variable() {
    std::uint32_t start = next().start;
    const Token& nt = peek();
    if (nt.type != Tok::name) fail_here("expected a variable name after \"$\"");
    next();
    std::string uri =
        nt.prefix.empty() ? std::string() : resolver_.namespace_uri(nt.prefix, nt.start, nt.end);
    std::uint32_t slot = 0;
    if (!resolver_.lookup(uri, nt.local, slot)) {
      fail("XPST0008", "the variable $" + std::string(nt.text) + " is not declared", start, nt.end);
    }
    ExprPtr e = make(ExprKind::variable, start, nt.end);
    e->slot = slot;
    return e;
  }

  // Parses the signature, declares the parameters and then parses the body. begin_function() has
  // to come before the first new_slot(), and end_function() after the body, when it can return the
  // size of the frame with all slots in it.
  NOT_IN_DESCENT ExprPtr parse_inline_function() {
    std::uint32_t start = next().start;
    expect_sym("(");
    ExprPtr fn = make(ExprKind::inline_function, start, 0);
    resolver_.begin_function(*fn);
    struct ParamName {
      std::string uri;
      std::string_view local;
      std::uint32_t slot;
    };
    std::vector<ParamName> params;
    if (!at_sym(")")) {
      for (;;) {
        expect_sym("$");
        const Token& nt = peek();
        if (nt.type != Tok::name) fail_here("expected a parameter name");
        next();
        std::string uri = nt.prefix.empty() ? std::string()
                                            : resolver_.namespace_uri(nt.prefix, nt.start, nt.end);
        // Compares the resolved namespace and the local part, so two prefixes bound to the same
        // namespace do not hide a parameter that is declared twice.
        for (const ParamName& p : params) {
          if (p.uri == uri && p.local == nt.local) {
            fail("XPST0039", "the parameter $" + std::string(nt.text) + " is declared twice",
                 nt.start, nt.end);
          }
        }
        Param param;
        param.slot = resolver_.new_slot();
        if (at_word("as")) {
          next();
          param.typed = true;
          param.type = parse_sequence_type();
        }
        params.push_back({uri, nt.local, param.slot});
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
    // The parameters get their slots one by one but become visible together, after the whole
    // signature and right before the body that may use them.
    for (const ParamName& p : params) resolver_.declare(p.uri, p.local, p.slot);
    expect_sym("{");
    if (at_sym("}")) {
      // An empty body "{}" stands for the empty sequence, so the node has a body as its kid in
      // either case. The range is that of the closing brace, which has not been consumed yet.
      fn->kids.push_back(make(ExprKind::empty, peek().start, peek().end));
    } else {
      fn->kids.push_back(parse_expr());
    }
    expect_sym("}");
    fn->frame_size = resolver_.end_function();
    fn->end = last_end();
    return fn;
  }

  NOT_IN_DESCENT ExprPtr parse_function_call() {
    const Token& t = next();
    if (t.prefix.empty() && is_reserved_function_name(t.local)) {
      fail("XPST0003", "\"" + std::string(t.local) + "\" cannot be called as a function", t.start,
           t.end);
    }
    ExprPtr call = make(ExprKind::call, t.start, 0);
    parse_arguments(*call);
    call->end = last_end();
    // Comes last because the arguments must be in place before the function is looked up, and the
    // range of the call is complete by then. The token t is still valid and carries the name.
    resolver_.resolve_call(*call, t);
    return call;
  }

  // Shared by "cast as" and "castable as". The type may be followed by "?" to let an empty operand
  // through; "*" and "+" are not taken, as these expressions deal with one value at most.
  NOT_IN_DESCENT void parse_single_type(Expr& e) {
    const Token& t = peek();
    if (t.type != Tok::name) fail_here("expected a type name but found " + describe(t));
    next();
    e.atomic = resolver_.atomic_type(t);
    // Both are known types but have no values of their own to cast to, so they get a different
    // code from an unknown name.
    if (e.atomic == AtomicType::any_atomic || e.atomic == AtomicType::notation) {
      fail("XPST0080", "cannot cast to the abstract type " + std::string(t.text), t.start, t.end);
    }
    if (at_sym("?")) {
      next();
      e.allow_empty = true;
    }
  }

  // A name followed by "(" is one of the forms with parentheses; without one it is an atomic type
  // such as xs:integer. The "(" is looked at before the name is consumed, so the names item or
  // function alone are handed to atomic_type().
  NOT_IN_DESCENT SequenceType parse_sequence_type() {
    SequenceType st;
    const Token& t = peek();
    if (t.type != Tok::name) fail_here("expected a sequence type but found " + describe(t));
    if (is_word(t, "empty-sequence") && at_sym("(", 1)) {
      next();
      next();
      expect_sym(")");
      st.kind = SequenceType::Kind::empty;
      // Returns before the occurrence mark is read, because empty-sequence() does not take one.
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
      st.atomic = resolver_.atomic_type(t);
    }
    // Takes a mark whenever one follows, even if it could be an operator: "$x instance of
    // xs:integer + 1" reads the "+" as part of the type and then fails at the 1, so the first part
    // needs parentheses. The character itself is stored, and without a mark the default of
    // SequenceType stays.
    if (at_sym("?") || at_sym("+") || peek().type == Tok::star || at_sym("*")) {
      st.occurrence = peek().text[0];
      next();
    }
    return st;
  }

  std::string_view text_;
  Program& program_;
  Resolver resolver_;
  std::vector<Token> toks_;
  // Index of the next token to read; it stays within toks_.
  std::size_t pos_ = 0;
  std::uint32_t depth_ = 0;
  std::uintptr_t stack_floor_ = 0;
};

}  // namespace

// Builds a fresh Parser for each expression and throws StaticError when the text is refused. By
// then program may have been written to in part, since names are resolved along the way; its
// frame_size is set only on success.
std::unique_ptr<Expr> parse(std::string_view text, const StaticContext& context, Program& program) {
  return Parser(text, context, program).run();
}

}  // namespace xpath::detail::syntax
