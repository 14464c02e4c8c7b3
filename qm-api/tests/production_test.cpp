/*
 * Pins the JSON text and the comparison rules of the production records. Literal texts are parsed
 * with from_text, and values are written with to_text and compared with exact strings or parsed
 * again, so key spelling, member order and null handling are all fixed here. Texts that must fail
 * mostly go through error_of, whose message is then searched for a telling word. kOrder is the
 * valid order from which the round-trip and equality tests derive their variants. Ordering and
 * equality are tested apart because they differ: two records can be equivalent in order and still
 * unequal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "production/production.hpp"

namespace {

using namespace qm::production;

// EXPECT_FALSE records a failure without stopping, so a text that parses after all must not reach
// r.error(). It gives an empty string instead, in which the caller's search then fails as well.
template <class T>
std::string error_of(std::string_view text) {
  auto r = qm::json::from_text<T>(text);
  EXPECT_FALSE(r) << text;
  return r ? std::string() : r.error().message;
}

// Leaves out timeCompleted, so the absent case is tested as it stands and the null case by
// inserting the member.
const char* kOrder = R"({"id":4,"requestor":"acme","status":"inProgress","timeCreated":"2024-03-01T09:30:00Z",
  "lines":[{"projectMpn":"AMP-1","projectVersion":"v1","qOrdered":10,"qCompleted":12}]})";

TEST(ProductionJson, OrderOptionalTimeAndRequiredLines) {
  auto order = qm::json::from_text<ProductionOrder>(kOrder);
  ASSERT_TRUE(order) << order.error().message;
  EXPECT_EQ(order->status, ProductionStatus::InProgress);
  EXPECT_FALSE(order->time_completed);
  EXPECT_EQ(order->lines.at(0), (OrderLine{"AMP-1", "v1", 10, 12}));  // qCompleted above qOrdered is kept

  std::string with_null = kOrder;
  // The inserted text ends in a comma and goes just before the "lines" key, which keeps the
  // document valid. Null and absent must give equal orders.
  with_null.insert(with_null.find("\"lines\""), R"("timeCompleted":null,)");
  EXPECT_EQ(qm::json::from_text<ProductionOrder>(with_null).value(), *order);

  // The pretty style puts a space after the colon, hence the space in the searched text. An unset
  // time is written as null, not left out.
  auto text = qm::json::to_text(*order, qm::json::Writer::Style::Pretty);
  EXPECT_NE(text.find("\"timeCompleted\": null"), std::string::npos) << text;
  EXPECT_EQ(qm::json::from_text<ProductionOrder>(text).value(), *order);

  // A missing "lines" is an error that names the key, while the empty array tried next is accepted
  // and written back as [].
  auto msg = error_of<ProductionOrder>(
      R"({"id":4,"requestor":"a","status":"draft","timeCreated":"2024-03-01T09:30:00Z"})");
  EXPECT_NE(msg.find("lines"), std::string::npos) << msg;

  auto empty = qm::json::from_text<ProductionOrder>(
      R"({"id":4,"requestor":"a","status":"draft","timeCreated":"2024-03-01T09:30:00Z","lines":[]})");
  ASSERT_TRUE(empty);
  EXPECT_NE(qm::json::to_text(*empty).find(R"("lines":[])"), std::string::npos);
}

TEST(ProductionJson, StatusNames) {
  struct Case {
    const char* json;
    // Otherwise the enumerator's numeric value, so reordering the enum breaks this table even if
    // the names stay.
    int number;  // -1: fails
  } cases[] = {
      {R"("draft")", 0},
      {R"("pending")", 1},
      {R"("confirmed")", 2},
      {R"("inProgress")", 3},
      {R"({"inProgress":null})", 3},
      {R"("completed")", 4},
      {R"("cancelled")", 5},
      {R"("InProgress")", -1},
      {R"("in_progress")", -1},
      {R"("Draft")", -1},
      {R"("canceled")", -1},
      {"3", -1},
      {R"(["draft"])", -1},
      {"{}", -1},
      {R"({"draft":null,"pending":null})", -1},
      {R"({"draft":1})", -1},
  };
  for (const auto& c : cases) {
    // The case text is spliced in raw and therefore brings its own quotes or braces. That lets one
    // table try strings, numbers, arrays and the one-member object form.
    auto r = qm::json::from_text<StatusResponse>(std::string(R"({"id":1,"status":)") + c.json + "}");
    EXPECT_EQ(r ? int(r->status) : -1, c.number) << c.json;
  }
  auto msg = error_of<StatusResponse>(R"({"id":1,"status":"Draft"})");
  EXPECT_NE(msg.find("cancelled"), std::string::npos) << msg;  // the accepted names are listed
  // The bound is the number of statuses in the table above; a further status is not covered until
  // it is raised.
  for (int s = 0; s < 6; ++s) {
    auto text = qm::json::to_text(StatusUpdate{ProductionStatus(s)});
    // The update has no id but the response needs one. Dropping the first character of
    // {"status":"draft"} and putting {"id":1, in front gives {"id":1,"status":"draft"}.
    EXPECT_EQ(qm::json::from_text<StatusResponse>(R"({"id":1,)" + text.substr(1)).value().status,
              ProductionStatus(s));
  }
}

TEST(ProductionJson, ProducedProjectRanges) {
  // Takes the number as text, so that values too large for an int and forms such as 1.0 reach the
  // parser unchanged.
  auto with_ipn = [](const char* ipn) {
    return std::string(R"({"id":1,"serialNumber":2,"projectMpn":"p","projectVersion":"v","prjIpn":)") + ipn +
           R"(,"orderId":3})";
  };
  EXPECT_NE(error_of<ProducedProject>(with_ipn("2147483648")).find("out of range"), std::string::npos);
  EXPECT_EQ(qm::json::from_text<ProducedProject>(with_ipn("2147483647")).value().prj_ipn, 2147483647);
  // The literal 2147483648 does not fit a 32-bit int, so the minimum is built as -2147483647 - 1.
  EXPECT_EQ(qm::json::from_text<ProducedProject>(with_ipn("-2147483648")).value().prj_ipn, -2147483647 - 1);
  // A whole number written with a fraction is still refused for an integer field.
  EXPECT_FALSE(qm::json::from_text<ProducedProject>(with_ipn("1.0")));
  auto p = qm::json::from_text<ProducedProject>(with_ipn("5")).value();
  EXPECT_FALSE(p.time_completed);
  EXPECT_EQ(
      qm::json::to_text(p),
      R"({"id":1,"serialNumber":2,"projectMpn":"p","projectVersion":"v","prjIpn":5,"orderId":3,"timeCompleted":null})");
}

// contactInfo holds any JSON value. On writing, an absent one becomes null, object keys come out
// sorted, 1.0 keeps its fraction, and of a repeated key the last value stays, unlike in the typed
// records, which have fixed members.
TEST(ProductionJson, ContactInfoIsFreeForm) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"name":"s","contactInfo":null})", R"({"name":"s","contactInfo":null})"},
      {R"({"name":"s"})", R"({"name":"s","contactInfo":null})"},
      {R"({"name":"s","contactInfo":"call Bob"})", R"({"name":"s","contactInfo":"call Bob"})"},
      {R"({"name":"s","contactInfo":{"b":1,"a":[1.0,true]}})",
       R"({"name":"s","contactInfo":{"a":[1.0,true],"b":1}})"},
      {R"({"name":"s","contactInfo":{"a":1,"a":2}})", R"({"name":"s","contactInfo":{"a":2}})"},
  };
  for (const auto& c : cases) {
    auto s = qm::json::from_text<OrderSource>(c.in);
    ASSERT_TRUE(s) << c.in << ": " << s.error().message;
    EXPECT_EQ(qm::json::to_text(*s), c.out);
  }
  EXPECT_FALSE(qm::json::from_text<OrderSource>(R"({"name":"s","contactInfo":{"a":1}} x)"));
}

TEST(ProductionEquality, ContactInfoKeepsIntegersApartFromDoubles) {
  auto source = [](const char* contact) {
    return qm::json::from_text<OrderSource>(std::string(R"({"name":"s","contactInfo":)") + contact + "}")
        .value();
  };
  // 1 and 1.0 are different kinds of value, also when nested, whereas 1.5 and 1.50 below are the
  // same double. Object member order does not count; array order does.
  EXPECT_NE(source("1"), source("1.0"));
  EXPECT_NE(source(R"({"n":1})"), source(R"({"n":1.0})"));
  EXPECT_EQ(source(R"({"a":1,"b":"x"})"), source(R"({"b":"x","a":1})"));
  EXPECT_NE(source("[1,2]"), source("[2,1]"));
  EXPECT_NE(source("null"), source(R"("null")"));
  EXPECT_EQ(source("1.5"), source("1.50"));
}

TEST(ProductionOrder, OrderSourcesSortByNameBytes) {
  // Bytes decide, not the alphabet: 'Z' (0x5A) comes before 'a' (0x61), "ab" before the longer
  // "abc", and "alpha" last because 'l' is above 'b'.
  std::vector<OrderSource> sources{{"alpha", {}}, {"Zeta", {}}, {"ab", {}}, {"abc", {}}};
  std::stable_sort(sources.begin(), sources.end());
  std::vector<std::string> got;
  for (const auto& s : sources) got.push_back(s.name);
  EXPECT_EQ(got, (std::vector<std::string>{"Zeta", "ab", "abc", "alpha"}));

  // Only the name takes part in the ordering, so these two are equivalent yet unequal. A std::set
  // using this order would keep just one of them.
  OrderSource a{"same", qm::json::Value(int64_t{1})};
  OrderSource b{"same", qm::json::Value("x")};
  EXPECT_EQ(a.cmp(b), std::weak_ordering::equivalent);
  EXPECT_EQ(a.partial_cmp(b), std::partial_ordering::equivalent);
  EXPECT_NE(a, b);
  EXPECT_EQ(b.clone(), b);
  // 0x7F is 127 and 0xC3 is 195; read as signed chars, 0xC3 would be -61 and sort first.
  EXPECT_LT((OrderSource{"\x7f", {}}), (OrderSource{"\xc3\xa9", {}}));  // bytes compare unsigned
}

TEST(ProductionOrder, OrdersAndProducedProjectsSortById) {
  auto order = [](int32_t id) {
    ProductionOrder o;
    o.id = id;
    return o;
  };
  std::vector<ProductionOrder> orders{order(5), order(-1), order(3)};
  std::stable_sort(orders.begin(), orders.end());
  EXPECT_EQ(orders[0].id, -1);
  EXPECT_EQ(orders[1].id, 3);
  EXPECT_EQ(orders[2].id, 5);

  // The two records with id 2 have serial numbers 100 and 50 in that order. If the serial number
  // broke ties, 50 would move ahead.
  std::vector<ProducedProject> made{
      {2, 100, "", "", 0, 0, {}}, {1, 0, "", "", 0, 0, {}}, {2, 50, "", "", 0, 0, {}}};
  std::stable_sort(made.begin(), made.end());
  EXPECT_EQ(made[1].serial_number, 100);  // equal ids keep their input order
  EXPECT_EQ(made[2].serial_number, 50);
}

TEST(ProductionEquality, OrdersCompareEveryField) {
  auto base = qm::json::from_text<ProductionOrder>(kOrder).value();
  // A second line gives the swap below something to exchange: the id stays the same, so cmp sees
  // no difference while equality does.
  base.lines.push_back({"AMP-2", "v1", 1, 0});
  auto swapped = base;
  std::swap(swapped.lines[0], swapped.lines[1]);
  EXPECT_NE(base, swapped);
  EXPECT_EQ(base.cmp(swapped), std::weak_ordering::equivalent);
  auto restatused = base;
  restatused.status = ProductionStatus::Completed;
  EXPECT_NE(base, restatused);
  auto completed = base;
  // Any set time will do here; it only has to differ from the empty optional in base.
  completed.time_completed = base.time_created;
  EXPECT_NE(base, completed);
  EXPECT_EQ(base, ProductionOrder(base));
}

TEST(ProductionBodies, RequestTexts) {
  // This body spells its key order_id, while the other bodies here use camel case such as
  // contactInfo and qOrdered.
  EXPECT_EQ(qm::json::to_text(ReassignRequest{7}), R"({"order_id":7})");
  EXPECT_EQ(qm::json::to_text(NewOrderSource{"acme", {}}), R"({"name":"acme","contactInfo":null})");
  EXPECT_EQ(qm::json::to_text(NewOrderSource{"acme", qm::json::Value(1.0)}),
            R"({"name":"acme","contactInfo":1.0})");
  EXPECT_EQ(qm::json::to_text(StatusUpdate{ProductionStatus::Cancelled}), R"({"status":"cancelled"})");
  EXPECT_EQ(
      qm::json::to_text(NewProductionOrder{"acme", {{"P", "v", 2, 0}}}),
      R"({"requestor":"acme","lines":[{"projectMpn":"P","projectVersion":"v","qOrdered":2,"qCompleted":0}]})");

  // The second line has a quantity of -1: negative numbers pass through writing and reading
  // unchanged.
  LinesUpdate lines{{{"P", "v", 2, 1}, {"Q", "w", -1, 0}}};
  auto text = qm::json::to_text(lines);
  EXPECT_EQ(qm::json::from_text<LinesUpdate>(text).value(), lines);
  EXPECT_FALSE(qm::json::from_text<LinesUpdate>("{}"));
  EXPECT_EQ(qm::json::from_text<StatusResponse>(R"({"id":9,"status":{"confirmed":null}})").value(),
            (StatusResponse{9, ProductionStatus::Confirmed}));
  EXPECT_FALSE(qm::json::from_text<StatusResponse>(R"({"status":"draft"})"));
}

}  // namespace

TEST(ProductionJson, StatusOutsideTheListIsWrittenAsItsNumber) {
  // The writer falls back to a bare number, a form that does not read back as a status:
  // StatusNames shows 3 being refused.
  EXPECT_EQ(qm::json::to_text(static_cast<qm::production::ProductionStatus>(9)), "9");
}
