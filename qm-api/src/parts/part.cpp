/*
 * Implements parts: JSON field lists, edits to info, alternates and offers, price queries, key
 * validation and sorting. A price query runs a per-offer function through cheapest(), which keeps
 * the smallest result. An offer that cannot be priced, or whose arithmetic fails, yields nothing
 * and drops out rather than failing the whole query. The edit methods leave time_modified as it
 * was.
 */
#include "parts/part.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/quote.hpp"
#include "json/record.hpp"

namespace qm::parts {

namespace {

template <class S, class V>
void part_fields(S& s, V& v) {
  v("ipn", s.ipn);
  v("q", s.q, json::defaulted);
  v("lifecycle", s.lifecycle);
  v("ptype", s.ptype);
  v("mpn", s.mpn);
  v("mfg", s.mfg);
  v("prjVersion", s.prj_version);
  v("prjIpn", s.prj_ipn);
  v("timeCreated", s.time_created);
  v("timeModified", s.time_modified);
  v("alternates", s.alternates, json::defaulted);
  v("dist", s.dist);
  v("info", s.info);
}

// Unlike a stored part, the creation body carries no ipn, q, timestamps or alternates. A field
// added here usually belongs in move_shared() too.
template <class S, class V>
void new_part_fields(S& s, V& v) {
  v("lifecycle", s.lifecycle);
  v("ptype", s.ptype);
  v("mpn", s.mpn);
  v("mfg", s.mfg);
  v("prjVersion", s.prj_version);
  v("prjIpn", s.prj_ipn);
  v("dist", s.dist);
  v("info", s.info);
}

using DistMap = std::unordered_map<std::string, DistPart>;

// The smallest value that `value_of` gives over the offers, with the map key of its offer; offers for
// which it gives none are skipped, and of equal values the first met wins.
template <class T, class F>
std::optional<std::pair<const std::string*, T>> cheapest(const DistMap& dist, F value_of) {
  // The key is held as a pointer into the map, so the result is valid only while the map is
  // unchanged; callers copy the name before they return it. The map is unordered, so which of
  // several equal offers is met first is not fixed.
  std::optional<std::pair<const std::string*, T>> best;
  for (const auto& [name, offer] : dist) {
    std::optional<T> v = value_of(offer);
    if (v && (!best || *v < best->second)) best.emplace(&name, std::move(*v));
  }
  return best;
}

// Totals are compared as the decimals of the doubles that leave the offer.
std::optional<Decimal> compared(const Result<double>& price) {
  if (!price) return std::nullopt;
  return Decimal::from_double(*price);
}

// Prices the quantity after rounding it up to a multiple of the offer's minimum. With breaks of 10
// at 1.00 and 100 at 0.50, a request for 25 is priced as 30 units, giving 30.00, and one for 95 as
// 100 units, giving 50.00.
std::optional<Decimal> offer_pb(const DistPart& offer, int64_t quantity) {
  // This check must come first: it ensures that calc_moq() has a value and that the minimum, which
  // round_to_moq() divides by, is at least 1.
  if (!offer.priceable()) return std::nullopt;
  auto rounded = round_to_moq(quantity, *offer.calc_moq());
  if (!rounded) return std::nullopt;
  return compared(offer.calc_price_break(*rounded));
}

// Gives the total first and the quantity second, so that comparing pairs ranks by total and
// settles equal totals by the smaller quantity. With breaks of 10 at 1.00, 50 at 0.10 and 100 at
// 0.08, a request for 30 would cost 30.00, but 50 units cost 5.00, so the result is (5.00, 50).
std::optional<std::pair<Decimal, int64_t>> offer_best_pb(const DistPart& offer, int64_t quantity) {
  if (!offer.priceable()) return std::nullopt;
  int64_t moq = *offer.calc_moq();
  // Below the minimum, the minimum itself is priced and the next break is not weighed.
  if (quantity < moq) {
    auto price = compared(offer.calc_price_break(moq));
    if (!price) return std::nullopt;
    return std::pair{*price, moq};
  }
  auto opt = offer.calc_opt_price_break(quantity);
  if (!opt) return std::nullopt;
  auto price = compared(opt->second);
  auto order_quantity = round_to_moq(opt->first, moq);
  if (!price || !order_quantity) return std::nullopt;
  return std::pair{*price, *order_quantity};
}

// Raises the quantity to the minimum but does not round it to a multiple: with a minimum of 10, a
// request for 25 is priced as 25 units, where offer_pb() prices 30.
std::optional<Decimal> offer_distname_price(const DistPart& offer, int64_t quantity) {
  if (!offer.priceable()) return std::nullopt;
  return compared(offer.calc_price_break(std::max(quantity, *offer.calc_moq())));
}

Status no_offer(std::string_view name) {
  return fail("no offer from distributor " + quoted(name));
}

// The sort is stable, so parts that compare equal keep their incoming order.
template <class Less>
std::vector<Part> sorted(std::vector<Part> parts, Less less) {
  std::stable_sort(parts.begin(), parts.end(), less);
  return parts;
}

// Moves the fields that a part and its creation body have in common.
template <class From, class To>
void move_shared(From& from, To& to) {
  // The strings and maps of `from` are unspecified afterwards; both callers pass their own
  // by-value parameter, which they then drop.
  to.lifecycle = from.lifecycle;
  to.ptype = std::move(from.ptype);
  to.mpn = std::move(from.mpn);
  to.mfg = std::move(from.mfg);
  to.prj_version = std::move(from.prj_version);
  to.prj_ipn = from.prj_ipn;
  to.dist = std::move(from.dist);
  to.info = std::move(from.info);
}

}  // namespace

QM_JSON_RECORD(Part, part_fields)
QM_JSON_RECORD(NewPart, new_part_fields)

std::optional<int64_t> round_to_moq(int64_t quantity, int64_t moq) {
  // Also takes zero and negative quantities, so the remainder below is never negative.
  if (quantity < moq) return moq;
  // The minimum must be at least 1, since it is the divisor. For 25 and a minimum of 10 the
  // remainder is 5, and adding 10 - 5 gives 30.
  int64_t rem = quantity % moq;
  if (rem == 0) return quantity;
  int64_t out = 0;
  // Near the top of the int64 range the next multiple may not fit; the result is then none instead
  // of a wrapped number.
  if (__builtin_add_overflow(quantity, moq - rem, &out)) return std::nullopt;
  return out;
}

// ---- NewPart ----

NewPart NewPart::from(Part part) {
  NewPart np;
  move_shared(part, np);
  return np;
}

std::string NewPart::to_json() const {
  return json::to_single_array_text(*this);
}

// ---- Part: construction, order ----

Part Part::create(int64_t ipn, int64_t q, Lifecycle lifecycle, std::string ptype, std::string mfg,
                  std::string mpn) {
  Part p;
  p.ipn = ipn;
  p.q = q;
  p.lifecycle = lifecycle;
  p.ptype = std::move(ptype);
  p.mfg = std::move(mfg);
  p.mpn = std::move(mpn);
  // The clock is read twice, so the two times of a new part can differ slightly.
  p.time_created = DateTime::now();
  p.time_modified = DateTime::now();
  return p;
}

Part Part::from(NewPart np) {
  // Fields the creation body lacks, such as ipn, q and alternates, keep the defaults of Part.
  Part p;
  move_shared(np, p);
  p.time_created = DateTime::now();
  p.time_modified = DateTime::now();
  return p;
}

// Orders by type, then by number. The ordering is weak: parts that tie here may still differ in
// other fields.
std::weak_ordering Part::cmp(const Part& o) const {
  if (auto c = ptype <=> o.ptype; c != 0) return c;
  return ipn <=> o.ipn;
}

// ---- information fields, alternates, offers ----

void Part::add_info(std::string key, std::string value) {
  info.insert_or_assign(std::move(key), std::move(value));
}

void Part::rm_info(std::string_view key) {
  info.erase(std::string(key));
}

std::optional<std::string> Part::get_info(std::string_view key) const {
  auto it = info.find(std::string(key));
  if (it == info.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, std::string>> Part::get_all_info() const {
  return {info.begin(), info.end()};
}

std::vector<std::string> Part::get_all_info_keys() const {
  std::vector<std::string> keys;
  keys.reserve(info.size());
  for (const auto& [k, v] : info) keys.push_back(k);
  return keys;
}

void Part::add_alternate(int64_t alt) {
  // The scan keeps repeated calls from adding a duplicate and leaves the order of the list alone.
  if (std::find(alternates.begin(), alternates.end(), alt) == alternates.end()) alternates.push_back(alt);
}

void Part::rm_alternate(int64_t alt) {
  std::erase(alternates, alt);
}

void Part::add_dist(std::string name, DistPart offer) {
  dist.insert_or_assign(std::move(name), std::move(offer));
}

void Part::rm_dist(std::string_view name) {
  dist.erase(std::string(name));
}

// Returns a copy, so changing it does not affect the part; use add_dist_price() and
// rm_dist_price() to edit an offer in place.
std::optional<DistPart> Part::get_dist(std::string_view name) const {
  auto it = dist.find(std::string(name));
  if (it == dist.end()) return std::nullopt;
  return it->second;
}

Status Part::add_dist_price(std::string_view name, int64_t quantity, double price) {
  auto it = dist.find(std::string(name));
  if (it == dist.end()) return no_offer(name);
  return it->second.add_price(quantity, price);
}

Status Part::rm_dist_price(std::string_view name, int64_t quantity) {
  auto it = dist.find(std::string(name));
  if (it == dist.end()) return no_offer(name);
  it->second.rm_price(quantity);
  // Succeeds even when no break had this quantity; only an unknown distributor is an error.
  return {};
}

// ---- price queries ----

std::optional<double> Part::get_pb(int64_t quantity) const {
  auto best = cheapest<Decimal>(dist, [&](const DistPart& d) { return offer_pb(d, quantity); });
  if (!best) return std::nullopt;
  return best->second.to_double();
}

std::optional<double> Part::get_pb_dist(std::string_view name, int64_t quantity) const {
  auto it = dist.find(std::string(name));
  if (it == dist.end()) return std::nullopt;
  auto price = offer_pb(it->second, quantity);
  if (!price) return std::nullopt;
  return price->to_double();
}

std::optional<std::pair<double, int64_t>> Part::get_best_pb(int64_t quantity) const {
  auto best = cheapest<std::pair<Decimal, int64_t>>(
      dist, [&](const DistPart& d) { return offer_best_pb(d, quantity); });
  if (!best) return std::nullopt;
  return std::pair{best->second.first.to_double(), best->second.second};
}

std::optional<std::string> Part::get_best_pb_distname(int64_t quantity) const {
  auto best = cheapest<Decimal>(dist, [&](const DistPart& d) { return offer_distname_price(d, quantity); });
  if (!best) return std::nullopt;
  // The name is the key in the offer map, not the offer's own dist_name.
  return *best->first;
}

std::optional<std::pair<std::string, int64_t>> Part::get_moq() const {
  // Needs no priceable() check: offers without breaks give none and are skipped. An offer with a
  // break at 0 counts here with a minimum of 1, although the price queries leave it out.
  auto best = cheapest<int64_t>(dist, [](const DistPart& d) { return d.calc_moq(); });
  if (!best) return std::nullopt;
  return std::pair{*best->first, best->second};
}

// ---- search, JSON text ----

namespace {
template <class Pick>
std::vector<Info> search_info(const Part& part, std::string_view query, Pick pick) {
  std::vector<Info> out;
  for (const auto& [k, v] : part.info) {
    // A case-sensitive substring match; an empty query matches every entry.
    if (std::string_view(pick(k, v)).find(query) != std::string_view::npos) out.push_back(Info{k, v});
  }
  return out;
}
}  // namespace

std::vector<Info> Part::search(const SearchPartInfoKey& query) const {
  return search_info(*this, query.query,
                     [](const std::string& k, const std::string&) -> const std::string& { return k; });
}

std::vector<Info> Part::search(const SearchPartInfoValue& query) const {
  return search_info(*this, query.query,
                     [](const std::string&, const std::string& v) -> const std::string& { return v; });
}

std::string Part::to_json() const {
  return json::to_single_array_text(*this);
}

Result<Part> Part::from_json(std::string_view text) {
  return json::first_of_array_text<Part>(text);
}

// ---- validation ----

std::vector<std::string> PartValidationResult::error_fields() const {
  std::vector<std::string> names;
  names.reserve(fields.size());
  for (const auto& [k, v] : fields) names.push_back(k);
  return names;
}

std::optional<std::string> PartValidationResult::get_field_error(std::string_view name) const {
  auto it = fields.find(std::string(name));
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

// Checks only that keys are present, not their values. If "a" and "b" are required and the part
// has "b" and "c", then "a" is reported as missing and "c" as unexpected. None means that the keys
// match exactly.
std::optional<PartValidationResult> validate_info_keys(const Part& part,
                                                       const std::vector<std::string>& required) {
  PartValidationResult result;
  for (const auto& key : required)
    if (!part.info.contains(key)) result.fields.emplace(key, "missing required field");
  // A key repeated in `required` does no harm: emplace() keeps the first message, and the set
  // holds the key once.
  const std::unordered_set<std::string> wanted(required.begin(), required.end());
  for (const auto& [key, value] : part.info)
    if (!wanted.contains(key)) result.fields.emplace(key, "unexpected field");
  if (result.fields.empty()) return std::nullopt;
  return result;
}

// ---- sorts ----

bool less_ipn(const Part& a, const Part& b) {
  return a.cmp(b) < 0;
}
bool less_mfg(const Part& a, const Part& b) {
  // Parts of equal type and manufacturer tie, so the stable sort decides their order; less_mpn()
  // works the same way.
  return std::tie(a.ptype, a.mfg) < std::tie(b.ptype, b.mfg);
}
bool less_mpn(const Part& a, const Part& b) {
  return std::tie(a.ptype, a.mpn) < std::tie(b.ptype, b.mpn);
}
bool less_status(const Part& a, const Part& b) {
  // Lifecycles compare by enum number, so within a type Unknown comes first and Obsolete after
  // Production.
  return std::tie(a.ptype, a.lifecycle, a.ipn) < std::tie(b.ptype, b.lifecycle, b.ipn);
}

std::vector<Part> sort_ipn(std::vector<Part> parts) {
  return sorted(std::move(parts), less_ipn);
}
std::vector<Part> sort_mfg(std::vector<Part> parts) {
  return sorted(std::move(parts), less_mfg);
}
std::vector<Part> sort_mpn(std::vector<Part> parts) {
  return sorted(std::move(parts), less_mpn);
}
std::vector<Part> sort_status(std::vector<Part> parts) {
  return sorted(std::move(parts), less_status);
}

}  // namespace qm::parts
