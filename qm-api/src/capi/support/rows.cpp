/*
 * Builds the row arrays handed to C callers, each as a single malloc block with the texts behind
 * the rows. Each of the four builders gives rows_out one lambda that names the text members and
 * another that sets the other fields. rows_out runs the text lambda over the rows twice, first to
 * add up the bytes and then to copy, so both passes must judge repeats alike. free_row_block needs
 * the count that was returned with the block.
 */
#include "capi/support/rows.hpp"

#include <cstdlib>
#include <cstring>

#include "capi/support/handout.hpp"

namespace qm::ffi_string {
namespace {

std::string_view until_nul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// Lays out `count` rows of type Row followed by their texts in one block. `texts(row, put)` calls
// `put(member, text)` for each text member of one source row; `fill(row, source)` sets the rest.
template <class Row, class Source, class Texts, class Fill>
size_t rows_out(std::span<const Source> sources, Row** out, Texts texts, Fill fill) noexcept {
  if (sources.empty()) {
    *out = static_cast<Row*>(empty_list());
    return 0;
  }
  // What each text member of the row before held: a repeat points to the same bytes.
  struct Last {
    std::string_view source;
    const char* stored = nullptr;
  };
  size_t bytes = sources.size() * sizeof(Row);
  {
    // One entry per text member, matched by the order of the put calls: a row type may have at
    // most four, put in the same order for every row.
    Last last[4];
    for (const Source& s : sources) {
      size_t slot = 0;
      texts(s, [&](const char* Row::*, std::optional<std::string_view> text) {
        Last& l = last[slot++];
        // An absent text leaves its entry alone, so the next row can still repeat the text stored
        // before the gap.
        if (!text) return;
        const std::string_view t = until_nul(*text);
        // Compares address and length, not characters: equal texts at different addresses are
        // stored separately. The null check keeps a first, empty view from passing for a repeat.
        if (l.stored != nullptr && l.source.data() == t.data() && l.source.size() == t.size()) return;
        l = {t, ""};
        // Two rows sharing one type view "res", with the part numbers "A1" and "B22", add 4 + 3 +
        // 4 = 11 bytes.
        bytes += t.size() + 1;
      });
    }
  }
  auto* block = static_cast<char*>(std::malloc(bytes));
  if (!block) return 0;
  Row* rows = reinterpret_cast<Row*>(block);
  char* at = block + sources.size() * sizeof(Row);
  Last last[4];
  for (size_t i = 0; i < sources.size(); ++i) {
    Row& row = rows[i];
    fill(row, sources[i]);
    size_t slot = 0;
    texts(sources[i], [&](const char* Row::*member, std::optional<std::string_view> text) {
      Last& l = last[slot++];
      if (!text) {
        row.*member = nullptr;
        return;
      }
      const std::string_view t = until_nul(*text);
      // Must stay the exact opposite of the skip test in the sizing pass, or the copies would
      // outgrow the block.
      if (l.stored == nullptr || l.source.data() != t.data() || l.source.size() != t.size()) {
        std::memcpy(at, t.data(), t.size());
        at[t.size()] = '\0';
        l = {t, at};
        at += t.size() + 1;
      }
      row.*member = l.stored;
    });
  }
  *out = rows;
  return sources.size();
}

}  // namespace

size_t part_rows_out(std::span<const PartRowText> rows, PartRowFfi** out) noexcept {
  return rows_out<PartRowFfi>(
      rows, out,
      [](const PartRowText& r, auto put) {
        put(&PartRowFfi::ptype, r.ptype);
        put(&PartRowFfi::mpn, r.mpn);
        put(&PartRowFfi::mfg, r.mfg);
      },
      [](PartRowFfi& row, const PartRowText& r) {
        row.ipn = r.ipn;
        // A stock of 0 is ambiguous by itself; stock_known tells a real zero from an unknown one.
        row.stock = r.stock.value_or(0);
        row.lifecycle = r.lifecycle;
        row.stock_known = r.stock.has_value();
      });
}

size_t part_usages_out(std::span<const PartUsageText> rows, PartUsageFfi** out) noexcept {
  return rows_out<PartUsageFfi>(
      rows, out,
      [](const PartUsageText& r, auto put) {
        put(&PartUsageFfi::ptype, r.ptype);
        put(&PartUsageFfi::mpn, r.mpn);
        put(&PartUsageFfi::mfg, r.mfg);
      },
      [](PartUsageFfi& row, const PartUsageText& r) {
        row.ipn = r.ipn;
        row.total = r.total;
        row.projects = r.projects;
      });
}

size_t dist_part_rows_out(std::span<const DistPartRowText> rows, DistPartRowFfi** out) noexcept {
  return rows_out<DistPartRowFfi>(
      rows, out,
      [](const DistPartRowText& r, auto put) {
        put(&DistPartRowFfi::ptype, r.ptype);
        put(&DistPartRowFfi::mpn, r.mpn);
        put(&DistPartRowFfi::mfg, r.mfg);
        put(&DistPartRowFfi::dist_pn, r.dist_pn);
      },
      [](DistPartRowFfi& row, const DistPartRowText& r) {
        row.ipn = r.ipn;
        row.moq = r.moq;
        row.lifecycle = r.lifecycle;
      });
}

size_t part_mpn_rows_out(std::span<const PartMpnRowText> rows, PartMpnRowFfi** out) noexcept {
  return rows_out<PartMpnRowFfi>(
      rows, out, [](const PartMpnRowText& r, auto put) { put(&PartMpnRowFfi::mpn, r.mpn); },
      [](PartMpnRowFfi& row, const PartMpnRowText& r) {
        row.ipn = r.ipn;
        row.prj_ipn = r.prj_ipn.value_or(-1);
      });
}

bool free_row_block(void* rows, size_t count) noexcept {
  if (!rows) return false;
  // A count of 0 goes with the address from empty_list(), which is no block of its own to free.
  if (count != 0) std::free(rows);
  return true;
}

}  // namespace qm::ffi_string
