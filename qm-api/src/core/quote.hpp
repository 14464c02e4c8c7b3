#pragma once
// Text from outside (the server's answers) quoted inside an error message or a log line.
#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// Most bytes of outside text a message quotes.
inline constexpr size_t kQuoteLimit = 200;

// The text as a message may quote it, so that a message or log line can be neither flooded nor
// forged: control characters (C0, DEL, C1) are escaped ("\n", "\r", "\t", else "\u00NN"), and so is
// every byte that is not part of well-formed UTF-8 ("\xNN"); the result is cut after at most
// kQuoteLimit bytes, never inside a character or an escape, and then ends in "…". Ordinary text up to
// that length comes back unchanged.
std::string quote_outside(std::string_view text);

// The same in double quotes, as a message names a value: `"abc"`.
std::string quoted(std::string_view text);

}  // namespace qm
