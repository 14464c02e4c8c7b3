/*
 * Builds parts of one given type from a CSV table whose column names say what the cells mean.
 * layout_of sorts the columns once into fixed fields, distributor part numbers, prices and plain
 * information, and parts_from_csv then applies that layout to every record. The first price that
 * can't be read fails the whole call, so the caller gets all parts or none.
 */
#include "data/import/part_csv.hpp"

#include <optional>
#include <string_view>

#include "core/decimal.hpp"
#include "core/log.hpp"
#include "core/quote.hpp"
#include "core/utf8.hpp"

namespace qm::data::import::part_csv {
namespace {

constexpr std::string_view kTarget = "qm_api::data::import::part_csv";

struct PartNumberColumn {
  // Position in the table's columns(), as cell() takes it, not the field's position in the file.
  size_t index;
  std::string dist;
};

// An information or price column, in column order.
struct ValueColumn {
  size_t index;
  bool price;
  std::string dist;      // price
  int64_t quantity = 0;  // price
};

struct Layout {
  std::optional<size_t> mfg, mpn, lifecycle;
  std::vector<PartNumberColumn> part_numbers;
  std::vector<ValueColumn> values;
};

// Always gives at least one piece, and keeps empty ones: "A:Cost:" gives "A", "Cost" and "". The
// pieces are views into `name`, which must outlive them.
std::vector<std::string_view> split_colons(std::string_view name) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t c = name.find(':');
    pieces.push_back(name.substr(0, c));
    if (c == std::string_view::npos) return pieces;
    name.remove_prefix(c + 1);
  }
}

Result<Layout> layout_of(const CsvTable& table) {
  Layout l;
  l.mfg = table.column("MFG");
  l.mpn = table.column("MPN");
  l.lifecycle = table.column("Lifecycle");
  for (size_t i = 0; i < table.columns().size(); ++i) {
    const std::string& name = table.columns()[i];
    // An absent column is an empty optional, which equals no index, so it excludes nothing.
    if (i == l.mfg || i == l.mpn || i == l.lifecycle) continue;
    // The distributor is the text before the first colon: "Acme:PN" and "Acme:EU:PN" both give
    // "Acme".
    if (name.ends_with(":PN")) l.part_numbers.push_back({i, name.substr(0, name.find(':'))});
  }
  // A second pass, because a price column may stand to the left of its distributor's part-number
  // column, and all of those must be known before has_offer is decided.
  for (size_t i = 0; i < table.columns().size(); ++i) {
    const std::string& name = table.columns()[i];
    if (i == l.mfg || i == l.mpn || i == l.lifecycle || name.ends_with(":PN")) continue;
    const auto pieces = split_colons(name);
    if (pieces.size() == 1) {
      l.values.push_back({i, false, {}, 0});
      continue;
    }
    // "Acme:Cost:100" is Acme's price at quantity 100. A name with a colon but not this shape is
    // ignored without a warning, while a quantity that is no integer fails the file.
    if (pieces.size() != 3 || pieces[1] != "Cost") continue;
    auto quantity = read_i64(pieces[2]);
    if (!quantity)
      return fail("Price column '" + quote_outside(name) + "': the quantity '" + quote_outside(pieces[2]) +
                  "' is not an integer: " + quantity.error().message);
    const std::string dist(pieces[0]);
    bool has_offer = false;
    for (const auto& pn : l.part_numbers) has_offer = has_offer || pn.dist == dist;
    if (!has_offer) {
      log::write(log::Level::Warn, kTarget,
                 "[qm-api] CSV import: prices in column '" + quote_outside(name) +
                     "' skipped: the file has no part-number column for distributor '" + quote_outside(dist) +
                     "'");
      continue;
    }
    l.values.push_back({i, true, dist, *quantity});
  }
  return l;
}

// The price of a cell, after one leading character that cannot start a number (a currency sign).
std::optional<Decimal> read_price(std::string_view cell) {
  // Needs a non-empty cell, as front() reads its first byte; parts_from_csv skips empty cells
  // beforehand.
  const char c = cell.front();
  if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-')) {
    // Drops the whole character, not one byte: "€1.25" loses three bytes and "$1.25" one, both
    // leaving "1.25". Only one is dropped, so "US$5" still has text in front of its number.
    const size_t len = static_cast<unsigned char>(c) < 0x80 ? 1 : utf8_sequence_length(cell, 0);
    cell.remove_prefix(len == 0 ? 1 : len);
  }
  return Decimal::parse(cell);
}

}  // namespace

Result<std::vector<parts::Part>> parts_from_csv(const CsvTable& table, const std::string& ptype) {
  auto layout = layout_of(table);
  if (!layout) return tl::unexpected(layout.error());
  const Layout& l = *layout;
  auto text = [&](size_t r, std::optional<size_t> c) {
    return c ? std::string(table.cell(r, *c)) : std::string();
  };

  std::vector<parts::Part> out;
  out.reserve(table.size());
  for (size_t r = 0; r < table.size(); ++r) {
    const Lifecycle lifecycle =
        l.lifecycle ? lifecycle_from(table.cell(r, *l.lifecycle)) : Lifecycle::Unknown;
    parts::Part part = parts::Part::create(0, 0, lifecycle, ptype, text(r, l.mfg), text(r, l.mpn));
    for (const auto& pn : l.part_numbers)
      part.add_dist(pn.dist, parts::DistPart::create(pn.dist, std::string(table.cell(r, pn.index))));
    for (const auto& v : l.values) {
      const std::string_view cell = table.cell(r, v.index);
      // An empty cell adds neither information nor a price, so a record may leave price breaks
      // out.
      if (cell.empty()) continue;
      if (!v.price) {
        part.add_info(table.columns()[v.index], std::string(cell));
        continue;
      }
      auto price = read_price(cell);
      if (!price)
        return fail(table.place(r) + ": the price in column '" + quote_outside(table.columns()[v.index]) +
                    "' is not a number");
      // The entry for this distributor was added from the part-number columns above, since
      // layout_of keeps a price column only when its distributor has one. Prices are appended in
      // column order, not sorted by quantity.
      part.dist[v.dist].prices.push_back(parts::PriceBreak{*price, v.quantity});
    }
    out.push_back(std::move(part));
  }
  return out;
}

}  // namespace qm::data::import::part_csv
