/*
 * Checks the project record and its versions: JSON reading and writing, range checks, lookups,
 * changes to versions and references, ordering, display text and search. Most tests build their
 * data with version and old_project, whose modification time lies in 2020, so a change that stamps
 * the current time shows as a later value. The lookups take the first match where a name repeats,
 * while the latest version is chosen by creation time. Changes made through the project move its
 * modification time; those made directly on a version do not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "prjs/prj.hpp"

namespace {

using qm::DateTime;
using qm::prjs::NewPrj;
using qm::prjs::Prj;
using qm::prjs::PrjBom;
using qm::prjs::PrjVersion;
using qm::prjs::Subprj;

// Dereferences the parse result unchecked, so it is meant for literals that are known to be valid.
DateTime at(const char* text) {
  return *DateTime::parse_rfc3339(text);
}

// The author is fixed as "ann", which the display tests expect in their texts. The project part
// number stays empty and the lifecycle keeps its default unless a test sets it.
PrjVersion version(std::string name, const char* created, std::vector<PrjBom> boms = {},
                   std::vector<Subprj> subprjs = {}) {
  PrjVersion v;
  v.version = std::move(name);
  v.author = "ann";
  v.time_created = at(created);
  v.boms = std::move(boms);
  v.sub_projects = std::move(subprjs);
  return v;
}

// A project last modified long ago, so that an operation that moves timeModified is visible.
Prj old_project(std::vector<PrjVersion> versions = {}) {
  Prj p;
  p.name = "amp";
  p.ipn = 12;
  p.mpn = "AMP-1";
  p.time_created = at("2020-01-01T00:00:00Z");
  // Starts equal to the creation time, so a test can also see that a change moves one and leaves
  // the other.
  p.time_modified = p.time_created;
  p.versions = std::move(versions);
  return p;
}

// Holds one of each nested record, a null outputPtype, a lifecycle given by name and a time with a
// fraction, so that a round trip passes through all of these forms.
const char* kPrjText = R"({"name":"amp","ipn":12,"mfg":"acme","mpn":"AMP-1","outputPtype":null,
  "timeCreated":"2024-03-01T09:30:00Z","timeModified":"2024-03-02T10:00:00.5Z",
  "versions":[{"version":"v1","projectMpn":"AMP-1","author":"ann","lifecycle":"production",
    "timeCreated":"2024-03-01T09:30:00Z","boms":[{"bomIpn":5,"bomVersion":"A","quantity":2}],
    "subProjects":[{"ipn":7,"version":"r2","quantity":3}]}]})";

// Reads the sample, writes it in both styles and reads it back; the result must equal the first
// one in every field.
TEST(PrjJson, RoundTripsCompactAndPretty) {
  auto p = qm::json::from_text<Prj>(kPrjText);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->versions.at(0).boms.at(0), (PrjBom{5, "A", 2}));
  EXPECT_EQ(p->versions.at(0).sub_projects.at(0), (Subprj{7, "r2", 3}));
  for (auto style : {qm::json::Writer::Style::Compact, qm::json::Writer::Style::Pretty}) {
    auto text = qm::json::to_text(*p, style);
    auto back = qm::json::from_text<Prj>(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, *p);
  }
  auto compact = qm::json::to_text(*p);
  // A missing output part type is written as null and not left out, and it stands between mpn and
  // timeCreated.
  EXPECT_NE(compact.find(R"("mpn":"AMP-1","outputPtype":null,"timeCreated")"), std::string::npos) << compact;
}

// A record may come as an object or as an array of its fields in order. In both forms versions may
// be absent, but a null in their place is a wrong type and is refused.
TEST(PrjJson, PresenceAndArrayForms) {
  // Pieces for the texts below: head ends in a comma, times does not, and arr7 leaves its bracket
  // open so that a case can add elements before closing it.
  const std::string head = R"("name":"n","ipn":1,"mfg":"m","mpn":"p",)";
  const std::string times = R"("timeCreated":"2024-03-01T09:30:00Z","timeModified":"2024-03-01T09:30:00Z")";
  const std::string arr7 = R"(["n",1,"m","p",null,"2024-03-01T09:30:00Z","2024-03-01T09:30:00Z")";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{" + head + times + "}", true},                             // no versions, no outputPtype
      {"{" + head + R"("outputPtype":null,)" + times + "}", true},  // outputPtype null
      {"{" + head + times + R"(,"versions":null})", false},         // versions null: wrong type
      {"{" + head + times + R"(,"versions":[],"ipn":2})", false},   // duplicate key
      {"{" + head + times + R"(,"extra":{"a":[1,2]}})", true},      // unknown key skipped
      {arr7 + "]", true},                                           // 7 elements: no versions
      {arr7 + ",[]]", true},                                        // 8 elements
      {R"(["n",1,"m","p",null,"2024-03-01T09:30:00Z"])", false},    // 6 elements
      {arr7 + ",[],1]", false},                                     // 9 elements
  };
  for (const auto& c : cases) {
    auto p = qm::json::from_text<Prj>(c.text);
    // The parse error is added to the message only when there is one, as p.error() may not be read
    // on success.
    EXPECT_EQ(p.has_value(), c.ok) << c.text << (p ? "" : " -> " + p.error().message);
    if (p) {
      // The accepted texts all lack versions or give an empty list, and none sets an output part
      // type, so one pair of checks fits them all.
      EXPECT_TRUE(p->versions.empty());
      EXPECT_FALSE(p->output_ptype.has_value());
    }
  }
  // A version has seven fields and this array gives six, without the sub-projects. Unlike a
  // project's trailing versions, that last field may not be left out of the array form.
  auto v6 = qm::json::from_text<PrjVersion>(R"(["v","p","a","unknown","2024-03-01T09:30:00Z",[]])");
  ASSERT_FALSE(v6);
  EXPECT_NE(v6.error().message.find("wrong array length"), std::string::npos) << v6.error().message;
}

// A sub-project's ipn and both quantities are 32 bits wide, while a BOM's ipn is wider. So
// 2147483648, one above the largest 32-bit value, is refused as "ipn" but accepted as "bomIpn".
TEST(PrjJson, ThirtyTwoBitFieldsAreRangeChecked) {
  struct Case {
    const char* text;
    bool subprj;
    bool ok;
  } cases[] = {
      {R"({"ipn":2147483648,"version":"a","quantity":1})", true, false},
      {R"({"ipn":2147483647,"version":"a","quantity":1})", true, true},
      {R"({"ipn":-2147483648,"version":"a","quantity":1})", true, true},
      {R"({"ipn":1,"version":"a","quantity":2147483648})", true, false},
      {R"({"bomIpn":2147483648,"bomVersion":"a","quantity":1})", false, true},
      {R"({"bomIpn":1,"bomVersion":"a","quantity":-2147483649})", false, false},
  };
  for (const auto& c : cases) {
    // The flag picks the record type to parse; the two have different key names, so a text fits
    // just one of them.
    bool ok = c.subprj ? qm::json::from_text<Subprj>(c.text).has_value()
                       : qm::json::from_text<PrjBom>(c.text).has_value();
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  // Reads the first case again, an ipn one too large, to check that the error names the range and
  // not some other cause.
  auto e = qm::json::from_text<Subprj>(cases[0].text);
  EXPECT_NE(e.error().message.find("out of range"), std::string::npos) << e.error().message;
}

// Both limits pass and the next value on either side gives no result, so a key that does not fit
// is reported instead of being cut to its low bits.
TEST(PrjIpn, NarrowingToThirtyTwoBitsIsChecked) {
  EXPECT_EQ(qm::prjs::narrow_ipn(2147483647).value(), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest int cannot be
  // written as a plain negated int literal.
  EXPECT_EQ(qm::prjs::narrow_ipn(-2147483648LL).value(), -2147483647 - 1);
  EXPECT_FALSE(qm::prjs::narrow_ipn(2147483648LL));
  EXPECT_FALSE(qm::prjs::narrow_ipn(-2147483649LL));
  EXPECT_FALSE(qm::prjs::narrow_ipn(int64_t{1} << 32));  // would wrap to 0
}

// The latest version is the one with the greatest creation time, whatever its position. Without
// versions there is no result at all, rather than an empty name.
TEST(PrjVersions, LatestVersionTiesGoToTheLaterOne) {
  Prj none = old_project();
  EXPECT_FALSE(none.get_latest_ver());
  EXPECT_FALSE(none.get_latest_ver_name());

  Prj one = old_project({version("only", "2024-01-01T00:00:00Z")});
  EXPECT_EQ(one.get_latest_ver_name(), "only");

  // b and d share the greatest time and c is one nanosecond earlier, so d wins as the later of the
  // two in the list. e stands last but is the oldest, which shows that position matters only for
  // ties.
  Prj p = old_project({version("a", "2024-01-01T00:00:00Z"), version("b", "2024-05-01T00:00:00.000000002Z"),
                       version("c", "2024-05-01T00:00:00.000000001Z"),
                       version("d", "2024-05-01T00:00:00.000000002Z"), version("e", "2023-01-01T00:00:00Z")});
  EXPECT_EQ(p.get_latest_ver_name(), "d");
  EXPECT_EQ(p.get_latest_ver()->version, "d");
}

TEST(PrjVersions, NameListsAndLookUps) {
  Prj p = old_project();
  // Two ways to ask for the names: this one gives no value for a project without versions, the
  // next one an empty list.
  EXPECT_FALSE(p.get_version_names());
  EXPECT_TRUE(p.get_all_ver_names().empty());

  // Two versions named v1 follow, and the first lists BOM 5 twice; the checks below show that
  // neither kind of repetition is removed.
  p.add_ver(version("v1", "2024-01-01T00:00:00Z", {{5, "A", 1}, {6, "B", 1}, {5, "C", 1}}));
  p.add_ver(version("v1", "2024-02-01T00:00:00Z"));
  p.add_ver(version("v2", "2024-03-01T00:00:00Z"));
  EXPECT_EQ(p.get_version_names(), (std::vector<std::string>{"v1", "v1", "v2"}));
  EXPECT_EQ(p.get_ver("v1")->time_created, at("2024-01-01T00:00:00Z"));  // the first of that name
  EXPECT_FALSE(p.get_ver("V1"));
  EXPECT_EQ(p.get_all_bom_ipns("v1"), (std::vector<int64_t>{5, 6, 5}));
  // A version that exists but has no BOMs gives an empty list. An unknown version, such as v3
  // below, gives no value, so callers can tell the two apart.
  EXPECT_EQ(p.get_all_bom_ipns("v2"), std::vector<int64_t>{});
  EXPECT_FALSE(p.get_all_bom_ipns("v3"));
  EXPECT_FALSE(p.get_all_subprj_ipns("v3"));

  // Removes both versions of that name, whereas get_ver returns just the first.
  p.rm_ver("v1");
  EXPECT_EQ(p.get_all_ver_names(), std::vector<std::string>{"v2"});
  p.rm_ver("v2");
  EXPECT_FALSE(p.get_version_names());
  EXPECT_FALSE(p.get_latest_ver());
}

TEST(PrjVersions, AddMultipleMovesTheListAndTimeModified) {
  Prj p = old_project({version("v1", "2024-01-01T00:00:00Z")});
  std::vector<PrjVersion> more{version("v2", "2024-02-01T00:00:00Z"), version("v3", "2024-03-01T00:00:00Z")};
  p.add_mult_ver(more);
  // The argument is emptied: its versions are moved into the project, so a caller that still needs
  // them has to copy them first.
  EXPECT_TRUE(more.empty());
  EXPECT_EQ(p.get_all_ver_names(), (std::vector<std::string>{"v1", "v2", "v3"}));
  EXPECT_GT(p.time_modified, at("2020-01-01T00:00:00Z"));

  Prj added = old_project();
  added.add_ver(version("v1", "2024-01-01T00:00:00Z"));
  EXPECT_GT(added.time_modified, at("2020-01-01T00:00:00Z"));
  // Adding a version moves the modification time only, not the creation time.
  EXPECT_EQ(added.time_created, at("2020-01-01T00:00:00Z"));

  Prj q = old_project({version("v1", "2024-01-01T00:00:00Z")});
  q.rm_ver("nope");  // nothing removed, but the time moves
  EXPECT_EQ(q.versions.size(), 1u);
  EXPECT_GT(q.time_modified, at("2020-01-01T00:00:00Z"));
}

TEST(PrjReferences, RemovalMatchesIpnAndVersionTogether) {
  // Only the reference to BOM 5 at version A goes; 5 at B and 7 at A are other references.
  PrjVersion v = version("v1", "2024-01-01T00:00:00Z", {{5, "B", 1}, {7, "A", 1}, {5, "A", 2}, {8, "C", 1}},
                         {{5, "B", 1}, {7, "A", 1}, {5, "A", 2}, {8, "C", 1}});
  // Works on a copy, as v in its full state is used again for the three projects below.
  PrjVersion w = v;
  w.rm_bom(5, "A");
  w.rm_subprj(5, "A");
  std::vector<PrjBom> boms{{5, "B", 1}, {7, "A", 1}, {8, "C", 1}};
  std::vector<Subprj> subs{{5, "B", 1}, {7, "A", 1}, {8, "C", 1}};
  EXPECT_EQ(w.boms, boms);
  EXPECT_EQ(w.sub_projects, subs);

  Prj p = old_project({v});
  // The project's call takes the version name, then the reference's version, then the ipn; the
  // version's own rm_bom takes the ipn first.
  EXPECT_TRUE(p.rm_version_bom("v1", "A", 5));
  EXPECT_TRUE(p.rm_version_subprj("v1", "A", 5));
  EXPECT_EQ(p.versions[0].boms, boms);
  EXPECT_EQ(p.versions[0].sub_projects, subs);
  EXPECT_GT(p.time_modified, at("2020-01-01T00:00:00Z"));

  // Nothing matches: still true, and the time still moves.
  Prj q = old_project({v});
  EXPECT_TRUE(q.rm_version_bom("v1", "Z", 99));
  EXPECT_EQ(q.versions[0], v);
  EXPECT_GT(q.time_modified, at("2020-01-01T00:00:00Z"));

  // No such version: false, project unchanged.
  Prj r = old_project({v});
  // A full copy including the times, so the comparison at the end also shows that a failed call
  // does not stamp the project.
  const Prj before = r;
  EXPECT_FALSE(r.rm_version_bom("v9", "A", 5));
  EXPECT_FALSE(r.rm_version_subprj("v9", "A", 5));
  EXPECT_FALSE(r.add_version_bom("v9", {1, "x", 1}));
  EXPECT_FALSE(r.add_version_subprj("v9", {1, "x", 1}));
  EXPECT_EQ(r, before);
}

TEST(PrjReferences, RemovalByATextHeldInTheListItself) {
  // The text to remove may be the stored text of the first match; every match still goes.
  const char* t = "2024-01-01T00:00:00Z";
  // Three versions named a around one b. The match after b matters, because it is reached when
  // entries may already have moved.
  Prj p = old_project({version("a", t), version("a", t), version("b", t), version("a", t)});
  // The name passed is the one stored in the first entry. If a removal compared against that slot
  // while shifting entries, b would move into it and the last a would no longer match and would
  // stay.
  p.rm_ver(p.versions[0].version);
  EXPECT_EQ(p.get_all_ver_names(), std::vector<std::string>{"b"});

  PrjVersion v = version("v", t, {{5, "A", 1}, {5, "A", 2}, {6, "B", 1}, {5, "A", 3}},
                         {{5, "A", 1}, {5, "A", 2}, {6, "B", 1}, {5, "A", 3}});
  // Copied before v is changed, so the same removal can be run through the project and the two
  // results compared at the end.
  Prj q = old_project({v});
  v.rm_bom(5, v.boms[0].bom_version);
  v.rm_subprj(5, v.sub_projects[0].version);
  EXPECT_EQ(v.boms, (std::vector<PrjBom>{{6, "B", 1}}));
  EXPECT_EQ(v.sub_projects, (std::vector<Subprj>{{6, "B", 1}}));
  EXPECT_TRUE(q.rm_version_bom("v", q.versions[0].boms[0].bom_version, 5));
  EXPECT_TRUE(q.rm_version_subprj("v", q.versions[0].sub_projects[0].version, 5));
  EXPECT_EQ(q.versions[0], v);
}

// Where two versions share a name, a reference is added to the first one and the second stays as
// it is.
TEST(PrjReferences, AddGoesToTheFirstVersionOfThatName) {
  Prj p = old_project({version("v1", "2024-01-01T00:00:00Z"), version("v1", "2024-02-01T00:00:00Z")});
  EXPECT_TRUE(p.add_version_bom("v1", {5, "A", 2}));
  EXPECT_TRUE(p.add_version_subprj("v1", {7, "r", 3}));
  EXPECT_GT(p.time_modified, at("2020-01-01T00:00:00Z"));
  EXPECT_EQ(p.versions[0].boms.size(), 1u);
  EXPECT_TRUE(p.versions[1].boms.empty());
  // Ipn, version and quantity come from three separate calls, each with one value per sub-project.
  EXPECT_EQ(p.get_all_subprj_ipns("v1"), std::vector<int32_t>{7});
  EXPECT_EQ(p.get_all_subprj_versions("v1"), std::vector<std::string>{"r"});
  EXPECT_EQ(p.get_all_subprj_quantities("v1"), std::vector<int32_t>{3});

  // Changes through the version itself leave the project's time alone.
  Prj q = old_project({version("v1", "2024-01-01T00:00:00Z")});
  // The pointer leads to the version stored in the project, but the version has no link back to
  // the project and so cannot move its time.
  q.get_ver_mut("v1")->add_bom({1, "a", 1});
  EXPECT_EQ(q.time_modified, at("2020-01-01T00:00:00Z"));
  EXPECT_EQ(q.get_ver_mut("v9"), nullptr);
}

// Lookups by ipn take the first entry that matches: BOM 5 is held at A and at B, and A is
// returned.
TEST(PrjReferences, VersionGettersGiveNoneForMissingEntries) {
  PrjVersion v =
      version("v1", "2024-01-01T00:00:00Z", {{5, "A", 2}, {5, "B", 1}}, {{7, "r", 3}, {7, "s", 4}});
  EXPECT_EQ(v.get_bom_ver(5), "A");
  EXPECT_FALSE(v.get_bom_ver(6));
  EXPECT_EQ(v.get_bom(6), nullptr);
  // get_bom returns a pointer to the stored entry, so the write is visible in boms; for an ipn
  // that is not there it is null.
  v.get_bom(5)->quantity = 9;
  EXPECT_EQ(v.boms[0].quantity, 9);
  EXPECT_EQ(v.get_subprj_from_idx(1), (Subprj{7, "s", 4}));
  // Indexes count from zero, so with two sub-projects 1 is the last valid one and 2 gives no
  // value.
  EXPECT_FALSE(v.get_subprj_from_idx(2));
  EXPECT_EQ(v.get_subprj_from_ipn(7), (Subprj{7, "r", 3}));
  EXPECT_FALSE(v.get_subprj_from_ipn(8));
}

TEST(PrjOrder, SortsFieldByField) {
  // The projects differ only in these three fields, so the remaining ones cannot decide a
  // comparison.
  auto named = [](std::string name, int64_t ipn, std::optional<std::string> ptype = std::nullopt) {
    Prj p = old_project();
    p.name = std::move(name);
    p.ipn = ipn;
    p.output_ptype = std::move(ptype);
    return p;
  };
  // Name decides first, then ipn as a signed number: -2 comes before 3 within "a", and "a" comes
  // before "ab" because it is a prefix of it.
  std::vector<Prj> ps{named("b", 1), named("a", 3), named("a", -2), named("ab", 0)};
  std::stable_sort(ps.begin(), ps.end());
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& p : ps) got.emplace_back(p.name, p.ipn);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"a", -2}, {"a", 3}, {"ab", 0}, {"b", 1}}));

  // Name and ipn are equal here, so the comparison gets as far as the output part type.
  EXPECT_LT(named("a", 1), named("a", 1, ""));  // no output part type before the empty text
  EXPECT_LT(version("v", "2024-01-01T00:00:00Z"), version("v", "2024-01-01T00:00:00.000000001Z"));
  // A lifecycle compares by its number, not by its name: production (1) before nrnd (2).
  PrjVersion production = version("v", "2024-01-01T00:00:00Z"), nrnd = production;
  production.lifecycle = qm::Lifecycle::Production;
  nrnd.lifecycle = qm::Lifecycle::NRND;
  nrnd.time_created = at("2023-01-01T00:00:00Z");  // an earlier field decides before the time
  EXPECT_LT(production, nrnd);
  // The first field decides alone: -1 is below 0, although "z" sorts after "a".
  EXPECT_LT((PrjBom{-1, "z", 0}), (PrjBom{0, "a", 0}));
  EXPECT_LT((Subprj{1, "Z", 0}), (Subprj{1, "a", 0}));  // byte order
}

// The project and its versions print times in different forms: the project with weekday and
// offset, a version as date and time with "UTC".
TEST(PrjText, DisplayForms) {
  Prj p = old_project();
  // Set to a fixed time that differs from the creation time, so that swapped times would show in
  // the text.
  p.time_modified = at("2024-03-01T09:30:00Z");
  EXPECT_EQ(p.to_string(),
            "{ ipn: 12, name: amp, pn: AMP-1, time created: Wed, 01 Jan 2020 00:00:00 +0000, "
            "time modified: Fri, 01 Mar 2024 09:30:00 +0000, versions:[]}");

  PrjVersion bare = version("v1", "2024-03-01T09:30:00.25Z");
  // A fraction of .25 is printed with three digits as .250, and a time without a fraction prints
  // none. Empty lists print as plain brackets.
  EXPECT_EQ(bare.to_string(),
            "{ version: v1, author: ann, time_created: 2024-03-01 09:30:00.250 UTC, boms: [], subprjs: [] }");

  PrjVersion full = version("v2", "2024-03-01T09:30:00Z", {{5, "A", 2}, {-6, "B", 1}}, {{7, "r", -3}});
  // Each entry is followed by a comma and a space, the last one too, so a non-empty list ends in
  // ", ]". Negative numbers are printed as they are.
  EXPECT_EQ(
      full.to_string(),
      "{ version: v2, author: ann, time_created: 2024-03-01 09:30:00 UTC, boms: [{ipn: 5, version: A, "
      "quantity: 2}, {ipn: -6, version: B, quantity: 1}, ], subprjs: [{ipn: 7, version: r, quantity: -3}, "
      "] }");
  p.versions = {bare, bare};
  // Versions inside a project are also each followed by a comma, but here without a space.
  EXPECT_EQ(p.to_string(),
            "{ ipn: 12, name: amp, pn: AMP-1, time created: Wed, 01 Jan 2020 00:00:00 +0000, "
            "time modified: Fri, 01 Mar 2024 09:30:00 +0000, versions:[" +
                bare.to_string() + "," + bare.to_string() + ",]}");
}

// to_json wraps the project in an array, and from_json reads such an array and returns its first
// element.
TEST(PrjText, OneElementArrayForms) {
  auto p = qm::json::from_text<Prj>(kPrjText).value();
  auto text = p.to_json();
  EXPECT_EQ(text.substr(0, 2), "[{");
  EXPECT_EQ(text.substr(text.size() - 2), "}]");
  EXPECT_EQ(Prj::from_json(text).value(), p);

  Prj other = p;
  other.ipn = 99;
  auto two = "[" + qm::json::to_text(p) + "," + qm::json::to_text(other) + "]";
  EXPECT_EQ(Prj::from_json(two).value().ipn, 12);
  EXPECT_FALSE(Prj::from_json("[]"));
  // The second element lacks required fields. Although only the first would be returned, the whole
  // text is refused, so all elements have to parse.
  EXPECT_FALSE(Prj::from_json("[" + qm::json::to_text(p) + R"(,{"name":"x"}])"));
}

// create leaves the optional parts empty and sets both times to the same value. NewPrj is the body
// sent to create a project, without the fields that the server assigns.
TEST(PrjConstruction, CreateAndRequestBody) {
  Prj p = Prj::create(4, "amp", "AMP-1");
  EXPECT_EQ(p.time_created, p.time_modified);
  EXPECT_TRUE(p.mfg.empty());
  EXPECT_FALSE(p.output_ptype);
  EXPECT_TRUE(p.versions.empty());

  PrjVersion v = PrjVersion::create("v1", "ann");
  EXPECT_TRUE(v.project_mpn.empty());
  EXPECT_EQ(v.lifecycle, qm::Lifecycle{});
  EXPECT_TRUE(v.boms.empty() && v.sub_projects.empty());

  p.mfg = "acme";
  p.output_ptype = "amplifiers";
  // The version has no sub-projects on purpose: their entries carry an "ipn" key, which would
  // upset the search for that word below.
  p.versions = {version("v1", "2024-03-01T09:30:00Z")};
  auto body = qm::json::to_text(NewPrj::from(p));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix of
  // the body and with it the order of the keys.
  EXPECT_EQ(
      body.rfind(R"({"name":"amp","mfg":"acme","mpn":"AMP-1","outputPtype":"amplifiers","versions":[{)", 0),
      0u)
      << body;
  EXPECT_EQ(body.find("ipn"), std::string::npos);  // the identity and times are not sent

  Prj back = Prj::from_new(NewPrj{"amp", "acme", "AMP-1", std::nullopt, {}});
  // A new project has no identity yet, so the ipn is 0 until one is assigned.
  EXPECT_EQ(back.ipn, 0);
  EXPECT_EQ(back.mfg, "acme");
  EXPECT_TRUE(back.versions.empty());
}

// The search is a case-sensitive substring match on version names: "rev" finds rev1 and rev3 but
// not Rev2. Hits keep the list's order, and an empty query returns every version.
TEST(PrjSearch, VersionNamesBySubstring) {
  Prj p = old_project({version("rev1", "2024-01-01T00:00:00Z"), version("Rev2", "2024-01-01T00:00:00Z"),
                       version("rev3", "2024-01-01T00:00:00Z")});
  auto names = [](const std::vector<PrjVersion>& vs) {
    std::vector<std::string> out;
    for (const auto& v : vs) out.push_back(v.version);
    return out;
  };
  EXPECT_EQ(names(p.search({"rev"})), (std::vector<std::string>{"rev1", "rev3"}));
  EXPECT_EQ(names(p.search({""})).size(), 3u);
  EXPECT_TRUE(p.search({"x"}).empty());
}

}  // namespace
