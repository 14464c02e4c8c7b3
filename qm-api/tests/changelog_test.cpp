#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/distributor.hpp"
#include "boms/bom.hpp"
#include "changelog/changelog.hpp"
#include "containers/container.hpp"
#include "json/record.hpp"
#include "parts/part.hpp"
#include "prjs/prj.hpp"
#include "production/production.hpp"
#include "sensors/sensor.hpp"

namespace {

using qm::changelog::ChangeLogEntry;
using qm::changelog::ChangeType;
using qm::changelog::EntityType;
using qm::changelog::read_entries;

std::string entry(const std::string& entity, const std::string& change = R"("update")",
                  const std::string& data = R"({"ipn":7})") {
  return R"({"entityType":)" + entity + R"(,"changeType":)" + change +
         R"(,"changedAt":"2024-03-01T10:30:00+01:00","entityData":)" + data + "}";
}

TEST(ChangeLogJson, AllEntityTypeNames) {
  const char* names[] = {"parts",
                         "parttypes",
                         "projects",
                         "boms",
                         "prjversion",
                         "bomversion",
                         "ordersources",
                         "productionorders",
                         "producedprojects",
                         "sensors",
                         "containers",
                         "sensorpos",
                         "distributors",
                         "distributorparts",
                         "distributorpricebreaks",
                         "productionorderlines",
                         "bomversionparts",
                         "prjversionboms",
                         "prjsubprjs",
                         "partalternates",
                         "partinfofields",
                         "partinfotitles",
                         "containertype",
                         "sensortypes",
                         "distfieldmap",
                         "distributorparttypes"};
  std::string answer = "[";
  for (const char* n : names) answer += entry(std::string("\"") + n + "\"") + ",";
  answer.back() = ']';
  auto list = read_entries(answer);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 26u);
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(int((*list)[i].entity_type), i) << names[i];
    EXPECT_EQ(qm::changelog::name_of(EntityType(i)), names[i]);
  }
  EXPECT_EQ((*list)[0].changed_at.to_rfc3339(), "2024-03-01T09:30:00Z");
}

TEST(ChangeLogJson, ChangeTypesAndObjectForm) {
  struct Case {
    std::string entity, change;
    int entity_number, change_number;  // -1: the answer fails
  } cases[] = {
      {R"("boms")", R"("insert")", 3, 0},
      {R"("boms")", R"("update")", 3, 1},
      {R"("boms")", R"("delete")", 3, 2},
      {R"({"boms":null})", R"({"delete":null})", 3, 2},
      {R"({"boms":1})", R"("insert")", -1, -1},
      {R"({"boms":null,"parts":null})", R"("insert")", -1, -1},
      {R"("containertype")", R"("insert")", 22, 0},
      {R"("Parts")", R"("insert")", -1, -1},
      {R"("parts")", R"("Insert")", -1, -1},
      {R"("parts")", R"("upsert")", -1, -1},
      {"0", R"("insert")", -1, -1},
  };
  for (const auto& c : cases) {
    auto r = read_entries("[" + entry(c.entity, c.change) + "]");
    EXPECT_EQ(r.has_value(), c.entity_number >= 0) << c.entity << " " << c.change;
    if (r) {
      EXPECT_EQ(int(r->at(0).entity_type), c.entity_number);
      EXPECT_EQ(int(r->at(0).change_type), c.change_number);
    }
  }
  EXPECT_EQ(qm::changelog::name_of(ChangeType::Insert), "insert");
  EXPECT_EQ(qm::changelog::name_of(ChangeType::Update), "update");
  EXPECT_EQ(qm::changelog::name_of(ChangeType::Delete), "delete");
}

TEST(ChangeLogJson, OneBadEntryFailsTheWholeAnswer) {
  auto good = entry(R"("parts")");
  auto bad = read_entries("[" + good + "," + entry(R"("containertypes")") + "," + good + "]");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("containertypes"), std::string::npos) << bad.error().message;

  EXPECT_FALSE(read_entries(
      "[" + good + R"(,{"entityType":"parts","changeType":"insert","changedAt":"2024-03-01T10:30:00Z"}])"));
  EXPECT_FALSE(
      read_entries("[" + entry(R"("parts")", R"("insert")", R"(1,"entityData":2)") + "]"));  // duplicate
  EXPECT_FALSE(read_entries(
      R"([{"entityType":"parts","changeType":"insert","changedAt":"2024-03-01T10:30:00","entityData":1}])"));
  EXPECT_EQ(read_entries("[]").value().size(), 0u);
}

TEST(ChangeLogJson, EntityDataIsAnyValueNullIncluded) {
  auto list = read_entries(
      "[" + entry(R"("boms")", R"("delete")", "null") + "," +
      entry(R"("boms")", R"("delete")", R"({"z":1,"a":[1.5,"x"],"z":2})") + "," +
      R"(["sensors","insert","2024-03-01T09:30:00Z","abc"],)" +
      R"({"entityType":"boms","changeType":"insert","changedAt":"2024-03-01T09:30:00Z","entityData":3,"extra":[{}]}])");
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 4u);
  EXPECT_TRUE((*list)[0].entity_data.is_null());
  EXPECT_EQ(qm::json::to_text((*list)[1].entity_data), R"({"a":[1.5,"x"],"z":2})");
  EXPECT_EQ((*list)[2].entity_type, EntityType::Sensors);
  EXPECT_EQ((*list)[2].entity_data.as_string(), "abc");
  EXPECT_EQ((*list)[3].entity_data, qm::json::Value(int64_t{3}));
}

