/*
 * Builds request URIs from a Config, gives Config its JSON form and makes the settings used by
 * tests. The segment-list overloads encode each segment, join the results with slashes and hand
 * them to the text overloads, which insert their argument as is. Encoding therefore happens once,
 * before the join, so a slash inside a segment can't split it.
 */
#include "api/config.hpp"

#include <charconv>
#include <cstdlib>

#include "json/record.hpp"

namespace qm::api {
namespace {

bool needs_encoding(unsigned char c) {
  if (c < 0x20 || c >= 0x7F) return true;  // control characters, DEL and non-ASCII bytes
  switch (c) {
    case '%':
    case '/':
    case '?':
    case '#':
    case ' ':
    case '"':
    case '<':
    case '>':
    case '\\':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

std::string origin(const Config& c) {
  std::string out = c.https ? "https://" : "http://";
  out += c.base_url;
  if (c.port) {
    out += ':';
    out += std::to_string(*c.port);
  }
  return out;
}

// An empty list gives an empty string, so get_uri({}) would end in "/api/v1/" with the default
// version.
std::string join_segments(std::initializer_list<std::string_view> segments) {
  std::string out;
  bool first = true;
  for (auto s : segments) {
    if (!first) out += '/';
    first = false;
    out += encode_segment(s);
  }
  return out;
}

}  // namespace

std::string encode_segment(std::string_view segment) {
  // A dot passes unencoded inside a name, but a whole segment of "." or ".." would count as a
  // relative path step and could be dropped from the URI.
  if (segment == ".") return "%2E";
  if (segment == "..") return "%2E%2E";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    // Where char is signed, byte 0xC3 would be negative and index outside kHex; as unsigned it
    // gives "%C3".
    auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Config::get_uri(std::string_view path) const {
  std::string out = origin(*this);
  out += "/api/";
  out += version;
  out += '/';
  out += path;
  return out;
}

std::string Config::get_uri(std::initializer_list<std::string_view> segments) const {
  return get_uri(join_segments(segments));
}

std::string Config::get_base_uri(std::string_view path) const {
  std::string out = origin(*this);
  out += '/';
  out += path;
  return out;
}

std::string Config::get_base_uri(std::initializer_list<std::string_view> segments) const {
  return get_base_uri(join_segments(segments));
}

template <class S, class V>
void config_fields(S& s, V& v) {
  v("https", s.https);
  v("base_url", s.base_url);
  v("port", s.port);
  v("version", s.version);
}
QM_JSON_RECORD(Config, config_fields)

Config test_config() {
  Config c;
  const char* host = std::getenv("QM_TEST_HOST");
  c.base_url = host ? host : "127.0.0.1";
  c.port = 8118;
  if (const char* p = std::getenv("QM_TEST_PORT")) {
    std::string_view text(p);
    uint32_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text must parse: "81x" stops before its end and keeps 8118.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) c.port = port;
  }
  c.version = "v1";
  return c;
}

}  // namespace qm::api
