// The cache-side rules of the catalogue and the BOM import, on small hand-made caches: how alternates
// follow the server's answer, how an imported file's records become a version's lines, and which BOM an
// import may write to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv_test_file.hpp"
#include "data/cache/bomcache.hpp"
#include "data/cache/ptypecache.hpp"
#include "data/import/bom_import.hpp"
#include "data/services/catalogue.hpp"

namespace qm::data {
namespace {

using boms::Item;
using cache::PartTypes;

// The manufacturer is fixed to "ACME", the one the import records below use. The list of
// alternates goes in as given, duplicates included, so a test can start from a list such as {1,
// 1}.
parts::Part part(const std::string& ptype, int64_t ipn, const std::string& mpn = "",
                 std::vector<int64_t> alternates = {}) {
  parts::Part p = parts::Part::create(ipn, 0, Lifecycle::Unknown, ptype, "ACME", mpn);
  p.alternates = std::move(alternates);
  return p;
}

// "type:ipn=[alternates] ..." in cache order.
std::string alternates_of(const PartTypes& types) {
  // A part without alternates still prints, as in "C:1=[]", while a type holding no parts leaves
  // no trace in the text.
  std::string out;
  for (const auto& t : types.data)
    for (const auto& p : t.value.parts.data) {
      out += (out.empty() ? "" : " ") + t.key + ":" + std::to_string(p.key) + "=[";
      for (size_t i = 0; i < p.value.alternates.size(); ++i)
        out += (i ? "," : "") + std::to_string(p.value.alternates[i]);
      out += "]";
    }
  return out;
}

// Comparing the text of the whole cache also catches a change to a part that should have been left
// alone. In "reverse to the first type only", linking 5 to R:3 puts 5 in R:3 and 3 in C:5; R:5
// keeps [1,2] because C comes first. The two directions are independent: with R:9 not cached, C:1
// still gains 9, and unlinking under the absent type X still strips both 1s from C:5.
TEST(CatalogueAlternates, LinkAndUnlinkFollowTheFirstTypeHoldingTheAlternate) {
  struct Case {
    const char* name;
    bool link;
    const char* ptype;
    int64_t ipn, alternate;
    bool symmetric;
    const char* after;
  };
  // C holds 1 and 5, R holds 3 and 5: a reverse link goes to the first type holding the alternate.
  const Case cases[] = {
      {"one way", true, "R", 3, 1, false, "C:1=[] C:5=[1,1] R:3=[1] R:5=[1,2]"},
      {"reverse to the first type only", true, "R", 3, 5, true, "C:1=[] C:5=[1,1,3] R:3=[5] R:5=[1,2]"},
      {"already listed", true, "R", 5, 2, false, "C:1=[] C:5=[1,1] R:3=[] R:5=[1,2]"},
      {"part not cached", true, "R", 9, 1, true, "C:1=[9] C:5=[1,1] R:3=[] R:5=[1,2]"},
      {"alternate not cached", true, "R", 3, 7, true, "C:1=[] C:5=[1,1] R:3=[7] R:5=[1,2]"},
      {"every occurrence goes", false, "C", 5, 1, false, "C:1=[] C:5=[] R:3=[] R:5=[1,2]"},
      {"unlink both ways", false, "R", 5, 2, true, "C:1=[] C:5=[1,1] R:3=[] R:5=[1]"},
      {"unlink reverse in the first type only", false, "X", 1, 5, true, "C:1=[] C:5=[] R:3=[] R:5=[1,2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartTypes types;
    types.add_inner("C", 1, part("C", 1));
    // IPN 5 exists under both types, which makes the choice of the reverse side visible, and the
    // doubled 1 shows whether unlinking removes one occurrence or both.
    types.add_inner("C", 5, part("C", 5, "", {1, 1}));
    types.add_inner("R", 3, part("R", 3));
    types.add_inner("R", 5, part("R", 5, "", {1, 2}));
    if (c.link)
      catalogue::link_alternate(types, c.ptype, c.ipn, c.alternate, c.symmetric);
    else
      catalogue::unlink_alternate(types, c.ptype, c.ipn, c.alternate, c.symmetric);
    EXPECT_EQ(alternates_of(types), c.after);
  }
}

TEST(CatalogueSelections, SelectedPartNeedsTypeAndCachedPart) {
  PartTypes types;
  types.add_inner("R", 1, part("R", 1, "X1"));
  types.add_inner("C", 2, part("C", 2, "X2"));
  EXPECT_FALSE(catalogue::selected_part(types));
  EXPECT_FALSE(catalogue::unselect_part(types));
  EXPECT_FALSE(types.select_inner("R", 9));  // the type is selected all the same
  EXPECT_FALSE(catalogue::selected_part(types));
  ASSERT_TRUE(types.select_inner("R", 1));
  EXPECT_EQ(catalogue::selected_part(types)->mpn, "X1");
  types.rm_inner("R", 1);
  EXPECT_FALSE(catalogue::selected_part(types));
  // Selecting under C also moves the type selection away from R, which the last check of this test
  // relies on.
  ASSERT_TRUE(types.select_inner("C", 2));
  EXPECT_TRUE(catalogue::unselect_part(types));
  EXPECT_FALSE(types.is_selected_inner("C", 2));
  EXPECT_EQ(types.data.selected(), "C");  // the type stays selected
}

// ---- the BOM import's lines and target ----

class BomImportLines : public ::testing::Test {
 protected:
  // X1 and IPN 7 occur under both R and C, so neither the MPN nor the number identifies a part
  // without its type.
  void SetUp() override {
    types.add_inner("R", 7, part("R", 7, "X1"));
    types.add_inner("R", 8, part("R", 8, "X2"));
    types.add_inner("C", 7, part("C", 7, "X1"));
  }
  Result<std::vector<Item>> lines(const std::string& records) {
    test::CsvFile f("MFG,MPN,Type,Quantity,DNP\n" + records);
    auto table = import::csv_to_hash(f.path);
    EXPECT_TRUE(table) << table.error().message;
    DataCache cache(api::Config{}, 8, 8, 8);
    // The cache gets a copy of the fixture's types, so a test can call this helper repeatedly with
    // the same parts.
    cache.with_write([&](DataCacheInner& s) { s.part_type = types; });
    // The lookup is expected to succeed even when a record names an unknown type or part; that
    // error comes from version_lines, which reports it in record order along with bad quantities
    // and duplicates.
    auto found = import::bom_csv::look_up(cache, *table);
    EXPECT_TRUE(found);
    return import::bom_csv::version_lines(*found, *table);
  }
  PartTypes types;
};

TEST_F(BomImportLines, RecordsResolveToCachedPartsByTypeAndExactMpn) {
  auto v = lines(
      "ACME,X1,R,2,\n"
      "ACME,X1,C,1,\n"
      "ACME,nothing,Gone,5,DNP\n"  // not placed: no lookup, no line
      "ACME,X2,R,-3,\n"
      "ACME,X1,R,0,\n"  // a second X1 of R, quantity 0: no line, no conflict
      "ACME,X2,R,,\n");  // no quantity: looked up, then left out
  ASSERT_TRUE(v) << v.error().message;
  // The last number of an item is its record's position in the file, not its index in the result:
  // record 3 is not placed, so X2 from record 4 gets 4. The negative quantity is kept.
  EXPECT_EQ(*v, (std::vector<Item>{{"R", 7, 2, 1}, {"C", 7, 1, 2}, {"R", 8, -3, 4}}));
}

TEST_F(BomImportLines, FirstFailingRecordWinsWhateverItsKind) {
  struct Case {
    const char* records;
    const char* error;
  };
  const Case cases[] = {
      {"ACME,X1,R,1,\nACME,X1,Gone,1,\nACME,X2,R, 1,\n", "record 2 (line 3): Part type Gone does not exist"},
      {"ACME,X1,R,1,\nACME,X1x,R,1,\nACME,X2,R, 1,\n",
       "record 2 (line 3): Could not find part with part type, MPN: R | X1x"},
      {"ACME,X2,R, 1,\nACME,nothing,R,1,\n",
       "record 1 (line 2): bad quantity ' 1' in column 'Quantity': invalid digit found in string"},
      {"ACME,X1,R,1,\nACME,X2,R,1,\n\nACME,X2,R,1,\nACME,X1,R,1,\n",
       "record 3 (line 5): Duplicate part: R | IPN 8"},
      {"ACME,X1,R,1,\n,X9,R,1,DNP\n", "record 2 (line 3): Missing Manufacturer Name"},
      {"ACME,X1,R,1,\nACME,X9,R,,\n",  // a line without a quantity still names a cached part
       "record 2 (line 3): Could not find part with part type, MPN: R | X9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    auto v = lines(c.records);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, c.error);
  }
}

TEST(BomImportTarget, OnlyTheBomNamedExactly) {
  struct Case {
    std::vector<const char*> cached;
    std::optional<int64_t> target;  // none: a new BOM
    const char* error = nullptr;
  };
  // Neither a longer name starting with "Main" nor the lower-case "main" matches. Two exact
  // matches are an error, not a choice of the first.
  const Case cases[] = {
      {{"Main board", "Mainframe"}, std::nullopt},
      {{"Main board", "Main", "main"}, 2},
      {{"Main", "Main board", "Main"}, std::nullopt, "Cannot find the correct bom for name: Main"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    cache::BomCache boms;
    int64_t ipn = 0;
    for (const char* name : c.cached) {
      boms::Bom b = boms::Bom::create(name, 1);
      // IPNs count up from 1 in list order, so target 2 means the second name listed.
      b.ipn = ++ipn;
      boms.data.add(b.ipn, b);
    }
    auto target = import::bom_csv::target_bom(boms, "Main");
    if (c.error) {
      ASSERT_FALSE(target);
      EXPECT_EQ(target.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(target) << target.error().message;
    // The result has two layers: a failure is an error, whereas a success holding no IPN means
    // that a new BOM is wanted.
    EXPECT_EQ(*target, c.target);
  }
}

}  // namespace
}  // namespace qm::data
