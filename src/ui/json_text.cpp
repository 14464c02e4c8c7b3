/*
 * Quotes text as a JSON string, and reads a JSON object into a map of its string members. The
 * reader is a recursive descent over one view with a single position that each parsing step moves
 * forward. A step that returns false ends the whole read, so callers get either the members of a
 * fully valid text or nothing. Members of other types are checked for syntax and then dropped.
 */
#include "ui/json_text.hpp"

#include <cstdint>

// Escapes quotes, backslashes and control characters; all other bytes, those of UTF-8 sequences
// included, pass through unchanged.
std::string json_quote(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and be taken for a control
    // character below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// A strict reader of one JSON text; nesting deeper than kMaxDepth is refused rather than recursed into.
class Reader {
 public:
  // Keeps only a view, so the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  // The object must be the whole text but for white space around it. An empty object gives an
  // empty map, not nullopt.
  std::optional<std::map<std::string, std::string>> object_strings() {
    std::map<std::string, std::string> members;
    skip_ws();
    if (!object(0, &members)) return std::nullopt;
    skip_ws();
    if (pos_ != text_.size()) return std::nullopt;
    return members;
  }

 private:
  // The outermost object has depth 0 and each value inside is one deeper, so depth 128 is still
  // read and 129 refused.
  static constexpr int kMaxDepth = 128;

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool eat(char c) {
    // peek also gives '\0' at the end, so the second test keeps a NUL from being eaten there.
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
  }
  void skip_ws() {
    while (!at_end() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  // `top` receives the string members when this is the outermost object.
  bool object(int depth, std::map<std::string, std::string>* top) {
    if (depth > kMaxDepth || !eat('{')) return false;
    skip_ws();
    // Only an empty object may close here. After a comma the loop demands another key, so a
    // trailing comma is refused.
    if (eat('}')) return true;
    for (;;) {
      skip_ws();
      std::string key;
      if (!string(&key)) return false;
      skip_ws();
      if (!eat(':')) return false;
      skip_ws();
      // Strings directly in the outermost object are kept, and a repeated key takes its last
      // string. From {"a":"x","b":1} only a is stored.
      if (top != nullptr && peek() == '"') {
        std::string text;
        if (!string(&text)) return false;
        (*top)[key] = std::move(text);
      } else if (!value(depth + 1)) {
        return false;
      }
      skip_ws();
      if (eat('}')) return true;
      if (!eat(',')) return false;
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth || !eat('[')) return false;
    skip_ws();
    if (eat(']')) return true;
    for (;;) {
      skip_ws();
      if (!value(depth + 1)) return false;
      skip_ws();
      if (eat(']')) return true;
      if (!eat(',')) return false;
    }
  }

  bool value(int depth) {
    switch (peek()) {
      case '{':
        return object(depth, nullptr);
      case '[':
        return array(depth);
      case '"':
        return string(nullptr);
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        // Anything else, the end of the text included, fails in number for want of a digit.
        return number();
    }
  }

  bool word(std::string_view w) {
    // substr stops at the end of the text, so a cut-off "tru" simply compares unequal.
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  bool digits() {
    const size_t start = pos_;
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool number() {
    eat('-');
    // After a leading 0 no more digits are taken: in 012 the 1 is left over, and the caller
    // refuses it as neither a comma nor a closing bracket.
    if (eat('0')) {
      // no leading zeros
    } else if (!digits()) {
      return false;
    }
    if (eat('.') && !digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  // May stop partway through the digits on failure, which does no harm as the whole read then
  // fails.
  bool hex4(uint32_t* out) {
    if (pos_ + 4 > text_.size()) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    *out = v;
    return true;
  }

  // Encodes in one to four bytes: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
  static void append_utf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A string; its unescaped text goes to `out` when given.
  bool string(std::string* out) {
    if (!eat('"')) return false;
    while (!at_end()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      // Control characters must come escaped, so a raw line break inside a string is refused.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      if (at_end()) return false;
      const char e = text_[pos_++];
      char plain = 0;
      switch (e) {
        case '"':
          plain = '"';
          break;
        case '\\':
          plain = '\\';
          break;
        case '/':
          plain = '/';
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate pairs with the low one that follows; alone it stands for U+FFFD.
            uint32_t low = 0;
            if (text_.substr(pos_, 2) == "\\u") {
              const size_t back = pos_;
              pos_ += 2;
              if (!hex4(&low)) return false;
              if (low >= 0xDC00 && low < 0xE000)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              else {
                cp = 0xFFFD;
                pos_ = back;
              }
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          if (out) append_utf8(out, cp);
          // The code point is already appended, so the one-character append after the switch must
          // be skipped.
          continue;
        }
        default:
          return false;
      }
      if (out) *out += plain;
    }
    // The text ended before the closing quote.
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> json_object_strings(std::string_view text) {
  return Reader(text).object_strings();
}
