#pragma once
// A streaming JSON writer: compact (no white space) or pretty (two-space indent, ": " after keys).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::json {

class Value;

class Writer {
 public:
  enum class Style { Compact, Pretty };

  // Appends to `out`. Values written at the top level follow each other with nothing between them, so
  // one writer can write several texts into a buffer the caller clears in between. When `flush` is set, it is handed the buffered text whenever the buffer grows
  // past `flush_at` bytes (and at finish()), and the buffer is emptied.
  explicit Writer(std::string& out, Style style = Style::Compact,
                  std::function<bool(std::string_view)> flush = {}, size_t flush_at = 1 << 16);

  void null();
  void boolean(bool b);
  void integer(int64_t v);
  void uinteger(uint64_t v);
  // Shortest text that reads back as the same double; whole values keep ".0"; magnitudes from 1e16 up
  // or below 1e-5 use a signed exponent ("1e+16", "1.5e-7"); non-finite values are written as null.
  void number(double d);
  // A number given as already valid JSON number text (big integers).
  void raw_number(std::string_view text);
  void string(std::string_view s);
  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();
  void value(const Value& v);

  // Flushes the remaining buffer through the flush callback, if any. Returns false when a flush failed.
  bool finish();
  bool ok() const { return ok_; }

 private:
  void before_value();
  void newline_indent();
  void maybe_flush();

  std::string& out_;
  Style style_;
  std::function<bool(std::string_view)> flush_;
  size_t flush_at_;
  bool ok_ = true;
  bool after_key_ = false;
  // Per open container: number of elements written so far.
  std::vector<uint32_t> counts_;
};

// Formats a double as Writer::number does (without the null case: non-finite gives "null").
std::string format_number(double d);

// Writes a value tree as text.
std::string to_text(const Value& v, Writer::Style style = Writer::Style::Compact);

}  // namespace qm::json
