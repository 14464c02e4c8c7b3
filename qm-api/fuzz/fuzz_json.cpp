// Fuzz target for the JSON reader: whatever reads must write, read back and write the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json/value.hpp"
#include "json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = qm::json::parse(text);
  if (!v) return 0;
  for (auto style : {qm::json::Writer::Style::Compact, qm::json::Writer::Style::Pretty}) {
    std::string first = qm::json::to_text(*v, style);
    auto again = qm::json::parse(first);
    if (!again) {
      std::fprintf(stderr, "written text does not read back: %s\n", again.error().message.c_str());
      std::abort();
    }
    std::string second = qm::json::to_text(*again, style);
    if (first != second) {
      std::fprintf(stderr, "round trip changed the text:\n%s\n%s\n", first.c_str(), second.c_str());
      std::abort();
    }
  }
  return 0;
}
