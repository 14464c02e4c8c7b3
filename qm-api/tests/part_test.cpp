/*
 * Checks the part record from JSON text to edits, sorting, validation of information keys and
 * search. Most tests start from full_part, a filled record, or from part_object, a minimal JSON
 * text that a case extends. There are two outer JSON forms: qm::json::to_text writes the bare
 * object, while to_json wraps it in a one-element array, and from_json expects such an array.
 * Equality is stricter than ordering: two parts with the same ptype and ipn are equivalent to cmp
 * even when another field makes them unequal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "parts/part.hpp"

namespace {

using qm::Lifecycle;
using qm::parts::DistPart;
using qm::parts::Info;
using qm::parts::NewPart;
using qm::parts::Part;

// Every field set, times with and without fractions.
Part full_part() {
  Part p = Part::create(42, 7, Lifecycle::NRND, "Resistor", "Yageo", "RC0603FR-0710KL");
  p.prj_version = "v1.2";
  p.prj_ipn = 9;
  // This second is 2024-03-01T09:30:00Z, the same time that part_object spells out as text.
  p.time_created = *qm::DateTime::from_unix(1709285400);
  p.time_modified = *qm::DateTime::from_unix(1709285400, 250000000);
  p.alternates = {3, -1};
  DistPart d = DistPart::create("Mouser", "603-RC0603FR-0710KL");
  d.add_price(1, 0.1);
  d.add_price(100, 0.08);
  p.add_dist("Mouser", d);
  p.add_info("resistance", "10k");
  p.add_info("tolerance", "1%");
  return p;
}

// A minimal part object with `extra` spliced in before the closing brace.
std::string part_object(const std::string& extra = "") {
  // The caller's text must begin with its own comma. The optional members q, alternates,
  // prjVersion and prjIpn are left out so that tests can see their defaults; repeating a member
  // that is already here, such as "ipn", makes a duplicate key.
  return R"({"ipn":1,"lifecycle":"production","ptype":"R","mpn":"M","mfg":"F","timeCreated":"2024-03-01T09:30:00Z",)"
         R"("timeModified":"2024-03-01T09:30:00Z","dist":{},"info":{})" +
         extra + "}";
}

// Works on a copy, so a temporary can be passed. It gives a fixed order to keys that come out of
// an unordered map, whose iteration order must not be relied on.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Part, CreateTakesTheManufacturerBeforeThePartNumber) {
  Part p = Part::create(0, 5, Lifecycle::Production, "Capacitor", "Murata", "GRM188");
  EXPECT_EQ(p.mfg, "Murata");
  EXPECT_EQ(p.mpn, "GRM188");
  // The times are not passed to create, so the test fixes their order and not their values.
  EXPECT_LE(p.time_created, p.time_modified);
  std::string text = qm::json::to_text(p);
  // The JSON puts mpn before mfg, the reverse of create's arguments, and writes unset project
  // fields as null instead of dropping them.
  EXPECT_NE(text.find(R"("mpn":"GRM188","mfg":"Murata","prjVersion":null,"prjIpn":null,)"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("alternates":[],"dist":{},"info":{}})"), std::string::npos) << text;
}

TEST(Part, JsonRoundTrips) {
  Part p = full_part();
  for (auto style : {qm::json::Writer::Style::Compact, qm::json::Writer::Style::Pretty}) {
    // The Result is compared directly with the part, which also fails if reading gave an error, so
    // no separate check is needed.
    EXPECT_EQ(qm::json::from_text<Part>(qm::json::to_text(p, style)), p);
  }
  std::string one = p.to_json();
  EXPECT_TRUE(one.starts_with("[{") && one.ends_with("}]")) << one;
  EXPECT_EQ(Part::from_json(one), p);
  // This is the second way in: the text is first parsed to a value, which is then moved into the
  // conversion and must not be used afterwards.
  auto value = qm::json::parse(qm::json::to_text(p));
  ASSERT_TRUE(value);
  EXPECT_EQ(qm::json::from_value<Part>(std::move(*value)), p);
}

TEST(Part, JsonDefaultsAndOptionals) {
  auto p = qm::json::from_text<Part>(part_object());
  ASSERT_TRUE(p) << p.error().message;
  // A missing q reads as 0 and missing alternates as an empty list. For prjVersion, missing and
  // null mean the same on reading, and writing produces null.
  EXPECT_EQ(p->q, 0);
  EXPECT_TRUE(p->alternates.empty());
  EXPECT_EQ(p->prj_version, std::nullopt);
  EXPECT_EQ(qm::json::from_text<Part>(part_object(R"(,"prjVersion":null)")), p);
  EXPECT_NE(qm::json::to_text(*p).find(R"("prjVersion":null)"), std::string::npos);
  // An unknown key is skipped; the later of two equal information keys wins.
  EXPECT_EQ(qm::json::from_text<Part>(part_object(R"(,"extra":{"a":[1,2]})")), p);
  auto dup = qm::json::from_text<Part>(part_object(R"(,"info":{"k":"1","k":"2"})"));
  EXPECT_FALSE(dup);  // "info" itself twice at record level
  auto later = qm::json::from_text<Part>(
      R"({"ipn":1,"lifecycle":"obsolete","ptype":"R","mpn":"M","mfg":"F","timeCreated":"2024-03-01T10:30:00+01:00",)"
      R"("timeModified":"2024-03-01T09:30:00Z","dist":{},"info":{"k":"1","k":"2"}})");
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_EQ(later->get_info("k"), "2");
  // Times are compared as instants: 10:30 at +01:00 is 09:30 UTC, so the two are equal.
  EXPECT_EQ(later->time_created, later->time_modified);
}

TEST(Part, JsonRejections) {
  const std::string times = R"("2024-03-01T09:30:00Z","2024-03-01T09:30:00Z")";
  // A part can also be read from an array of values without keys, in the order ipn, q, lifecycle,
  // ptype, mpn, mfg, prjVersion, prjIpn, both times, alternates, dist, info. All thirteen are
  // needed: here null or an empty container has to stand where an object could omit the member.
  const std::string twelve = R"([1,0,"production","R","M","F",null,null,)" + times + ",[],{}]";
  const std::string thirteen = R"([1,0,"production","R","M","F",null,null,)" + times + ",[],{},{}]";
  // Shows that the unmodified array is accepted, so the array cases below fail because of the one
  // thing they change.
  ASSERT_TRUE(qm::json::from_text<Part>(thirteen));
  struct Case {
    std::string text;
    std::string error;  // a part of the message
  };
  // An empty error text is found in any message, so those rows check just that reading fails. The
  // integer 9223372036854775808 is one above the largest 64-bit signed value. A null q is rejected
  // although a missing one is allowed, and lifecycle names must match in case, so "Production" is
  // unknown.
  const Case cases[] = {
      {R"({"q":1})", "missing key \"ipn\""},
      {part_object(R"(,"q":null)"), "wrong type"},
      {part_object(R"(,"ipn":2)"), "duplicate key \"ipn\""},
      {twelve, "wrong array length"},
      {thirteen.substr(0, thirteen.size() - 1) + ",1]", ""},
      {R"({"ipn":9223372036854775808})", "out of range"},
      {R"({"ipn":5.0})", "wrong type"},
      {R"([1,0,"Production","R","M","F",null,null,)" + times + ",[],{},{}]", "unknown value \"Production\""},
      {R"([1,0,"production","R","M","F",null,null,"2024-03-01T09:30:00","2024-03-01T09:30:00Z",[],{},{}])",
       ""},
      {part_object(R"(,"extra":[1,)"), ""},
      {R"([1,0,"production","R","M","F",null,null,)" + times + R"(,[],{"D":{"distName":"D"}},{}])",
       "missing key"},
      {R"([1,0,"production","R","M","F",null,null,)" + times + R"(,[],{},{"k":1}])", "wrong type"},
  };
  for (const auto& c : cases) {
    auto r = qm::json::from_text<Part>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.text << " -> " << r.error().message;
  }
}

TEST(Part, FromJsonTakesTheFirstOfValidParts) {
  const std::string a = full_part().to_json();
  Part b = full_part();
  b.ipn = 43;
  // Cutting the closing bracket off the one-element array leaves room to append a second part,
  // which differs in ipn so that the test can tell which one is returned.
  const std::string both = a.substr(0, a.size() - 1) + "," + qm::json::to_text(b) + "]";
  EXPECT_EQ(Part::from_json(both), full_part());
  EXPECT_FALSE(Part::from_json("[]"));
  // Later elements are still checked: an incomplete second part fails the call even though the
  // first is complete.
  EXPECT_FALSE(Part::from_json(a.substr(0, a.size() - 1) + R"(,{"ipn":1}])"));
  EXPECT_FALSE(Part::from_json(qm::json::to_text(full_part())));  // not an array
}

TEST(Part, NewPartConversionsAndText) {
  Part p = full_part();
  NewPart np = NewPart::from(p);
  EXPECT_EQ(np.mpn, p.mpn);
  EXPECT_EQ(np.dist, p.dist);
  EXPECT_EQ(np.prj_ipn, 9);
  // NewPart carries no ipn, q or alternates, so they come back as 0, 0 and empty. What it does
  // carry survives the trip, which the repeated conversion and comparison confirm.
  Part back = Part::from(np);
  EXPECT_EQ(back.ipn, 0);
  EXPECT_EQ(back.q, 0);
  EXPECT_TRUE(back.alternates.empty());
  EXPECT_EQ(NewPart::from(back), np);

  NewPart bare = NewPart::from(Part::create(0, 0, Lifecycle::LastTimeBuy, "IC", "TI", "NE555"));
  // The text has no ipn, q, times or alternates, and like Part's to_json it is wrapped in an
  // array.
  EXPECT_EQ(bare.to_json(),
            R"([{"lifecycle":"lastTimeBuy","ptype":"IC","mpn":"NE555","mfg":"TI","prjVersion":null,)"
            R"("prjIpn":null,"dist":{},"info":{}}])");
}

TEST(Part, EditsOfInfoAlternatesAndOffers) {
  Part p = full_part();
  const Part before = p;
  // Removing an absent key or offer changes nothing, and looking one up gives nullopt instead of
  // an error.
  p.rm_info("absent");
  p.rm_dist("absent");
  EXPECT_EQ(p, before);
  EXPECT_EQ(p.get_info("absent"), std::nullopt);
  EXPECT_EQ(p.get_dist("absent"), std::nullopt);
  // Adding under an existing key replaces the value, so there are still two keys.
  p.add_info("resistance", "22k");
  EXPECT_EQ(p.get_info("resistance"), "22k");
  EXPECT_EQ(sorted(p.get_all_info_keys()), (std::vector<std::string>{"resistance", "tolerance"}));
  p.rm_info("resistance");
  EXPECT_EQ(p.get_all_info(), (std::vector<std::pair<std::string, std::string>>{{"tolerance", "1%"}}));

  p.alternates = {};
  p.add_alternate(7);
  p.add_alternate(7);
  EXPECT_EQ(p.alternates, std::vector<int64_t>{7});
  // Assigning the list directly can bring in duplicates that add_alternate would refuse;
  // rm_alternate removes every 7 and keeps the order of the rest.
  p.alternates = {7, 3, 7, 5};
  p.rm_alternate(7);
  EXPECT_EQ(p.alternates, (std::vector<int64_t>{3, 5}));

  // The offer keeps its own name; the map key is what the part reports.
  p.add_dist("Digikey", DistPart::create("DK", "X"));
  p.add_dist("Digikey", DistPart::create("DK", "Y"));
  EXPECT_EQ(p.get_dist("Digikey")->dist_pn, "Y");
  EXPECT_EQ(p.get_dist("Digikey")->dist_name, "DK");
  // Mouser from full_part plus Digikey make two, because the second add under "Digikey" replaced
  // the first.
  EXPECT_EQ(p.dist.size(), 2u);
}

TEST(Part, OrderAndSorts) {
  auto mk = [](std::string ptype, int64_t ipn, Lifecycle lc = Lifecycle::Unknown, std::string mfg = "") {
    return Part::create(ipn, 0, lc, std::move(ptype), std::move(mfg), "M");
  };
  auto ipns = [](const std::vector<Part>& v) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& p : v) out.emplace_back(p.ptype, p.ipn);
    return out;
  };
  using Ids = std::vector<std::pair<std::string, int64_t>>;
  // The ptype is compared first and by character code, so "B" comes before "a"; ipn then decides
  // as a signed number, giving -5, 3, 99 within "a".
  EXPECT_EQ(ipns(qm::parts::sort_ipn({mk("b", 1), mk("a", 99), mk("B", 5), mk("a", -5), mk("a", 3)})),
            (Ids{{"B", 5}, {"a", -5}, {"a", 3}, {"a", 99}, {"b", 1}}));
  // Production comes before Obsolete, and equal states fall back to ipn: 9 and 4 go in, 4 and 9
  // come out.
  EXPECT_EQ(ipns(qm::parts::sort_status({mk("R", 1, Lifecycle::Obsolete), mk("R", 9, Lifecycle::Production),
                                         mk("R", 4, Lifecycle::Production)})),
            (Ids{{"R", 4}, {"R", 9}, {"R", 1}}));
  // Unlike sort_status, equal manufacturers keep their input order: the two "Z" parts stay 2, 1
  // and are not reordered by ipn.
  EXPECT_EQ(ipns(qm::parts::sort_mfg({mk("R", 2, {}, "Z"), mk("R", 8, {}, "A"), mk("R", 1, {}, "Z")})),
            (Ids{{"R", 8}, {"R", 2}, {"R", 1}}));
  Part a = mk("R", 1), b = mk("R", 1);
  b.q = 5;
  EXPECT_EQ(a.cmp(b), std::weak_ordering::equivalent);
  EXPECT_NE(a, b);
  EXPECT_EQ(mk("R", 1).partial_cmp(mk("R", 2)), std::partial_ordering::less);
  Part c = mk("R", 1, {}, "X");
  c.mpn = "B";
  Part d = mk("R", 2, {}, "X");
  d.mpn = "A";
  // The part with mpn "A" comes first despite its higher ipn.
  EXPECT_EQ(ipns(qm::parts::sort_mpn({c, d})), (Ids{{"R", 2}, {"R", 1}}));
}

TEST(Part, ValidateInfoKeys) {
  Part p = Part::create(1, 0, Lifecycle::Unknown, "R", "F", "M");
  EXPECT_EQ(qm::parts::validate_info_keys(p, {}), std::nullopt);
  p.add_info("B", "1");
  p.add_info("C", "2");
  // The part has B and C while A and B are wanted, so A is missing and C is unexpected. Listing A
  // twice still reports it once. A result exists only when something is wrong; nullopt means that
  // the keys match, in whatever order they are given.
  auto r = qm::parts::validate_info_keys(p, {"A", "B", "A"});
  ASSERT_TRUE(r);
  EXPECT_EQ(sorted(r->error_fields()), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(r->get_field_error("A"), "missing required field");
  EXPECT_EQ(r->get_field_error("C"), "unexpected field");
  EXPECT_EQ(r->get_field_error("B"), std::nullopt);
  EXPECT_EQ(qm::parts::validate_info_keys(p, {"C", "B"}), std::nullopt);
  EXPECT_EQ(sorted(qm::parts::validate_info_keys(p, {})->error_fields()),
            (std::vector<std::string>{"B", "C"}));
  // Keys must match in case, so "b" is missing even though the part has "B".
  EXPECT_EQ(qm::parts::validate_info_keys(p, {"b", "C"})->get_field_error("b"), "missing required field");
  Part empty = Part::create(1, 0, Lifecycle::Unknown, "R", "F", "M");
  EXPECT_EQ(qm::parts::validate_info_keys(empty, {"X"})->get_field_error("X"), "missing required field");
}

TEST(Part, InfoSearchIsCaseSensitive) {
  Part p = full_part();
  using qm::parts::SearchPartInfoKey;
  using qm::parts::SearchPartInfoValue;
  // The text may match anywhere inside the key, so "sist" finds "resistance". An empty text
  // matches both entries.
  EXPECT_EQ(p.search(SearchPartInfoKey{"sist"}), (std::vector<Info>{{"resistance", "10k"}}));
  EXPECT_TRUE(p.search(SearchPartInfoKey{"SIST"}).empty());
  EXPECT_EQ(p.search(SearchPartInfoValue{"%"}), (std::vector<Info>{{"tolerance", "1%"}}));
  EXPECT_TRUE(p.search(SearchPartInfoValue{"10K"}).empty());
  EXPECT_EQ(p.search(SearchPartInfoKey{""}).size(), 2u);
  EXPECT_EQ(p.search(SearchPartInfoValue{""}).size(), 2u);
}

}  // namespace
