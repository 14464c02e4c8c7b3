#include "settings/toml_text.hpp"

#include <map>
#include <sstream>
#include <vector>

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

size_t skip_spaces(std::string_view s, size_t i) {
  while (i < s.size() && is_space(s[i])) i++;
  return i;
}

// Whether what follows `i` is only blanks and an optional comment (the line's end excluded).
bool only_comment_after(std::string_view line, size_t i) {
  i = skip_spaces(line, i);
  return i == line.size() || line[i] == '#';
}

// The end of the single-line string starting at `i` (its opening quote), past the closing quote; npos when
// it does not close on this line.
size_t string_end(std::string_view line, size_t i) {
  const char quote = line[i];
  for (size_t j = i + 1; j < line.size(); j++) {
    if (quote == '"' && line[j] == '\\') {
      j++;
      continue;
    }
    if (line[j] == quote) return j + 1;
  }
  return std::string_view::npos;
}

// The end of the value starting at `i`; npos when it goes on past this line (multi-line strings and arrays)
// or is not closed.
size_t value_end(std::string_view line, size_t i) {
  if (i >= line.size()) return std::string_view::npos;
  if (line.substr(i, 3) == "\"\"\"" || line.substr(i, 3) == "'''") return std::string_view::npos;
  if (line[i] == '"' || line[i] == '\'') return string_end(line, i);
  if (line[i] == '[' || line[i] == '{') {
    int depth = 0;
    for (size_t j = i; j < line.size(); j++) {
      const char c = line[j];
      if (c == '"' || c == '\'') {
        if (line.substr(j, 3) == "\"\"\"" || line.substr(j, 3) == "'''") return std::string_view::npos;
        j = string_end(line, j);
        if (j == std::string_view::npos) return j;
        j--;
      } else if (c == '#') {
        return std::string_view::npos;  // a comment inside an open array: it goes on below
      } else if (c == '[' || c == '{') {
        depth++;
      } else if ((c == ']' || c == '}') && --depth == 0) {
        return j + 1;
      }
    }
    return std::string_view::npos;
  }
  size_t j = i;
  while (j < line.size() && !is_space(line[j]) && line[j] != '#') j++;
  return j;
}

std::string print_value(const toml::node& node) {
  std::ostringstream out;
  node.visit([&](const auto& v) { out << v; });
  return out.str();
}

bool same_value(const toml::node* a, const toml::node& b) {
  return a != nullptr && a->type() == b.type() && print_value(*a) == print_value(b);
}

struct Line {
  std::string_view text;  // without its line break
  std::string_view end;   // "\n", "\r\n" or "" for a last line without one
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl);
    std::string_view end = nl == std::string_view::npos ? std::string_view() : text.substr(nl, 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      end = nl == std::string_view::npos ? text.substr(line.size(), 1) : text.substr(nl - 1, 2);
    }
    lines.push_back({line, end});
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return lines;
}

// One table of the text, as this editor sees it.
struct Section {
  size_t header = 0;     // the line of its [name] header
  size_t last_line = 0;  // its last key line (or the header)
};

}  // namespace

std::optional<std::string> set_toml_values(std::string_view text, const toml::table& values) {
  toml::table original;
  try {
    original = toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
  // What the result must read back as.
  toml::table expected = original;
  for (const auto& [table_key, node] : values) {
    const toml::table* wanted = node.as_table();
    if (wanted == nullptr) return std::nullopt;
    toml::node* present = expected.get(table_key.str());
    if (present == nullptr) present = &expected.insert(table_key, toml::table{}).first->second;
    toml::table* table = present->as_table();
    if (table == nullptr) return std::nullopt;
    for (const auto& [key, value] : *wanted) table->insert_or_assign(key, value);
  }

  const std::vector<Line> lines = split_lines(text);
  std::vector<std::string> out(lines.size());
  std::map<std::string, Section, std::less<>> sections;
  std::string current;  // the table of the current section; "\n" for one this editor never touches
  for (size_t n = 0; n < lines.size(); n++) {
    const std::string_view line = lines[n].text;
    out[n] = std::string(line);
    const size_t i = skip_spaces(line, 0);
    if (i == line.size() || line[i] == '#') continue;
    if (line[i] == '[') {
      current = "\n";
      if (line.substr(i, 2) == "[[") continue;
      size_t j = skip_spaces(line, i + 1);
      const size_t name_start = j;
      while (j < line.size() && is_bare_key_char(line[j])) j++;
      const std::string_view name = line.substr(name_start, j - name_start);
      j = skip_spaces(line, j);
      if (name.empty() || j >= line.size() || line[j] != ']' || !only_comment_after(line, j + 1)) continue;
      current = std::string(name);
      if (!sections.contains(current)) sections.emplace(current, Section{n, n});
      continue;
    }
    // A key line: key = value [# comment].
    size_t j = i;
    while (j < line.size() && is_bare_key_char(line[j])) j++;
    const std::string_view key = line.substr(i, j - i);
    const size_t eq = skip_spaces(line, j);
    if (eq >= line.size() || line[eq] != '=') {
      if (key.empty() || (eq < line.size() && line[eq] == '.')) continue;  // quoted or dotted keys
      return std::nullopt;  // the inside of a multi-line value, or something else unknown
    }
    const size_t value_start = skip_spaces(line, eq + 1);
    const size_t end = value_end(line, value_start);
    if (end == std::string_view::npos || !only_comment_after(line, end)) return std::nullopt;
    auto section = sections.find(current);
    if (section == sections.end()) continue;
    section->second.last_line = n;
    const toml::node* wanted = values[current][key].node();
    if (wanted == nullptr || same_value(original[current][key].node(), *wanted)) continue;
    out[n] = std::string(line.substr(0, value_start)) + print_value(*wanted) + std::string(line.substr(end));
  }

  // Keys the text lacks: after the last key of their table, or in a new table at the end.
  std::map<size_t, std::string> added_after;
  std::string appended;
  for (const auto& [table_key, node] : values) {
    const std::string_view table = table_key.str();
    std::string lines_to_add;
    for (const auto& [key, value] : *node.as_table()) {
      if (original[table][key.str()].node() != nullptr && sections.contains(table)) continue;
      lines_to_add += std::string(key.str()) + " = " + print_value(value) + "\n";
    }
    if (lines_to_add.empty()) continue;
    if (auto section = sections.find(table); section != sections.end())
      added_after[section->second.last_line] += lines_to_add;
    else
      appended += "\n[" + std::string(table) + "]\n" + lines_to_add;
  }

  std::string result;
  result.reserve(text.size() + appended.size() + 64);
  for (size_t n = 0; n < lines.size(); n++) {
    result += out[n];
    result += lines[n].end.empty() ? std::string_view("\n") : lines[n].end;
    if (auto added = added_after.find(n); added != added_after.end()) result += added->second;
  }
  if (lines.empty()) appended.erase(0, 1);  // no blank line before the first table of an empty file
  result += appended;

  try {
    if (toml::parse(result) == expected) return result;
  } catch (const toml::parse_error&) {
  }
  return std::nullopt;
}