TEST(ChangeLogMembers, TypedMembersOfEntityData) {
  auto read = [](const std::string& data) {
    return read_entries("[" + entry(R"("parts")", R"("delete")", data) + "]").value().at(0);
  };
  ChangeLogEntry e = read(R"({"ptype":"resistor","ipn":42,"big":4294967296,"neg":-5,"frac":5.0,
    "exp":5e0,"str":"42","huge":9223372036854775808,"min":-9223372036854775808})");
  EXPECT_EQ(e.text("ptype"), "resistor");
  EXPECT_FALSE(e.text("ipn"));
  EXPECT_FALSE(e.text("missing"));
  EXPECT_EQ(e.number("ipn"), 42);
  EXPECT_EQ(e.number("neg"), -5);
  EXPECT_EQ(e.number("min"), INT64_MIN);
  for (const char* k : {"frac", "exp", "str", "huge", "missing", "ptype"}) EXPECT_FALSE(e.number(k)) << k;
  EXPECT_EQ(e.id("ipn"), 42);
  EXPECT_EQ(e.number("big"), 4294967296);
  EXPECT_FALSE(e.id("big"));  // would wrap to 0
  EXPECT_FALSE(e.id("min"));

  for (const char* data : {"null", "[1]", R"("ipn")", "7"}) {
    ChangeLogEntry other = read(data);
    EXPECT_FALSE(other.number("ipn")) << data;
    EXPECT_FALSE(other.text("ptype")) << data;
  }
}

template <class T>
bool decodes(const ChangeLogEntry& e) {
  return qm::json::from_value<T>(e.entity_data).has_value();
}

TEST(ChangeLogMembers, EntityDataReadsAsTheRecordOfItsRow) {
  const std::string t = R"("2024-03-01T09:30:00Z")";
  struct Case {
    const char* entity;
    std::string data;
    bool (*decode)(const ChangeLogEntry&);
    bool ok;
  } cases[] = {
      {"parts",
       R"({"ipn":1,"lifecycle":"nrnd","ptype":"r","mpn":"m","mfg":"f","prjVersion":null,"prjIpn":null,"timeCreated":)" +
           t + R"(,"timeModified":)" + t + R"(,"dist":{},"info":{}})",
       decodes<qm::parts::Part>, true},
      {"projects",
       R"({"name":"n","ipn":42,"mfg":"","mpn":"p","outputPtype":null,"timeCreated":)" + t +
           R"(,"timeModified":)" + t + "}",
       decodes<qm::prjs::Prj>, true},
      {"projects", R"({"ipn":42})", decodes<qm::prjs::Prj>, false},
      {"boms", R"(["b",7,1,)" + t + "," + t + "]", decodes<qm::boms::Bom>, true},
      {"ordersources", R"({"name":"s","contactInfo":{"n":1.0}})", decodes<qm::production::OrderSource>, true},
      {"productionorders",
       R"({"id":3,"requestor":"r","status":"pending","timeCreated":)" + t + R"(,"lines":[]})",
       decodes<qm::production::ProductionOrder>, true},
      {"producedprojects",
       R"({"id":1,"serialNumber":2,"projectMpn":"p","projectVersion":"v","prjIpn":3,"orderId":3})",
       decodes<qm::production::ProducedProject>, true},
      {"sensors", R"({"sn":"S","sensorType":"t","quantity":4,"firstRegistered":)" + t + "}",
       decodes<qm::sensors::Sensor>, true},
      {"containers",
       R"({"ipn":2,"sn":"C","location":"","containerType":"b","xmax":1,"ymax":1,"sensors":{" [0,0] ":"S"}})",
       decodes<qm::containers::Container>, true},
      {"containers",
       R"({"ipn":2,"sn":"C","location":"","containerType":"b","xmax":1,"ymax":1,"sensors":{"0,0":"S"}})",
       decodes<qm::containers::Container>, false},
      {"distributors", R"({"id":1,"name":"d","plugin":"p","future":true})",
       decodes<qm::api::distributor::Distributor>, true},
  };
  for (const auto& c : cases) {
    auto list = read_entries("[" + entry(std::string("\"") + c.entity + "\"", R"("insert")", c.data) + "]");
    ASSERT_TRUE(list) << c.entity << ": " << list.error().message;
    EXPECT_EQ(c.decode(list->at(0)), c.ok) << c.entity << " " << c.data;
  }
  // Contact information survives the trip through the entry's value tree with its double intact.
  auto source = qm::json::from_value<qm::production::OrderSource>(
      read_entries("[" +
                   entry(R"("ordersources")", R"("insert")", R"({"name":"s","contactInfo":{"n":1.0}})") + "]")
          .value()
          .at(0)
          .entity_data);
  EXPECT_EQ(qm::json::to_text(*source), R"({"name":"s","contactInfo":{"n":1.0}})");
}

}  // namespace

TEST(ChangeLogJson, ValuesOutsideTheListsHaveNoName) {
  EXPECT_EQ(qm::changelog::name_of(static_cast<qm::changelog::EntityType>(99)), "");
  EXPECT_EQ(qm::changelog::name_of(static_cast<qm::changelog::ChangeType>(99)), "");
}
