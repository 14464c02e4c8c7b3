#include "data/import/csv.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/utf8.hpp"

namespace qm::data::import {
namespace {

constexpr std::string_view kParseFailed = "Failed to parse CSV line: ";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string fields(size_t n) {
  return std::to_string(n) + (n == 1 ? " field" : " fields");
}

tl::unexpected<Error> open_failed(const std::string& path, int err) {
  return fail("Failed to open CSV file '" + path + "': " + std::generic_category().message(err));
}

Result<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return open_failed(path, errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return open_failed(path, EISDIR);
  }
  std::string data;
  if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      ::close(fd);
      return fail(std::string(kParseFailed) + "read error: " + std::generic_category().message(err));
    }
    if (got == 0) break;
    data.append(buf, static_cast<size_t>(got));
  }
  ::close(fd);
  return data;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {
    if (s_.starts_with(kByteOrderMark)) i_ = kByteOrderMark.size();
  }

  Result<CsvTable> run() {
    CsvTable table;
    skip_empty_lines();
    if (i_ >= s_.size()) return table;

    std::vector<std::string> names;
    size_t start = i_;
    auto header = record([&](size_t k) {
      if (k >= names.size()) names.resize(k + 1);
      return &names[k];
    });
    if (!header) return tl::unexpected(header.error());
    if (!is_valid_utf8(s_.substr(start, i_ - start))) return fault("is not valid UTF-8");

    // Field k of a record goes to column slot[k]; a repeated name's later field overwrites the earlier.
    std::vector<size_t> slot(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
      auto at = table.column(names[k]);
      if (!at) {
        at = table.columns.size();
        table.columns.push_back(names[k]);
      }
      slot[k] = *at;
    }
    const size_t width = names.size();

    for (skip_empty_lines(); i_ < s_.size(); skip_empty_lines()) {
      ++record_no_;
      start = i_;
      std::vector<std::string> row(table.columns.size());
      auto cells = record([&](size_t k) -> std::string* { return k < width ? &row[slot[k]] : nullptr; });
      if (!cells) return tl::unexpected(cells.error());
      if (!is_valid_utf8(s_.substr(start, i_ - start))) return fault("is not valid UTF-8");
      if (*cells != width)
        return fault("has " + fields(*cells) + " but the header has " + std::to_string(width));
      table.records.push_back(std::move(row));
    }
    return table;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  size_t line_ = 1;         // file line at i_
  size_t record_no_ = 0;    // 0 while reading the header
  size_t record_line_ = 1;  // file line the current record starts on

  tl::unexpected<Error> fault(const std::string& what) const {
    std::string where = record_no_ == 0 ? std::string("header") : "record " + std::to_string(record_no_);
    return fail(std::string(kParseFailed) + where + " (line " + std::to_string(record_line_) + ") " + what);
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

  // Reads one record from i_, which is not at a line ending, through its line ending. Field k is stored
  // in *target(k) when that is not null. Gives the number of fields.
  template <class Target>
  Result<size_t> record(Target&& target) {
    const size_t n = s_.size();
    for (size_t k = 0;; ++k) {
      std::string* dst = target(k);
      if (i_ < n && s_[i_] == '"') {
        if (dst) dst->clear();
        ++i_;
        for (;;) {
          const size_t q = s_.find('"', i_);
          if (q == std::string_view::npos) return fault("has a quoted field that is not closed");
          count_lines(i_, q);
          if (dst) dst->append(s_.substr(i_, q - i_));
          i_ = q + 1;
          if (i_ >= n || s_[i_] != '"') break;
          if (dst) dst->push_back('"');
          ++i_;
        }
        if (i_ < n && s_[i_] != ',' && s_[i_] != '\n' && s_[i_] != '\r')
          return fault("has text after the closing quote of field " + std::to_string(k + 1));
      } else {
        size_t e = i_;
        while (e < n && s_[e] != ',' && s_[e] != '\n' && s_[e] != '\r') ++e;
        if (dst) dst->assign(s_.substr(i_, e - i_));
        i_ = e;
      }
      if (i_ >= n) return k + 1;
      if (s_[i_] != ',') {
        end_line();
        return k + 1;
      }
      ++i_;
    }
  }
};

}  // namespace

std::optional<size_t> CsvTable::column(std::string_view name) const {
  auto it = std::find(columns.begin(), columns.end(), name);
  if (it == columns.end()) return std::nullopt;
  return static_cast<size_t>(it - columns.begin());
}

const std::string* CsvTable::cell(size_t record, std::string_view name) const {
  auto c = column(name);
  return c ? &records[record][*c] : nullptr;
}

Result<CsvTable> csv_to_hash(const std::string& path) {
  auto text = read_file(path);
  if (!text) return tl::unexpected(text.error());
  return Parser(*text).run();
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
