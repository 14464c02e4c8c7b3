// Fuzz target for the JSON reader:
// - whatever parses must write, read back and write the same text again (compact and pretty);
// - records read straight from the text and records read through a tree agree (here: a list of parts).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "parts/part.hpp"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto direct = qm::json::from_text<std::vector<qm::parts::Part>>(text);
  auto v = qm::json::parse(text);
  if (!v) {
    check(!direct, "records read from text that does not parse");
    return 0;
  }
  auto via_tree = qm::json::from_value<std::vector<qm::parts::Part>>(*v);
  check(direct.has_value() == via_tree.has_value(), "direct and tree readings disagree");
  if (direct) check(*direct == *via_tree, "direct and tree readings give different records");

  for (auto style : {qm::json::Writer::Style::Compact, qm::json::Writer::Style::Pretty}) {
    std::string first = qm::json::to_text(*v, style);
    auto again = qm::json::parse(first);
    check(again.has_value(), "written text does not read back");
    std::string second = qm::json::to_text(*again, style);
    check(first == second, "round trip changed the text");
  }
  return 0;
}
