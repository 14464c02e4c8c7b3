#include "data/import/csv.hpp"

#include <algorithm>
#include <cstring>

#include "core/file.hpp"
#include "core/quote.hpp"
#include "core/utf8.hpp"

namespace qm::data::import {
namespace {

constexpr std::string_view kParseFailed = "Failed to parse CSV line: ";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string fields_text(size_t n) {
  return std::to_string(n) + (n == 1 ? " field" : " fields");
}

// A bound far above any import's file; a larger one is refused before it is read.
constexpr size_t kMaxCsvBytes = size_t(512) << 20;

// "record 2 (line 3)": the record's number from 1 (the header not counted) and the file line it starts on.
std::string record_place(size_t record_no, size_t line) {
  return "record " + std::to_string(record_no) + " (line " + std::to_string(line) + ")";
}

}  // namespace

// Parses the file's text in place: each field's text is moved down to the end of the one before, so the
// table keeps the file's own buffer (a quoted field only ever shrinks).
class CsvParser {
 public:
  explicit CsvParser(std::string text) : s_(std::move(text)) {
    if (std::string_view(s_).starts_with(kByteOrderMark)) i_ = kByteOrderMark.size();
    bad_utf8_ = first_invalid_utf8(s_);
  }

  Result<CsvTable> run() && {
    CsvTable table;
    skip_empty_lines();
    if (i_ >= s_.size()) return table;

    std::vector<size_t> ends{w_};
    auto width = record(ends);
    if (!width) return tl::unexpected(width.error());
    table.width_ = *width;
    for (size_t k = 0; k < *width; ++k) {
      const std::string_view name = std::string_view(s_).substr(ends[k], ends[k + 1] - ends[k]);
      if (auto c = table.column(name)) {
        table.field_of_[*c] = k;  // a repeated name: the later field's cells are kept
      } else {
        table.columns_.emplace_back(name);
        table.field_of_.push_back(k);
      }
    }

    // Room for every field at once: at most one per separator or line ending left, plus one.
    table.ends_ = {w_};
    table.ends_.reserve(
        1 + static_cast<size_t>(std::count_if(s_.begin() + static_cast<ptrdiff_t>(i_), s_.end(),
                                              [](char c) { return c == ',' || c == '\n' || c == '\r'; })));
    for (skip_empty_lines(); i_ < s_.size(); skip_empty_lines()) {
      ++record_no_;
      auto fields = record(table.ends_);
      if (!fields) return tl::unexpected(fields.error());
      if (*fields != *width)
        return fault("has " + fields_text(*fields) + " but the header has " + std::to_string(*width));
      ++table.records_;
      table.lines_.push_back(record_line_);
    }
    s_.resize(w_);
    table.cells_ = std::move(s_);
    return table;
  }

 private:
  std::string s_;
  size_t i_ = 0;            // read position
  size_t w_ = 0;            // write position, never past i_
  size_t bad_utf8_ = 0;     // offset of the first ill-formed UTF-8 sequence, or npos
  size_t line_ = 1;         // file line at i_
  size_t record_no_ = 0;    // 0 while reading the header
  size_t record_line_ = 1;  // file line the current record starts on

  static size_t first_invalid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      if (static_cast<unsigned char>(s[i]) < 0x80) {
        ++i;
        continue;
      }
      const size_t len = utf8_sequence_length(s, i);
      if (len == 0) return i;
      i += len;
    }
    return std::string_view::npos;
  }

  tl::unexpected<Error> fault(const std::string& what) const {
    const std::string where = record_no_ == 0 ? "header (line " + std::to_string(record_line_) + ")"
                                              : record_place(record_no_, record_line_);
    return fail(std::string(kParseFailed) + where + " " + what);
  }

  // Consumes one line ending at i_ (LF, CRLF or CR).
  void end_line() {
    if (s_[i_++] == '\r' && i_ < s_.size() && s_[i_] == '\n') ++i_;
    ++line_;
  }

  void skip_empty_lines() {
    while (i_ < s_.size() && (s_[i_] == '\n' || s_[i_] == '\r')) end_line();
    record_line_ = line_;
  }

  void count_lines(size_t from, size_t to) {
    for (size_t j = from; j < to; ++j)
      if (s_[j] == '\n' || (s_[j] == '\r' && (j + 1 >= s_.size() || s_[j + 1] != '\n'))) ++line_;
  }

  // Moves s_[from, to) down to the write position.
  void keep(size_t from, size_t to) {
    if (w_ != from) std::memmove(s_.data() + w_, s_.data() + from, to - from);
    w_ += to - from;
  }

  // Reads one record from i_, which is not at a line ending, through its line ending, appending each
  // field's end offset to `ends`. Gives the number of fields.
  Result<size_t> record(std::vector<size_t>& ends) {
    const size_t n = s_.size();
    for (size_t k = 0;; ++k) {
      if (i_ < n && s_[i_] == '"') {
        ++i_;
        for (;;) {
          const size_t q = s_.find('"', i_);
          if (q == std::string::npos) return fault("has a quoted field that is not closed");
          count_lines(i_, q);
          keep(i_, q);
          i_ = q + 1;
          if (i_ >= n || s_[i_] != '"') break;
          keep(i_, i_ + 1);
          ++i_;
        }
        if (i_ < n && s_[i_] != ',' && s_[i_] != '\n' && s_[i_] != '\r')
          return fault("has text after the closing quote of field " + std::to_string(k + 1));
      } else {
        size_t e = i_;
        while (e < n && s_[e] != ',' && s_[e] != '\n' && s_[e] != '\r') ++e;
        keep(i_, e);
        i_ = e;
      }
      ends.push_back(w_);
      if (i_ >= n || s_[i_] != ',') {
        if (bad_utf8_ < i_) return fault("is not valid UTF-8");
        if (i_ < n) end_line();
        return k + 1;
      }
      ++i_;
    }
  }
};

std::optional<size_t> CsvTable::column(std::string_view name) const {
  auto it = std::find(columns_.begin(), columns_.end(), name);
  if (it == columns_.end()) return std::nullopt;
  return static_cast<size_t>(it - columns_.begin());
}

std::optional<std::string_view> CsvTable::cell(size_t r, std::string_view name) const {
  auto c = column(name);
  if (!c) return std::nullopt;
  return cell(r, *c);
}

std::vector<std::string_view> CsvTable::row(size_t r) const {
  std::vector<std::string_view> cells;
  cells.reserve(columns_.size());
  for (size_t c = 0; c < columns_.size(); ++c) cells.push_back(cell(r, c));
  return cells;
}

std::string CsvTable::place(size_t r) const {
  return record_place(r + 1, line(r));
}

Result<CsvTable> csv_to_hash(const std::string& path) {
  auto text = read_regular_file(path, kMaxCsvBytes);
  if (!text) return fail("Failed to open CSV file '" + quote_outside(path) + "': " + text.error().message);
  return CsvParser(std::move(*text)).run();
}

Result<int64_t> read_i64(std::string_view text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  size_t i = 0;
  const bool neg = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') ++i;
  if (i == text.size()) return fail("invalid digit found in string");
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    const int d = c - '0';
    // Accumulated towards the sign, so the most negative value reads too.
    if (__builtin_mul_overflow(v, 10, &v) ||
        (neg ? __builtin_sub_overflow(v, d, &v) : __builtin_add_overflow(v, d, &v)))
      return fail(neg ? "number too small to fit in target type" : "number too large to fit in target type");
  }
  return v;
}

}  // namespace qm::data::import
