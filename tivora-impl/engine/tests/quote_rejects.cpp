// Calls of templates that must not compile, one per QUOTE_CASE, each checked by
// ctest for the compiler's message (CMakeLists.txt); `ok` must compile.
#include "syntax/quote.h"

namespace tv {

void uses(TokenStream& out, const Token& t) {
  (void)out;
  (void)t;
#if QUOTE_CASE_ok
  quote_into<"impl #a for #b { fn f(#a) {} } #[x]">(out, {"a", t}, {"b", t});
#elif QUOTE_CASE_unclosed
  quote_into<"impl #a { fn f(">(out, {"a", t});
#elif QUOTE_CASE_unexpected_close
  quote_into<"f() }">(out);
#elif QUOTE_CASE_mismatched
  quote_into<"f(]">(out);
#elif QUOTE_CASE_unterminated_string
  quote_into<"x = \"open">(out);
#elif QUOTE_CASE_doc_comment
  quote_into<"/// doc\nstruct A;">(out);
#elif QUOTE_CASE_non_ascii
  quote_into<"struct \xc3\xa9;">(out);
#elif QUOTE_CASE_wrong_name
  quote_into<"#a + #b">(out, {"a", t}, {"c", t});
#elif QUOTE_CASE_wrong_order
  quote_into<"#a + #b">(out, {"b", t}, {"a", t});
#elif QUOTE_CASE_missing_piece
  quote_into<"#a + #b">(out, {"a", t});
#elif QUOTE_CASE_unused_piece
  quote_into<"#a + 1">(out, {"a", t}, {"b", t});
#endif
}

}  // namespace tv
