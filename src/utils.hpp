#pragma once
// Small text utilities of the front end.
#include <cstddef>
#include <string>
#include <string_view>

// `text` with a backslash before each of + - / [ ] { }, the characters the server's search treats as
// syntax. The whole text is escaped, however long.
std::string sanitize_redis_string(std::string_view text);

// The text sanitize_redis_string was given: each backslash that stands before one of + - / [ ] { } is
// dropped, every other character kept, so unsanitize(sanitize(t)) == t for every t.
std::string unsanitize_redis_string(std::string_view text);

// A copy of `text` up to its first NUL without backslashes, except one that is the last byte.
std::string remove_escape_char(std::string_view text);

// Where an http:// or https:// link starts in `text` at or after `from`, and where it ends (at the first
// NUL, space, tab, line feed or carriage return, or the end of the text).
struct LinkSpan {
  size_t begin = std::string_view::npos;
  size_t end = std::string_view::npos;
  bool found() const { return begin != std::string_view::npos; }
};
LinkSpan find_link(std::string_view text, size_t from = 0);

// The largest length <= `n` that does not cut a UTF-8 sequence of `text` in two.
size_t utf8_floor(std::string_view text, size_t n);

// Text from outside (a file, the server, the user) as a message, a toast or a log line quotes it, as the
// core quotes it (quote_outside_text): control characters escaped, cut after at most 200 bytes with "…".
// Ordinary short text comes back unchanged. A reason the core hands out is quoted already: pass it as is.
std::string quote_outside(std::string_view text);
