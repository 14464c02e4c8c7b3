/*
 * Drives the three production caches through their server operations and compares what each one
 * sends, returns, logs and holds afterwards. A case starts from a fixture cache, runs one
 * operation against a list of scripted HTTP exchanges, then checks the result text, a one-line
 * dump of the cache and, where given, the log lines. The dumps show entries in order and the
 * selected key, so lost positions and stale selections are visible. A last test writes caches to
 * JSON and reads them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cache_remote.hpp"
#include "data/cache/productioncache.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace qm::test {
namespace {

using namespace cache_remote;
using data::cache::ProducedProjectCache;
using data::cache::ProductionOrderCache;
using data::cache::ProductionSourceCache;
using production::OrderLine;
using production::OrderSource;
using production::ProducedProject;
using production::ProductionOrder;
using production::ProductionStatus;

// Ends the expected log line wherever fetching a list fails with status 500 and the failure is
// logged; the operation's own prefix is put before it.
const std::string k500 = "Unexpected error response from server: 500 Internal Server Error";

// Reply bodies are built with the project's own serializer, so they follow the record types.
// Expected request bodies are written out as literals instead, so that a change in the sent format
// is noticed.
template <class T>
std::string js(const T& v) {
  return json::to_text(v);
}

// Equal arguments must give equal orders, because the round-trip test compares whole records.
ProductionOrder order(int32_t id, std::string requestor, ProductionStatus status = ProductionStatus::Draft) {
  ProductionOrder o;
  o.id = id;
  o.requestor = std::move(requestor);
  o.status = status;
  // A fixed time keeps repeated calls equal; the current time would make two otherwise identical
  // orders differ.
  o.time_created = *DateTime::from_unix(1700000000);
  // The literal request body in the first add_remote case repeats these values, so change both
  // together.
  o.lines.push_back(OrderLine{"P-1", "v1", 4, 0});
  return o;
}

// The serial number follows from the id, for instance 103 for id 3, so that different projects
// differ in more than their key.
ProducedProject produced(int32_t id, int32_t order_id, bool completed = false) {
  ProducedProject p;
  p.id = id;
  p.serial_number = 100 + id;
  p.project_mpn = "P-1";
  p.project_version = "v1";
  p.prj_ipn = 3;
  p.order_id = order_id;
  // The dump shows only whether this is set, as a trailing "+". The value is 100 seconds after the
  // creation time used for orders.
  if (completed) p.time_completed = *DateTime::from_unix(1700000100);
  return p;
}

// Without a mail the contact information stays unset, which is written as null in JSON and left
// out of the dump.
OrderSource source(std::string name, std::optional<std::string> mail = std::nullopt) {
  OrderSource s;
  s.name = std::move(name);
  if (mail) s.contact_info = json::Value(*mail);
  return s;
}

// "id=requestor/status".
std::string dump_orders(const ProductionOrderCache& c) {
  // The status is printed as JSON text, hence the quotes in 5=ann/"draft". Lines and times are not
  // shown, so a case cannot detect a change in those from the dump.
  return dump_entries(c, [](int32_t id, const ProductionOrder& o) {
    return std::to_string(id) + "=" + o.requestor + "/" + json::to_text(o.status);
  });
}
// "id=o<order>", "+" when completed.
std::string dump_produced(const ProducedProjectCache& c) {
  return dump_entries(c, [](int32_t id, const ProducedProject& p) {
    return std::to_string(id) + "=o" + std::to_string(p.order_id) + (p.time_completed ? "+" : "");
  });
}
// "name" or "name:<contact JSON>".
std::string dump_sources(const ProductionSourceCache& c) {
  // Prints the map key rather than the record's name, so a rename that updated the record but kept
  // the old key would show.
  return dump_entries(c, [](const std::string& key, const OrderSource& s) {
    return key + (s.contact_info ? ":" + json::to_text(*s.contact_info) : "");
  });
}

// Orders get their id from the server: adding under key 0 stores the reply under its own id, 7 in
// the first case, and returns that id. If the reply's id is already cached, the cached order wins
// and the result is "false 0". Edits reach the server even for orders that are not cached, but
// then return false and add nothing.
TEST(ProductionOrderCache, EveryServerOperation) {
  // Builds a new cache for each call, so changes made by one case cannot leak into the next.
  const std::function<ProductionOrderCache()> fixture = [] {
    ProductionOrderCache c(4);
    c.data.add_vec({order(5, "ann"), order(6, "bob", ProductionStatus::Pending)});
    // Selecting an entry lets the cases check when the selection goes: removing order 6 or
    // reloading with init_remote clears it, while editing order 5 leaves it.
    c.data.select(6);
    return c;
  };
  using C = ProductionOrderCache;
  // The dump of an untouched fixture, expected by the cases that must change nothing. Update it
  // whenever the fixture changes.
  const std::string start = R"(5=ann/"draft" 6=bob/"pending" [sel 6])";
  // The edit carries other requestor and lines: only the status may travel.
  ProductionOrder edited = order(5, "zed", ProductionStatus::Confirmed);
  edited.lines.clear();
  // Key 0 means "no id yet", so a cached order 0 must not block the add. With any other cached
  // key, such as 5 in a later case, nothing is sent at all.
  const CacheOp<C> add_over_cached_zero = [](C& c, const auto& cl, const auto& cfg) {
    c.data.add(0, order(0, "zero"));
    return yes(c.add_remote(cl, cfg, kToken, 0, order(0, "cy")));
  };

  // get_remote only adds and update_local only replaces, so each returns false where the other
  // would succeed. init_remote clears first and stays empty on failure; with two orders of id 1
  // the first is kept. import_remote replaces order 6 in place, appends order 2 and would keep an
  // order the server left out. add_vec_remote gives up at the first refusal: x stays cached, y
  // fails and z is never sent. rm_remote asks the server even for an order that is not cached, and
  // drops the local entry only on success.
  run_remote_cases<C>(
      fixture, dump_orders,
      {
          {"add_remote sends the requestor and lines",
           op_add<C>(0, order(0, "cy", ProductionStatus::Completed)),
           {{"POST", "/api/v1/production/orders", 201, js(order(7, "cy")),
             R"({"requestor":"cy","lines":[{"projectMpn":"P-1","projectVersion":"v1","qOrdered":4,"qCompleted":0}]})"}},
           "true 7",
           R"(5=ann/"draft" 6=bob/"pending" 7=cy/"draft" [sel 6])"},
          {"add_remote with key 0 sends even when an order 0 is cached",
           add_over_cached_zero,
           {{"POST", "/api/v1/production/orders", 201, js(order(7, "cy"))}},
           "true 7",
           R"(5=ann/"draft" 6=bob/"pending" 0=zero/"draft" 7=cy/"draft" [sel 6])"},
          {"add_remote of a cached key sends nothing", op_add<C>(5, order(5, "cy")), {}, "false 0", start},
          {"add_remote answered with a cached id keeps the cached order",
           op_add<C>(0, order(0, "cy")),
           {{"POST", "/api/v1/production/orders", 201, js(order(5, "cy"))}},
           "false 0",
           start},
          {"add_remote refused",
           op_add<C>(0, order(0, "cy")),
           {{"POST", "/api/v1/production/orders", 403}},
           "false 0",
           start,
           {"[qm-api] productioncache add_remote: new_order failed: Client user is not allowed to create "
            "production "
            "orders"}},
          {"edit_remote sends only the status and stores the server's order",
           op_edit<C>(5, edited),
           {{"PUT", "/api/v1/production/orders/5/status", 200,
             js(order(5, "ann", ProductionStatus::Confirmed)), R"({"status":"confirmed"})"}},
           "true",
           R"(5=ann/"confirmed" 6=bob/"pending" [sel 6])"},
          {"edit_remote of an order not cached",
           op_edit<C>(9, order(9, "x", ProductionStatus::Cancelled)),
           {{"PUT", "/api/v1/production/orders/9/status", 200,
             js(order(9, "x", ProductionStatus::Cancelled))}},
           "false",
           start},
          {"edit_remote refused",
           op_edit<C>(5, edited),
           {{"PUT", "/api/v1/production/orders/5/status", 404}},
           "false",
           start,
           {"[qm-api] productioncache edit_remote (order) failed: Production order does not exist"}},
          {"get_remote of a new order",
           op_get<C>(8),
           {{"GET", "/api/v1/production/orders/8", 200, js(order(8, "dee"))}},
           "true",
           R"(5=ann/"draft" 6=bob/"pending" 8=dee/"draft" [sel 6])"},
          {"get_remote of a cached order does not refresh it",
           op_get<C>(5),
           {{"GET", "/api/v1/production/orders/5", 200, js(order(5, "new"))}},
           "false",
           start},
          {"update_local of a cached order",
           op_update<C>(5),
           {{"GET", "/api/v1/production/orders/5", 200, js(order(5, "new"))}},
           "true",
           R"(5=new/"draft" 6=bob/"pending" [sel 6])"},
          {"update_local of an order not cached adds nothing",
           op_update<C>(8),
           {{"GET", "/api/v1/production/orders/8", 200, js(order(8, "dee"))}},
           "false",
           start},
          {"init_remote",
           op_init<C>(),
           {{"GET", "/api/v1/production/orders", 200, js(std::vector{order(1, "a"), order(1, "b")})}},
           "true",
           R"(1=a/"draft")"},
          {"init_remote that fails leaves the cache empty",
           op_init<C>(),
           {{"GET", "/api/v1/production/orders", 500}},
           "false",
           "",
           {"[qm-api] productioncache init_remote: get_all_orders failed: " + k500}},
          {"import_remote replaces what differs and removes nothing",
           op_import<C>(),
           {{"GET", "/api/v1/production/orders", 200,
             js(std::vector{order(6, "bob", ProductionStatus::Completed), order(5, "ann"), order(2, "c")})}},
           "done",
           R"(5=ann/"draft" 6=bob/"completed" 2=c/"draft" [sel 6])"},
          {"import_remote that fails",
           op_import<C>(),
           {{"GET", "/api/v1/production/orders", 500}},
           "done",
           start},
          {"add_vec_remote of nothing", op_add_vec<C>({}), {}, "false", start},
          {"add_vec_remote stops at the first failure",
           op_add_vec<C>({order(0, "x"), order(0, "y"), order(0, "z")}),
           {{"POST", "/api/v1/production/orders", 201, js(order(1, "x"))},
            {"POST", "/api/v1/production/orders", 400}},
           "false",
           R"(5=ann/"draft" 6=bob/"pending" 1=x/"draft" [sel 6])",
           {"[qm-api] productioncache add_remote: new_order failed: Client sent incorrect data"}},
          {"rm_remote of the selected order",
           op_rm<C>(6),
           {{"DELETE", "/api/v1/production/orders/6", 200}},
           "true",
           R"(5=ann/"draft")"},
          {"rm_remote of an order not cached is still sent",
           op_rm<C>(9),
           {{"DELETE", "/api/v1/production/orders/9", 200}},
           "true",
           start},
          {"rm_remote refused",
           op_rm<C>(6),
           {{"DELETE", "/api/v1/production/orders/6", 403}},
           "false",
           start},
      });
}

// Unlike orders, produced projects are removed locally when an import no longer lists them.
// Editing means completing: the record passed in is ignored and the server's answer is stored.
TEST(ProducedProjectCache, EveryServerOperation) {
  // Both projects belong to order 5, so a later o6 or o7 in a dump can only have come from a
  // server reply.
  const std::function<ProducedProjectCache()> fixture = [] {
    ProducedProjectCache c(4);
    c.data.add_vec({produced(1, 5), produced(2, 5)});
    c.data.select(2);
    return c;
  };
  using C = ProducedProjectCache;
  const std::string start = "1=o5 2=o5 [sel 2]";
  // The first case passes a record with order 9 but expects an empty request body and o5+
  // afterwards, taken from the reply. Importing projects 3 and 1 updates 1 in place, drops 2
  // together with its selection, and appends 3, giving "1=o7 3=o6". An empty list is a real answer
  // and clears the cache, whereas a failed request must leave it alone; treating the two alike
  // would wipe local data on a server error. A refused edit here expects no log line, unlike for
  // orders and sources.
  run_remote_cases<C>(
      fixture, dump_produced,
      {
          {"edit_remote completes it; the record passed is not sent",
           op_edit<C>(1, produced(1, 9)),
           {{"PUT", "/api/v1/production/produced/1", 200, js(produced(1, 5, true)), ""}},
           "true",
           "1=o5+ 2=o5 [sel 2]"},
          {"edit_remote of one not cached",
           op_edit<C>(7, produced(7, 5)),
           {{"PUT", "/api/v1/production/produced/7", 200, js(produced(7, 5, true))}},
           "false",
           start},
          {"edit_remote refused, nothing logged",
           op_edit<C>(1, produced(1, 5)),
           {{"PUT", "/api/v1/production/produced/1", 403}},
           "false",
           start},
          {"get_remote",
           op_get<C>(3),
           {{"GET", "/api/v1/production/produced/3", 200, js(produced(3, 6))}},
           "true",
           "1=o5 2=o5 3=o6 [sel 2]"},
          {"update_local",
           op_update<C>(1),
           {{"GET", "/api/v1/production/produced/1", 200, js(produced(1, 6))}},
           "true",
           "1=o6 2=o5 [sel 2]"},
          {"init_remote that fails",
           op_init<C>(),
           {{"GET", "/api/v1/production/produced", 500}},
           "false",
           "",
           {"[qm-api] productioncache init_remote: get_all_produced failed: " + k500}},
          {"import_remote drops what the server no longer lists, the selection with it",
           op_import<C>(),
           {{"GET", "/api/v1/production/produced", 200, js(std::vector{produced(3, 6), produced(1, 7)})}},
           "done",
           "1=o7 3=o6"},
          {"import_remote of an empty list empties the cache",
           op_import<C>(),
           {{"GET", "/api/v1/production/produced", 200, "[]"}},
           "done",
           ""},
          {"import_remote that fails removes nothing",
           op_import<C>(),
           {{"GET", "/api/v1/production/produced", 500}},
           "done",
           start},
      });
}

// Sources are keyed by name, so adding returns 0 as the id even on success, and an edit can change
// the key itself.
TEST(ProductionSourceCache, EveryServerOperation) {
  // One source has contact information and the other none, so cases can show it being gained,
  // replaced or lost.
  const std::function<ProductionSourceCache()> fixture = [] {
    ProductionSourceCache c(4);
    c.data.add_vec({source("Acme", "a@acme"), source("Bolt")});
    c.data.select("Bolt");
    return c;
  };
  using C = ProductionSourceCache;
  const std::string start = R"(Acme:"a@acme" Bolt [sel Bolt])";
  // Shared first step of the cases where the server says the name is taken. What follows depends
  // on whether a source of that name can be found.
  const Exchange exists{"POST", "/api/v1/production/sources", 409};
  // After a 409 the cache looks for the record's name, first locally, then in the server's list.
  // Key acme is not cached, so the POST goes out, but the name Acme is found locally and no GET
  // follows. Cog is adopted from the list with the server's contact information; if the list lacks
  // it or fails, the add fails and is logged. Renaming the selected Bolt to Bolt2 keeps its
  // position but drops the selection, while editing under the same name keeps it. Import clears
  // Acme's contact information because the server's record has none, yet keeps the unlisted Bolt.
  run_remote_cases<C>(
      fixture, dump_sources,
      {
          {"add_remote",
           op_add<C>("Cog", source("Cog", "c@cog")),
           {{"POST", "/api/v1/production/sources", 201, js(source("Cog", "c@cog")),
             R"({"name":"Cog","contactInfo":"c@cog"})"}},
           "true 0",
           R"(Acme:"a@acme" Bolt Cog:"c@cog" [sel Bolt])"},
          {"add_remote of a cached key sends nothing",
           op_add<C>("Bolt", source("Bolt")),
           {},
           "false 0",
           start},
          {"already exists: the cached source of that name",
           op_add<C>("acme", source("Acme")),
           {exists},
           "true 0",
           start},
          {"already exists: the source of that name from the server's list",
           op_add<C>("Cog", source("Cog")),
           {exists,
            {"GET", "/api/v1/production/sources", 200, js(std::vector{source("Zed"), source("Cog", "c")})}},
           "true 0",
           R"(Acme:"a@acme" Bolt Cog:"c" [sel Bolt])"},
          {"already exists: a list of other sources adopts none",
           op_add<C>("Cog", source("Cog")),
           {exists, {"GET", "/api/v1/production/sources", 200, js(std::vector{source("Zed")})}},
           "false 0",
           start,
           {"[qm-api] productioncache add_remote failed: Order source already exists"}},
          {"already exists: an empty list",
           op_add<C>("Cog", source("Cog")),
           {exists, {"GET", "/api/v1/production/sources", 200, "[]"}},
           "false 0",
           start,
           {"[qm-api] productioncache add_remote failed: Order source already exists"}},
          {"already exists: the list fails",
           op_add<C>("Cog", source("Cog")),
           {exists, {"GET", "/api/v1/production/sources", 500}},
           "false 0",
           start,
           {"[qm-api] productioncache add_remote: failed to fetch existing order sources: " + k500}},
          {"add_remote refused",
           op_add<C>("Cog", source("Cog")),
           {{"POST", "/api/v1/production/sources", 403}},
           "false 0",
           start,
           {"[qm-api] productioncache add_remote failed: Client user is not allowed to create order "
            "sources"}},
          {"edit_remote renaming the selected source",
           op_edit<C>("Bolt", source("Bolt2")),
           {{"PUT", "/api/v1/production/sources/Bolt", 200, js(source("Bolt2")),
             R"({"name":"Bolt2","contactInfo":null})"}},
           "true",
           R"(Acme:"a@acme" Bolt2)"},
          {"edit_remote stores the server's source",
           op_edit<C>("Acme", source("Acme", "new")),
           {{"PUT", "/api/v1/production/sources/Acme", 200, js(source("Acme", "server"))}},
           "true",
           R"(Acme:"server" Bolt [sel Bolt])"},
          {"edit_remote refused",
           op_edit<C>("Acme", source("Acme")),
           {{"PUT", "/api/v1/production/sources/Acme", 404}},
           "false",
           start,
           {"[qm-api] productioncache edit_remote (source) failed: Order source does not exist"}},
          {"get_remote",
           op_get<C>("Cog"),
           {{"GET", "/api/v1/production/sources/Cog", 200, js(source("Cog"))}},
           "true",
           R"(Acme:"a@acme" Bolt Cog [sel Bolt])"},
          {"update_local",
           op_update<C>("Bolt"),
           {{"GET", "/api/v1/production/sources/Bolt", 200, js(source("Bolt", "b"))}},
           "true",
           R"(Acme:"a@acme" Bolt:"b" [sel Bolt])"},
          {"init_remote that fails",
           op_init<C>(),
           {{"GET", "/api/v1/production/sources", 500}},
           "false",
           "",
           {"[qm-api] productioncache init_remote: get_all_sources failed: " + k500}},
          {"import_remote replaces what differs (contact information too)",
           op_import<C>(),
           {{"GET", "/api/v1/production/sources", 200, js(std::vector{source("Acme"), source("Cog")})}},
           "done",
           R"(Acme Bolt Cog [sel Bolt])"},
          {"add_vec_remote",
           op_add_vec<C>({source("Cog")}),
           {{"POST", "/api/v1/production/sources", 201, js(source("Cog"))}},
           "true",
           R"(Acme:"a@acme" Bolt Cog [sel Bolt])"},
          {"rm_remote of the selected source",
           op_rm<C>("Bolt"),
           {{"DELETE", "/api/v1/production/sources/Bolt", 200}},
           "true",
           R"(Acme:"a@acme")"},
          {"rm_remote refused",
           op_rm<C>("Bolt"),
           {{"DELETE", "/api/v1/production/sources/Bolt", 403}},
           "false",
           start},
      });
}

// Writes each cache to JSON and reads it back, with awkward keys: negative, repeated and
// containing a quote.
TEST(ProductionCaches, JsonRoundTrip) {
  ProductionOrderCache orders;
  // Key 6 appears twice and -1 is negative, to check that such input survives the trip. decltype
  // names the container type through the member, so the test does not depend on how it is spelled.
  orders.data =
      decltype(orders.data)::from_items({{6, order(6, "b")}, {-1, order(-1, "a")}, {6, order(6, "c")}});
  // The selection is not part of the JSON. It is set here so that its absence after reading can be
  // checked, which is also why the items are compared instead of the whole cache.
  orders.data.select(6);
  auto orders_back = json::from_text<ProductionOrderCache>(json::to_text(orders));
  // Must stop the test on failure, since the result is dereferenced next; the parse message is
  // printed to show why.
  ASSERT_TRUE(orders_back) << orders_back.error().message;
  EXPECT_EQ(orders_back->data.items(), orders.data.items());
  EXPECT_FALSE(orders_back->data.selected());

  ProducedProjectCache made;
  // One project is completed and one is not, so both a set and a null completion time make the
  // trip.
  made.data.add_vec({produced(2, 5, true), produced(1, 5)});
  // Uses the indented style to check that the reader accepts the added whitespace as well as the
  // compact form.
  auto made_back = json::from_text<ProducedProjectCache>(json::to_text(made, json::Writer::Style::Pretty));
  ASSERT_TRUE(made_back) << made_back.error().message;
  // Nothing was selected in this cache, so the whole object can be compared and not just its
  // items.
  EXPECT_EQ(*made_back, made);

  ProductionSourceCache sources;
  // The key A" needs escaping both as the key and as the name inside the value. The two entries
  // for B differ in their contact information, so swapping them would be noticed if both are
  // present.
  sources.data = decltype(sources.data)::from_items(
      {{"B", source("B", "x")}, {"A\"", source("A\"")}, {"B", source("B")}});
  const std::string text = json::to_text(sources);
  // Pins the stored layout: a list of key and value pairs under data, in insertion order, with B
  // before A". A round trip alone would not notice a change made to writer and reader together.
  EXPECT_TRUE(
      text.starts_with(R"({"data":[{"key":"B","value":{"name":"B","contactInfo":"x"}},{"key":"A\"",)"))
      << text;
  auto sources_back = json::from_text<ProductionSourceCache>(text);
  ASSERT_TRUE(sources_back) << sources_back.error().message;
  EXPECT_EQ(*sources_back, sources);
}

}  // namespace
}  // namespace qm::test
