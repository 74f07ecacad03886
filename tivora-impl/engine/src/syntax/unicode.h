// Identifier character classes of Unicode Standard Annex #31.
#pragma once

namespace tv {

bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

}  // namespace tv
