// The compiler's driver: lexer (lexer.cpp), parser (parser.cpp) and static analysis
// (analysis.cpp) turn an expression text into a Program; a StaticError thrown by any of them
// becomes an Error value here.
#include "compiler.hpp"

#include <atomic>

#include "analysis.hpp"
#include "parser.hpp"
#include "program.hpp"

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

// Takes the tree apart with an explicit list instead of recursion. Each node's kids are moved to
// the list before the node is destroyed, so its own destructor finds none and a deeply nested
// expression cannot exhaust the call stack.
syntax::Expr::~Expr() {
  std::vector<std::unique_ptr<Expr>> todo = std::move(kids);
  while (!todo.empty()) {
    std::unique_ptr<Expr> e = std::move(todo.back());
    todo.pop_back();
    // Slots whose child has been moved elsewhere are null.
    if (!e) continue;
    for (auto& k : e->kids) todo.push_back(std::move(k));
    e->kids.clear();
  }
}

// Counts the bytes that are not UTF-8 continuation bytes. In "é+1" byte offset 3 gives 2, as é
// takes two bytes. An offset beyond the text gives its full length in characters.
std::uint32_t char_offset(std::string_view text, std::uint32_t byte) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < byte && i < text.size(); ++i) {
    n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }
  return n;
}

std::uint64_t next_program_serial(std::uint64_t count) {
  static std::atomic<std::uint64_t> next_serial{1};
  // fetch_add returns the value before the addition, which is the first number of the reserved
  // run. Relaxed order is enough, because the numbers need only be distinct and order no other
  // memory.
  return next_serial.fetch_add(count, std::memory_order_relaxed);
}

base::Result<std::shared_ptr<const Program>, Error> compile_program(std::string_view text,
                                                                    const StaticContext& context) {
  auto program = std::make_shared<Program>();
  program->serial = next_program_serial();
  // The program keeps its own copy because the caller's text may go away; the view on the next
  // line must point into that copy, and so is set after it.
  program->owned_text = std::string(text);
  program->text = program->owned_text;
  program->names = context.names();
  try {
    // Spans are 32-bit byte offsets, so a text they could not address is refused before parsing.
    if (text.size() > 0xFFFFFFF0u)
      throw StaticError{"XPST0003", "the expression is too long", 0, 0};
    syntax::Program tree;
    tree.text = program->text;
    tree.names = program->names;
    tree.new_names = context.new_names();
    // The parser fills the tree's tables as well as returning the root. Analysis must follow it,
    // and the layout must come before the tables are moved out of the tree below.
    tree.root = syntax::parse(tree.text, context, tree);
    syntax::analyse_program(tree);
    LaidOut laid = lay_out(tree);
    program->block = std::move(laid.block);
    program->open_block(program->block.get());
    program->own_name_refs = std::move(tree.name_refs);
    program->own_name_texts = std::move(tree.name_texts);  // the refs view them
    program->own_name_ids = std::move(tree.name_ids);
    program->own_uri_ids = std::move(tree.uri_ids);
    program->own_local_ids = std::move(tree.local_ids);
    program->own_patterns = std::move(laid.compiled);
    program->pattern_texts = std::move(laid.patterns);
    // Called after the moves above, when the own_ tables have their final contents.
    program->use_own_tables();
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
    // The compiler's spans count bytes, while an Error reports characters.
    err.start = char_offset(text, e.start);
    err.end = char_offset(text, e.end);
    err.is_static = true;
    return base::Err(std::move(err));
  }
  return std::shared_ptr<const Program>(std::move(program));
}

}  // namespace xpath::detail
