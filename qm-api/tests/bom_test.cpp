/*
 * Checks the BOM records in memory: their JSON forms, the edits to versions and part lines,
 * searching and ordering. The builders give fixed times in the past, so records compare equal from
 * run to run and a change that stamps the current time shows as a later time_modified. Tests
 * mostly change a BOM step by step, so later expectations in a test depend on the edits before
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boms/bom.hpp"
#include "json/record.hpp"

namespace {

using qm::DateTime;
using qm::boms::Bom;
using qm::boms::BomVersion;
using qm::boms::Item;
using qm::boms::NewBom;

// The parse result is dereferenced unchecked, so the text must be a valid RFC 3339 time.
DateTime at(const char* text) {
  return *DateTime::parse_rfc3339(text);
}

// Takes the creation time as an argument, since the choice of the latest version depends on it.
BomVersion version(std::string name, const char* created, std::vector<Item> parts = {}) {
  BomVersion v;
  v.version = std::move(name);
  v.time_created = at(created);
  v.parts = std::move(parts);
  return v;
}

// Both times lie in 2020, so "later than 2020" is enough to detect that an edit touched
// time_modified.
Bom old_bom(std::vector<BomVersion> versions = {}) {
  Bom b;
  b.name = "main";
  b.ipn = 3;
  b.project_ipn = 12;
  b.time_created = at("2020-01-01T00:00:00Z");
  b.time_modified = b.time_created;
  b.versions = std::move(versions);
  return b;
}

std::vector<std::string> names(const std::vector<BomVersion>& vs) {
  std::vector<std::string> out;
  for (const auto& v : vs) out.push_back(v.version);
  return out;
}

TEST(BomJson, RoundTripAndArrayForm) {
  // The ipn -9007199254740993 is one past 2^53 in size, which a double cannot hold: a number read
  // through a double would come back as ...992 and fail the comparison.
  Bom b =
      old_bom({version("A", "2024-03-01T09:30:00.123Z", {{"R", 5, 2, 1}, {"C", -9007199254740993, 4, 2}})});
  auto text = qm::json::to_text(b, qm::json::Writer::Style::Pretty);
  EXPECT_EQ(qm::json::from_text<Bom>(text).value(), b);

  // The array form has no keys, so position decides: name, ipn, project ipn, the two times, then
  // versions, with versions and lines nested the same way.
  auto arr = qm::json::from_text<Bom>(
      R"(["main",3,12,"2020-01-01T00:00:00Z","2020-01-01T00:00:00Z",
          [["A","2024-03-01T09:30:00.123Z",[["R",5,2,1],["C",-9007199254740993,4,2]]]]])");
  ASSERT_TRUE(arr) << arr.error().message;
  EXPECT_EQ(*arr, b);
}

// Only versions may be left out, and only by being absent: null is refused. As an array, five
// elements pass, while four lack a time and seven are too many.
TEST(BomJson, VersionsAreDefaulted) {
  const std::string keys =
      R"("name":"main","ipn":3,"projectIpn":12,"timeCreated":"2020-01-01T00:00:00Z","timeModified":"2020-01-01T00:00:00Z")";
  const std::string five = R"(["main",3,12,"2020-01-01T00:00:00Z","2020-01-01T00:00:00Z")";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{" + keys + "}", true},
      {five + "]", true},
      {"{" + keys + R"(,"versions":null})", false},
      {R"(["main",3,12,"2020-01-01T00:00:00Z"])", false},
      {five + ",[],0]", false},
      {R"({"name":"main","ipn":3,"projectIpn":12,"timeCreated":"2020-01-01T00:00:00Z"})", false},
  };
  for (const auto& c : cases) {
    auto b = qm::json::from_text<Bom>(c.text);
    EXPECT_EQ(b.has_value(), c.ok) << c.text;
    if (b) {
      EXPECT_EQ(*b, old_bom());
    }
  }
  // Reading tolerates a missing list, but writing still puts out an empty one, as the last key.
  EXPECT_TRUE(qm::json::to_text(old_bom()).ends_with(R"(,"versions":[]})"));
}

TEST(BomVersions, LatestAndNames) {
  Bom b = old_bom();
  EXPECT_FALSE(b.get_latest_ver());
  EXPECT_FALSE(b.get_latest_ver_name());
  EXPECT_FALSE(b.get_version_names());

  b.add_ver(version("A", "2024-01-01T00:00:00Z"));
  EXPECT_GT(b.time_modified, at("2020-01-01T00:00:00Z"));
  EXPECT_EQ(b.time_created, at("2020-01-01T00:00:00Z"));
  b.add_ver(version("B", "2024-01-01T00:00:00Z"));  // same time: the later one in the list wins
  // One nanosecond before the other two and last in the list, so it shows that time decides first
  // and position only breaks ties.
  b.add_ver(version("C", "2023-12-31T23:59:59.999999999Z"));
  EXPECT_EQ(b.get_latest_ver_name(), "B");
  EXPECT_EQ(b.get_latest_ver()->version, "B");
  EXPECT_EQ(b.get_version_names(), (std::vector<std::string>{"A", "B", "C"}));

  for (const char* n : {"A", "B", "C"}) b.rm_ver(n);
  EXPECT_FALSE(b.get_version_names());  // none again, not an empty list
}

TEST(BomVersions, DuplicateNamesAndTimeModified) {
  Bom b = old_bom({version("A", "2024-01-01T00:00:00Z"), version("A", "2024-02-01T00:00:00Z"),
                   version("B", "2024-01-01T00:00:00Z")});
  // With two versions named "A" the lookup gives the first in the list, here the January one.
  // Names match by exact case.
  EXPECT_EQ(b.get_ver("A")->time_created, at("2024-01-01T00:00:00Z"));
  // The pointer leads into the versions list itself, so it must not be kept across adding or
  // removing versions.
  EXPECT_EQ(b.get_ver_mut("A"), &b.versions[0]);
  EXPECT_FALSE(b.get_ver("a"));
  EXPECT_EQ(b.get_ver_mut("a"), nullptr);

  b.get_ver_mut("B")->add_item({"R", 1, 1, 0});  // line edits leave the BOM's time alone
  EXPECT_EQ(b.time_modified, at("2020-01-01T00:00:00Z"));

  // Removing an unknown name drops nothing but still moves time_modified.
  b.rm_ver("nope");
  EXPECT_EQ(b.versions.size(), 3u);
  EXPECT_GT(b.time_modified, at("2020-01-01T00:00:00Z"));

  // Both versions named "A" go, not just the first.
  b.rm_ver("A");
  EXPECT_EQ(names(b.versions), std::vector<std::string>{"B"});

  std::vector<BomVersion> more{version("C", "2024-01-01T00:00:00Z"), version("D", "2024-01-01T00:00:00Z")};
  // The versions are moved out of the caller's list, which is left empty.
  b.add_mult_ver(more);
  EXPECT_TRUE(more.empty());
  EXPECT_EQ(names(b.versions), (std::vector<std::string>{"B", "C", "D"}));

  b.add_mult_ver(b.versions);  // its own list: nothing moves, nothing is lost
  EXPECT_EQ(names(b.versions), (std::vector<std::string>{"B", "C", "D"}));
}

TEST(BomLines, EditRemoveAndGetters) {
  const BomVersion v = version("A", "2024-01-01T00:00:00Z", {{"R", 5, 2, 1}, {"C", 5, 4, 2}, {"R", 6, 1, 3}});

  BomVersion edited = v;
  // Lines are matched by ipn alone, and each match is replaced whole: R 5 and C 5 both become L 5
  // with quantity 9 and line number 0.
  edited.edit_item({"L", 5, 9, 0});
  EXPECT_EQ(edited.parts, (std::vector<Item>{{"L", 5, 9, 0}, {"L", 5, 9, 0}, {"R", 6, 1, 3}}));
  edited.edit_item({"X", 7, 1, 1});
  EXPECT_EQ(edited.parts[2], (Item{"R", 6, 1, 3}));

  BomVersion removed = v;
  // Removal, unlike editing, needs type and ipn to match, so C 5 stays.
  removed.rm_item("R", 5);
  EXPECT_EQ(removed.parts, (std::vector<Item>{{"C", 5, 4, 2}, {"R", 6, 1, 3}}));
  removed.rm_item("X", 5);
  EXPECT_EQ(removed.parts.size(), 2u);

  // The index is the position counted from 0, not the line number: index 1 gives the line numbered
  // 2, and 3 is past the end.
  EXPECT_EQ(v.get_item_from_idx(1), (Item{"C", 5, 4, 2}));
  EXPECT_FALSE(v.get_item_from_idx(3));
  EXPECT_EQ(v.get_item_from_ipn(6), (Item{"R", 6, 1, 3}));
  EXPECT_FALSE(v.get_item_from_ipn(7));

  BomVersion fresh = BomVersion::create("B");
  fresh.init(v.parts);
  EXPECT_EQ(fresh.parts, v.parts);
  fresh.add_item({"Q", 1, 1, 0});
  EXPECT_EQ(fresh.parts.back(), (Item{"Q", 1, 1, 0}));
}

TEST(BomLines, RemovalByATextHeldInTheListItself) {
  // The text to remove may be the stored text of the first match; every match still goes.
  BomVersion v =
      version("A", "2024-01-01T00:00:00Z", {{"R", 5, 1, 1}, {"R", 5, 2, 2}, {"C", 6, 1, 3}, {"R", 5, 3, 4}});
  // The argument refers to text inside the list being changed. If the removal compared against it
  // while moving lines, "C" could land in the first slot and the last R 5 would no longer match.
  v.rm_item(v.parts[0].part_type, 5);
  EXPECT_EQ(v.parts, (std::vector<Item>{{"C", 6, 1, 3}}));

  Bom b = old_bom({version("a", "2024-01-01T00:00:00Z"), version("a", "2024-01-01T00:00:00Z"),
                   version("b", "2024-01-01T00:00:00Z"), version("a", "2024-01-01T00:00:00Z")});
  // The same hazard for version names: once "b" moved to the front, the final "a" could be kept.
  b.rm_ver(b.versions[0].version);
  EXPECT_EQ(names(b.versions), std::vector<std::string>{"b"});
}

TEST(BomSearch, VersionNamesBySubstring) {
  Bom b = old_bom({version("rev1", "2024-01-01T00:00:00Z"), version("Rev2", "2024-01-01T00:00:00Z"),
                   version("rev3", "2024-01-01T00:00:00Z")});
  // Matching respects case, so "Rev2" is not found by "rev"; an empty text matches every name.
  EXPECT_EQ(names(b.search({"rev"})), (std::vector<std::string>{"rev1", "rev3"}));
  EXPECT_EQ(names(b.search({""})).size(), 3u);
  EXPECT_TRUE(b.search({"REV"}).empty());
}

TEST(BomOrder, ByNameThenIpnThenTheRest) {
  auto named = [](std::string name, int64_t ipn) {
    Bom b = old_bom();
    b.name = std::move(name);
    b.ipn = ipn;
    return b;
  };
  // "a" sorts before "ab" as its prefix, and the ipn compares as a signed number, so -1 comes
  // before 7.
  std::vector<Bom> bs{named("b", 1), named("a", 7), named("ab", 1), named("a", -1)};
  std::stable_sort(bs.begin(), bs.end());
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& b : bs) got.emplace_back(b.name, b.ipn);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"a", -1}, {"a", 7}, {"ab", 1}, {"b", 1}}));

  Bom shorter = old_bom({version("A", "2024-01-01T00:00:00Z")});
  Bom longer = old_bom({version("A", "2024-01-01T00:00:00Z"), version("A", "2024-01-01T00:00:00Z")});
  EXPECT_LT(shorter, longer);  // a prefix list comes first
  // The ipn is compared before the quantity: 1 is less than 2, although 5 is more than 1.
  EXPECT_LT((Item{"R", 1, 5, 0}), (Item{"R", 2, 1, 0}));
}

TEST(BomConstruction, CreateConversionsAndArrayText) {
  Bom b = Bom::create("main", 12);
  EXPECT_EQ(b.ipn, 0);
  EXPECT_LE(b.time_created, b.time_modified);
  EXPECT_TRUE(b.versions.empty());
  EXPECT_EQ(Bom::create("m", 1, std::vector<BomVersion>{BomVersion::create("A")}).versions.size(), 1u);

  b.versions = {version("A", "2024-01-01T00:00:00Z")};
  b.ipn = 4;
  // A NewBom carries neither the ipn 4 nor the version set above.
  EXPECT_EQ(qm::json::to_text(NewBom::from(b)), R"({"name":"main","projectIpn":12})");
  Bom back = Bom::from_new(NewBom{"x", 9});
  EXPECT_EQ(back.ipn, 0);
  EXPECT_EQ(back.project_ipn, 9);

  EXPECT_EQ(Bom::from_json(b.to_json()).value(), b);
  // Arrays are an accepted form, but an empty one lacks the required fields.
  EXPECT_FALSE(Bom::from_json("[]"));
  EXPECT_FALSE(Bom::from_json("{}"));
}

}  // namespace
