#pragma once
// A streaming JSON writer: compact (no white space) or pretty (two-space indent, ": " after keys).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm::json {

class Value;

class Writer {
 public:
  enum class Style { Compact, Pretty };

  // Appends to `out`. Values written at the top level follow each other with nothing between them, so
  // one writer can write several texts into a buffer the caller clears in between. The text is gathered
  // in a buffer of the writer's own and is in `out` whenever an object or an array has just been
  // closed, a value at the top level has been written, finish() has been called or the writer is gone.
  // When `flush` is set, the text is handed to it instead (after what `out` held), in pieces of at least
  // `flush_at` bytes as objects and arrays close, and the rest at finish(). A piece stays as it is until
  // the next one is handed on or the writer is gone: the callback may write it out while the next one is
  // made.
  explicit Writer(std::string& out, Style style = Style::Compact,
                  std::function<bool(std::string_view)> flush = {}, size_t flush_at = 1 << 16);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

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
  // Room for `n` more bytes in the gathering buffer (n small: a few hundred bytes at most).
  char* room(size_t n) {
    if (size_t(end_ - pos_) < n) make_room(n);
    return pos_;
  }
  void make_room(size_t n);
  void put(const char* p, size_t n);
  void put_more(const char* p, size_t n);  // what does not fit at once
  void put_escaped(std::string_view s);
  void put_escaped_more(std::string_view s);  // what is not short and plain
  // The separator and, pretty, the line break and indentation before a value or a key.
  void before_value();
  void newline_indent(size_t depth);
  void end_container(char close);
  // After a scalar: at the top level the text goes to `out`.
  void end_scalar() {
    if (counts_.empty()) sync();
  }
  // After a value: the gathered text goes to `out`, or, streaming, to the flush callback once there is
  // enough of it.
  void sync();
  // The gathered text goes to `out` or to the flush callback now.
  void emit();
  void hand(std::string_view piece);

  std::string& out_;
  Style style_;
  std::function<bool(std::string_view)> flush_;
  size_t flush_at_;
  bool ok_ = true;
  bool after_key_ = false;
  // Per open container: number of elements written so far.
  std::vector<uint32_t> counts_;
  // The gathering buffer: text written since the last sync() is in [stage_, pos_). Streaming, a second
  // one holds the piece handed on last.
  std::unique_ptr<char[]> stage_;
  std::unique_ptr<char[]> spare_;
  size_t stage_size_ = 0;
  char* pos_ = nullptr;
  char* end_ = nullptr;
};

// Formats a double as Writer::number does (without the null case: non-finite gives "null").
std::string format_number(double d);

// The text of a number given by its significant digits (the first not zero, no trailing zeros) and the
// power of ten of the first digit, laid out as Writer::number lays out a double: in exponent form when
// `exponent_form` is set (Writer::number sets it from 1e16 up and below 1e-5), else in plain decimals
// with at least one digit after the point (then `exp10` is from -5 to 15). Writes at most `ndigits` + 24
// bytes; returns the end.
char* put_number_text(char* out, bool negative, const char* digits, size_t ndigits, int exp10,
                      bool exponent_form);

// Writes a value tree as text.
std::string to_text(const Value& v, Writer::Style style = Writer::Style::Compact);

}  // namespace qm::json
