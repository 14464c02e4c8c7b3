/*
 * Escapes text by putting a backslash before certain punctuation and undoes it again, beside small
 * helpers that strip backslashes, find web links, cut UTF-8 text and quote it. Both escaping
 * directions ask needs_escape, so a change to its set alters them together and unescaping still
 * restores what was escaped. The functions keep no state between calls.
 */
#include "utils.hpp"

#include "platform/log.hpp"
#include "qm/records/common.h"

namespace {

bool needs_escape(char c) {
  switch (c) {
    case '+':
    case '-':
    case '/':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

// "a-b/c" becomes "a\-b\/c"; a backslash already in the text gets no escape of its own.
std::string sanitize_redis_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (needs_escape(c)) out += '\\';
    out += c;
  }
  qm_log(QM_LOG_DEBUG, "Sanitized string: %s", out.c_str());
  return out;
}

std::string unsanitize_redis_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // Skips the backslash so the next line copies the character after it; other backslashes,
    // including a trailing one, stay.
    if (text[i] == '\\' && i + 1 < text.size() && needs_escape(text[i + 1])) i++;
    out += text[i];
  }
  return out;
}

std::string remove_escape_char(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] != '\\' || i + 1 == text.size()) out += text[i];
  return out;
}

LinkSpan find_link(std::string_view text, size_t from) {
  LinkSpan span;
  if (from >= text.size()) return span;
  const size_t http = text.find("http://", from);
  const size_t https = text.find("https://", from);
  // npos is the largest size_t, so the smaller value is the earlier link, or npos when neither
  // exists.
  span.begin = http < https ? http : https;
  if (!span.found()) return span;
  // The explicit length 5 keeps the NUL among the terminators.
  span.end = text.find_first_of(std::string_view(" \t\n\r\0", 5), span.begin);
  if (span.end == std::string_view::npos) span.end = text.size();
  return span;
}

// Steps back over continuation bytes: cutting "aé" at 2 gives 1, dropping the whole "é".
size_t utf8_floor(std::string_view text, size_t n) {
  if (n >= text.size()) return text.size();
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  return n;
}

std::string quote_outside(std::string_view text) {
  char out[QM_QUOTED_SIZE];
  if (!quote_outside_text(text.data(), text.size(), out, sizeof out)) return {};
  return out;
}
