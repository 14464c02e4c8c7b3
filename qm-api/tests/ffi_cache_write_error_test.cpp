// Why a write failed, as the C interface hands it to its caller (`cache_get_write_error`), against the
// stateful server over real HTTP: every write export refused by the server, or kept from it, leaves the
// reason for the calling thread, and a success clears it; each thread has its own; a container serial that
// is not one says so; an answer that comes after the settings moved to another server says what happened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "capi/support/handles.hpp"
#include "containers/container.hpp"
#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"
#include "log_capture.hpp"
#include "temp_files.hpp"

namespace qm::test {
namespace {

using ::testing::StartsWith;

// The calling thread's reason, released; none when its last write succeeded.
std::optional<std::string> write_error() {
  // Reading the reason leaves it in place: EachThreadKeepsItsOwnOutcome gets the same text from
  // two calls with nothing but reads in between. A null string comes back as nullopt, which the
  // tests take to mean that the thread's last write succeeded or that it has made none.
  return take(cache_get_write_error());
}

// Runs the tests of this suite against the small seeded data set, with an admin signed in and the
// cache filled from the server. Each test gets its own temporary directory for the files it
// imports and as the target of container setup.
class FfiWriteErrorTest : public FfiCacheTest {
 protected:
  FfiWriteErrorTest() : FfiCacheTest(generate_dataset(DatasetSpec::small())) {}

  // The order counts: the base fixture sets up the server and the cache, the sign-in comes before
  // the first fetch, and the inventory update follows the initial fill. Asserting that the
  // inventory was read stops a test here, before it looks up containers or sensors in a
  // half-filled cache.
  void SetUp() override {
    FfiCacheTest::SetUp();
    login_admin();
    ASSERT_TRUE(init_cache(cache));
    cache_update_inv(cache);
    ASSERT_TRUE(cache_inventory_read(cache));
  }

  // Writes the text under the temporary directory and returns the full path, ready to be handed to
  // an import export as a C string. The caller has to keep the returned string alive while it uses
  // that pointer.
  std::string file(std::string_view name, std::string_view text) {
    const std::string path = dir.file(name);
    write_file(path, text);
    return path;
  }

  // Starts out empty, and SetUp puts nothing in it: AContainerSerialThatIsNoneSaysSo relies on
  // that when it expects no names here after its refused calls.
  TempDir dir;
};

// One row per write export: refused once by the server (or left without an answer), then let through. The
// refusal's reason is the endpoint's message for that answer; the success clears it. Signed out, every
// write says so and sends nothing (a part type is then made or removed in the cache alone).
TEST_F(FfiWriteErrorTest, EveryWriteHandsOutWhyItFailedAndASuccessClearsIt) {
  // Here and in the lookups below, at(0) throws on an empty list, so a data set without such a
  // record fails the test instead of reading past the end.
  const std::string ptype =
      take_list_from([&](char*** out) { return cache_get_part_type_names(cache, out); }).at(0);
  const std::string first_mpn =
      take_list_from([&](char*** out) { return cache_get_part_mpns(cache, ptype.c_str(), out); }).at(0);
  // This handle belongs to the test until free_part at the end. The edit row sends it back as it
  // is, and its ipn serves the alternate and sensor rows.
  Part** cached_part = cache_get_part_from_mpn(cache, ptype.c_str(), first_mpn.c_str());
  ASSERT_NE(cached_part, nullptr);
  const int64_t cached_ipn = part_get_ipn(cached_part);
  const std::string cached_mpn = *take(part_get_mpn(cached_part));
  const std::string dist =
      take_list_from([&](char*** out) { return cache_get_distributor_names(cache, out); }).at(0);
  // Two serials are needed because one container is moved and another deleted; with a single one,
  // the two rows would work on the same record.
  const std::vector<std::string> serials =
      take_list_from([&](char*** out) { return cache_get_container_serials(cache, out); });
  ASSERT_GE(serials.size(), 2u);
  const std::string box_type =
      take_list_from([&](char*** out) { return cache_get_container_type_names(cache, out); }).at(0);
  uint64_t* prj_ipns = nullptr;
  const size_t n_projects = cache_get_prj_ipns(cache, &prj_ipns);
  const auto projects = take_numbers(prj_ipns, n_projects);
  ASSERT_FALSE(projects.empty());
  Prj** project = cache_get_prj(cache, projects.front());
  ASSERT_NE(project, nullptr);
  // A second handle on the same project: version 9.0 is added to this one, so the handle that the
  // cache_edit_prj row sends does not carry it.
  Prj** versioned = cache_get_prj(cache, projects.front());
  ASSERT_TRUE(prj_add_version(versioned, "9.0", "admin"));
  // Picks two units of order 4, one still open for the completion row and one completed for the
  // reassignment row. If several match, the last one visited wins; an id left at 0 means none was
  // found, which the assertions after this catch.
  const auto [open_unit_, done_unit_] = server.with_state([](ServerState& s) {
    int32_t open = 0, done = 0;
    for (const auto& [id, p] : s.produced_projects()) {
      if (p.order_id != 4) continue;
      (p.time_completed ? done : open) = id;
    }
    return std::pair{open, done};
  });
  const int32_t open_unit = open_unit_;  // a lambda captures no structured binding
  const int32_t done_unit = done_unit_;
  ASSERT_NE(open_unit, 0);
  ASSERT_NE(done_unit, 0);

  Part** fresh_part = new_part(0, 1, "WE-1", "ACME", ptype.c_str());
  // Filled in by the first row and read by the alternate and removal rows through the reference
  // their lambdas capture. A refused add sets it to 0 and the repeated call then stores the real
  // ipn, so it is valid by the time the later rows run.
  int64_t fresh_ipn = 0;
  Prj** fresh_prj = new_prj("Widget", "WG-1");
  Bom** fresh_bom = new_bom("Power", int32_t(projects.front()));
  ASSERT_TRUE(bom_new_version(fresh_bom, "A"));
  // Works like fresh_ipn: the cache_add_bom row stores the new ipn here, and the cache_rm_bom row
  // after it deletes that BOM.
  int64_t fresh_bom_ipn = 0;
  // The result of create is dereferenced unchecked, so the serial has to be a valid one: exactly
  // 32 hexadecimal characters. The cell made here is released through free_container like a handle
  // from the C interface.
  Container** new_box = ffi_string::new_cell<Container>(
      *containers::Container::create(box_type, "fedcba9876543210fedcba9876543210", "Shelf 9", 2, 2));
  User** carol = new_user_ffi("carol", "carol@quillmere.test", "Carol", "New", 1);
  CreateApiTokenRequest** token_request = new_api_token_request_ffi("ci", 0);
  // These arrays hold one element each and are passed with a count of 1. Arrays that are used
  // together have to stay the same length, because one count covers them all.
  const char* one_type[] = {ptype.c_str()};
  const char* one_field[] = {"dist_b"};
  const char* one_qm_field[] = {"mfg"};
  const char* order_mpns[] = {"PRJ-1"};
  const char* order_versions[] = {"v1"};
  const int order_quantities[] = {3};
  const std::string parts_csv = file("parts.csv", "MFG,MPN\nACME,CSV-1\n");
  const std::string more_parts_csv = file("more.csv", "MFG,MPN\nACME,CSV-2\n");
  // The BOM line names a part by the manufacturer, MPN and type of one that the cache holds, so
  // the import gets as far as sending the BOM version that the row's fault refuses.
  const std::string bom_csv =
      file("bom.csv", "MFG,MPN,Type,Quantity\nACME," + cached_mpn + "," + ptype + ",2\n");
  const std::string type_file = file("gizmo.json", R"({"name": "gizmo", "info_keys": ["size"]})");
  // Releases the string an export may have written and passes the outcome through. It takes the
  // address and not the string because some rows make the call inside the argument list: arguments
  // are evaluated in no fixed order, but the address is followed only in the body, after the call
  // has written to it.
  const auto keep = [](bool ok, auto* out) {
    free_cstring(*out);
    return ok;
  };

  // One write export with the request it sends, the fault that meets that request, the reason
  // expected and the call itself. The call is made three times in the test: refused, let through
  // and signed out, so it must be repeatable and must release what it gets.
  struct Row {
    const char* write;
    const char* method;
    const char* path;
    Fault fault;
    std::string reason;  // ending in "...": its beginning
    std::function<bool()> call;
    // The result expected from the call in the signed-out round. It is true for adding and
    // removing a part type, which then succeed in the cache alone, and false for the other rows.
    bool cache_alone_signed_out = false;
  };
  // A bare status without a text, so the expected reason is the endpoint's own wording for 403. It
  // differs by endpoint: the password row, for one, reads it as a wrong old password.
  const Fault forbidden{.status = 403};
  // The body shows up in the reason of some endpoints and not of others: cache_add_bom quotes
  // "database is down", while cache_rm_prj gives just its general sentence.
  const Fault down{.status = 500, .body = "database is down"};
  // The order of the rows matters, since each one takes effect once let through and later rows
  // build on it. The new part is added, linked, unlinked and then removed; "scratch", "Newdist"
  // and "Lab" are made before they are removed; carol is created before she is edited. Moving a
  // row ahead of the one it depends on makes its second call fail.
  const std::vector<Row> rows = {
      {"cache_add_part",
       "POST",
       "/api/v1/parts/*",
       {.status = 400, .body = "MPN too long"},
       "Server rejected part data (400): MPN too long",
       [&] { return (fresh_ipn = cache_add_part(cache, ptype.c_str(), fresh_part)) != 0; }},
      {"cache_add_part_with_error", "POST", "/api/v1/parts/*", forbidden,
       "Client user is not allowed to create new parts",
       [&] {
         // Made and released within the call, so the three runs leave no handle behind, whether
         // the write went through or not.
         Part** p = new_part(0, 1, "WE-2", "ACME", ptype.c_str());
         char* error = nullptr;
         const bool ok = cache_add_part_with_error(cache, ptype.c_str(), p, &error) != 0;
         free_part(p);
         return keep(ok, &error);
       }},
      {"cache_edit_part",
       "PUT",
       "/api/v1/parts/*",
       {.status = 409},
       "Part may exist, but was not able to be edited",
       [&] { return cache_edit_part(cache, ptype.c_str(), cached_part) != 0; }},
      {"cache_add_part_alternate",
       "POST",
       "/api/v1/parts/*/alternates",
       {.status = 409},
       "Alternate link already exists",
       [&] { return cache_add_part_alternate(cache, ptype.c_str(), fresh_ipn, cached_ipn, true); }},
      {"cache_rm_part_alternate",
       "DELETE",
       "/api/v1/parts/*/alternates/*",
       {.status = 400, .body = "no link"},
       "Server rejected alternate delete (400): no link",
       [&] { return cache_rm_part_alternate(cache, ptype.c_str(), fresh_ipn, cached_ipn, true); }},
      {"cache_rm_part", "DELETE", "/api/v1/parts/*", forbidden, "Client user is not allowed to delete parts",
       [&] { return cache_rm_part(cache, ptype.c_str(), fresh_ipn); }},
      {"cache_add_part_type", "POST", "/api/v1/part_types", forbidden,
       "Client user is not allowed to create part types",
       [&] { return cache_add_part_type(cache, "scratch", 0, nullptr, 0); }, true},
      {"cache_rm_part_type", "DELETE", "/api/v1/part_types/*", forbidden,
       "Client user is not allowed to delete part types",
       [&] { return cache_rm_part_type(cache, "scratch"); }, true},
      {"cache_add_prj", "POST", "/api/v1/prjs", forbidden,
       "Client user is not allowed to create new projects", [&] { return cache_add_prj(cache, fresh_prj); }},
      {"cache_edit_prj",
       "PUT",
       "/api/v1/prjs/*",
       {.status = 409},
       "Project may exist, but was not able to be edited",
       [&] { return cache_edit_prj(cache, project); }},
      {"cache_prj_add_version", "POST", "/api/v1/prjs/*/version/*", forbidden,
       "Client user is not allowed to create new project versions",
       [&] { return cache_prj_add_version(cache, versioned, "9.0"); }},
      {"cache_rm_prj", "DELETE", "/api/v1/prjs/*", down, "Unexpected error response from server",
       [&] { return cache_rm_prj(cache, prj_get_ipn(fresh_prj)); }},
      {"cache_add_bom", "POST", "/api/v1/boms", down,
       "Server error (500 Internal Server Error): database is down",
       [&] { return (fresh_bom_ipn = cache_add_bom(cache, fresh_bom)) != 0; }},
      {"cache_rm_bom", "DELETE", "/api/v1/boms/*", forbidden, "Client user is not allowed to delete boms",
       [&] { return cache_rm_bom(cache, fresh_bom_ipn); }},
      {"cache_edit_container", "PUT", "/api/v1/containers/*", forbidden,
       "Client user is not allowed to edit container",
       [&] {
         // A refused edit gives null, which ends the expression as false. A successful one hands
         // out a new container, and releasing it is part of the result: a failed release fails the
         // row as well.
         Container** moved = cache_edit_container(cache, serials[0].c_str(), "Shelf 9");
         return moved && free_container(moved);
       }},
      {"cache_delete_container", "DELETE", "/api/v1/containers/*", down,
       "Unexpected error response from the server: 500 Internal Server Error",
       [&] { return cache_delete_container(cache, serials[1].c_str()); }},
      {"cache_setup_container", "PUT", "/api/v1/containers", forbidden,
       "Client user is not allowed to access container",
       [&] {
         return cache_setup_container(cache, "0123456789abcdef0123456789abcdef", "Shelf 9", box_type.c_str(),
                                      dir.path.c_str());
       }},
      {"container_new_cert",
       "PUT",
       "/api/v1/containers",
       {.status = 400},
       "Client sent incorrect data",
       [&] {
         // Both strings start as null and are released whatever the outcome: the certificate
         // directly and the key through keep, which also passes on the result.
         char* cert = nullptr;
         char* key = nullptr;
         const bool ok = container_new_cert(cache, new_box, &cert, &key);
         free_cstring(cert);
         return keep(ok, &key);
       }},
      {"cache_create_container_type",
       "POST",
       "/api/v1/container_types",
       {.status = 409},
       "Container type already exists",
       [&] { return cache_create_container_type(cache, "Crate 5x5", 5, 5); }},
      {"cache_sensor_register_part", "POST", "/api/v1/sensors/*", forbidden,
       "Client user is not allowed to register sensors",
       [&] { return cache_sensor_register_part(cache, "SN000001", ptype.c_str(), cached_ipn, 5); }},
      {"cache_sensor_unregister_part",
       "PUT",
       "/api/v1/sensors/*",
       {.status = 409},
       "Sensor may exist, but was not able to be edited",
       [&] { return cache_sensor_unregister_part(cache, "SN000002"); }},
      {"cache_sensor_reset",
       "DELETE",
       "/api/v1/sensors/*",
       {.status = 400},
       "Client sent incorrect data",
       [&] { return cache_sensor_reset(cache, "SN000003"); }},
      {"cache_add_distributor", "POST", "/api/v1/distributors", forbidden,
       "Client user is not allowed to create distributors",
       [&] { return cache_add_distributor(cache, "Newdist", "plugin"); }},
      {"cache_edit_distributor", "PUT", "/api/v1/distributors/*", down,
       "Unexpected error response from server: 500 Internal Server Error",
       [&] {
         // The last argument switches the plugin on;
         // AnAnswerAfterTheServerChangedSaysWhatThatServerDid makes the same call and sees
         // plugin_enabled turn true on the server.
         Distributor** edited = cache_edit_distributor(cache, dist.c_str(), nullptr, 0, nullptr, 1);
         return edited && free_distributor(edited);
       }},
      {"cache_rm_distributor", "DELETE", "/api/v1/distributors/*", forbidden,
       "Client user is not allowed to delete distributors",
       [&] { return cache_rm_distributor(cache, "Newdist"); }},
      {"cache_create_field_mapping", "POST", "/api/v1/distributors/*/field-mappings", forbidden,
       "Client user is not allowed to create field mappings",
       [&] { return cache_create_field_mapping(cache, dist.c_str(), ptype.c_str(), "dist_a", "mpn"); }},
      {"cache_create_field_mappings",
       "POST",
       "/api/v1/distributors/*/field-mappings",
       {.status = 400},
       "Client sent incorrect data",
       [&] {
         FieldMap*** made = nullptr;
         const size_t n =
             cache_create_field_mappings(cache, dist.c_str(), one_type, one_field, one_qm_field, 1, &made);
         // The count is tested first, so the list is released only when the call reports the one
         // mapping that was asked for.
         return n == 1 && free_field_map_vec(made, n);
       }},
      {"cache_edit_field_mapping", "PUT", "/api/v1/distributors/*/field-mappings", forbidden,
       "Client user is not allowed to edit field mappings",
       [&] {
         // Points "dist_a", mapped to "mpn" by the cache_create_field_mapping row, at "mfg"
         // instead. The delete row after it removes that same mapping.
         FieldMap** edited = cache_edit_field_mapping(cache, dist.c_str(), ptype.c_str(), "dist_a", "mfg");
         return edited && free_field_map(edited);
       }},
      {"cache_delete_field_mapping", "DELETE", "/api/v1/distributors/*/field-mappings", forbidden,
       "Client user is not allowed to delete field mappings",
       [&] { return cache_delete_field_mapping(cache, dist.c_str(), ptype.c_str(), "dist_a"); }},
      {"cache_trigger_sync",
       "POST",
       "/api/v1/distributors/*/sync",
       {.truncate_at = 0, .drop_connection = true},
       "The server may have made the change, but its answer was lost (Error with connecting to server: ...",
       [&] { return cache_trigger_sync(cache, dist.c_str()); }},
      {"cache_create_order_source", "POST", "/api/v1/production/sources", forbidden,
       "Client user is not allowed to create order sources",
       [&] { return cache_create_order_source(cache, "Lab", nullptr); }},
      {"cache_edit_order_source", "PUT", "/api/v1/production/sources/*", forbidden,
       "Client user is not allowed to edit order sources",
       [&] {
         // Needs the source "Lab" from the row before. The name is given as the new name too, so
         // the delete row still finds it under "Lab".
         OrderSource** edited = cache_edit_order_source(cache, "Lab", "Lab", "lab@example.com");
         return edited && free_order_source(edited);
       }},
      {"cache_delete_order_source", "DELETE", "/api/v1/production/sources/*", down,
       "Unexpected error response from server", [&] { return cache_delete_order_source(cache, "Lab"); }},
      {"cache_create_order",
       "POST",
       "/api/v1/production/orders",
       {.status = 400},
       "Client sent incorrect data",
       [&] { return cache_create_order(cache, "alice", order_mpns, order_versions, order_quantities, 1); }},
      {"cache_update_order_lines",
       "PUT",
       "/api/v1/production/orders/*/lines",
       {.status = 400},
       "Order is not in Draft status or invalid line data",
       [&] { return cache_update_order_lines(cache, 1, R"({"lines": []})"); }},
      {"cache_update_order_status", "PUT", "/api/v1/production/orders/*/status", forbidden,
       "Client user is not allowed to update production orders",
       [&] { return cache_update_order_status(cache, 1, 1); }},
      {"cache_delete_order", "DELETE", "/api/v1/production/orders/*", forbidden,
       "Client user is not allowed to delete production orders",
       [&] { return cache_delete_order(cache, 2); }},
      {"cache_produced_complete", "PUT", "/api/v1/production/produced/*", forbidden,
       "Client user is not allowed to complete produced projects",
       [&] { return cache_produced_complete(cache, open_unit); }},
      {"cache_reassign_produced",
       "PUT",
       "/api/v1/production/produced/*/reassign",
       {.status = 400},
       "Produced project is not completed or target order is invalid",
       [&] { return cache_reassign_produced(cache, done_unit, 3); }},
      {"cache_create_user",
       "POST",
       "/api/v1/users",
       {.status = 409},
       "User already exists",
       [&] {
         // The rows after this one need carol on the server, and the password row gives
         // "carol-pass" from here as the old password.
         return cache_create_user(cache, "carol", "carol@quillmere.test", "Carol", "New", "carol-pass", 1);
       }},
      {"cache_edit_user", "PUT", "/api/v1/users/*", forbidden, "Client user is not allowed to edit users",
       [&] { return cache_edit_user(cache, "carol", carol); }},
      {"cache_update_user_role",
       "PUT",
       "/api/v1/users/*/role",
       {.status = 400},
       "Client sent incorrect data",
       [&] { return cache_update_user_role(cache, "carol", 2); }},
      {"cache_change_user_password", "PUT", "/api/v1/users/*/passwd", forbidden, "Old password is incorrect",
       [&] { return cache_change_user_password(cache, "carol", "carol-pass", "carol-pass-2"); }},
      {"cache_create_api_token",
       "POST",
       "/api/v1/tokens",
       {.status = 409},
       "Token with this label already exists",
       [&] {
         // The request handle is shared by all three runs and released at the end of the test,
         // whereas the response belongs to this call and is released here.
         CreateApiTokenResponse** made = cache_create_api_token(cache, token_request);
         return made && free_api_token_response(made);
       }},
      {"cache_revoke_api_token", "DELETE", "/api/v1/tokens/*", forbidden,
       "Client user is not allowed to revoke tokens", [&] { return cache_revoke_api_token(cache, "ci"); }},
      {"import_part_csv", "POST", "/api/v1/parts/*", forbidden,
       "Could not add part to database: " + ptype +
           ":CSV-1, record 1 (line 2), before any new part was imported: Client user is not allowed to "
           "create "
           "new parts",
       [&] { return import_part_csv(cache, ptype.c_str(), parts_csv.c_str()); }},
      {"import_part_csv_with_error", "POST", "/api/v1/parts/*", down,
       "Could not add part to database: " + ptype +
           ":CSV-2, record 1 (line 2), before any new part was imported: Unexpected error response from "
           "server",
       [&] {
         // The file holds one record, so a successful import returns 1. The expected reason is
         // read with write_error afterwards; the text handed out through the error argument is
         // just released.
         char* error = nullptr;
         return keep(import_part_csv_with_error(cache, ptype.c_str(), more_parts_csv.c_str(), &error) == 1,
                     &error);
       }},
      {"import_bom_csv", "POST", "/api/v1/boms/*/version/*", forbidden,
       "Client user is not allowed to create new bom versions",
       [&] {
         char* error = nullptr;
         return keep(
             import_bom_csv(cache, "Imported", "v1", bom_csv.c_str(), int32_t(projects.front()), &error) != 0,
             &error);
       }},
      {"import_part_type_def",
       "POST",
       "/api/v1/part_types",
       {.status = 409},
       "server rejected 'gizmo': Part type already exists",
       [&] { return import_part_type_def(cache, type_file.c_str()); }},
  };

  // The first round makes each write twice, with the fault in place and then without it. The
  // second call also shows that a refusal left nothing behind that would keep the same write from
  // succeeding.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.write);
    server.fault_on(row.method, row.path, row.fault);
    EXPECT_FALSE(row.call());
    const std::optional<std::string> reason = write_error();
    ASSERT_TRUE(reason.has_value());
    // A reason ending in three dots is compared as a beginning, with the dots cut off. This serves
    // cache_trigger_sync, whose reason goes on with the connection error's own text.
    if (row.reason.ends_with("..."))
      EXPECT_THAT(*reason, StartsWith(row.reason.substr(0, row.reason.size() - 3)));
    else
      EXPECT_EQ(*reason, row.reason);
    // Without this the repeated call could meet the same fault again, and the row would not show
    // that a success clears the reason.
    server.clear_faults();
    EXPECT_TRUE(row.call());
    EXPECT_EQ(write_error(), std::nullopt);
  }

  cache_logout(cache);
  // Counted after the sign-out, so a request made by signing out is not taken for one of the
  // writes.
  const size_t sent = server.request_count();
  // The same rows again, in the same order. "scratch" was removed at the end of its rows in the
  // first round, so it can be added and removed once more, this time in the cache alone.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.write);
    EXPECT_EQ(row.call(), row.cache_alone_signed_out);
    EXPECT_EQ(write_error(),
              row.cache_alone_signed_out ? std::nullopt : std::optional<std::string>("Not signed in"));
  }
  EXPECT_EQ(server.request_count(), sent) << "a write went out signed out";

  // Released last because the rows' lambdas use these handles in both rounds.
  for (Part** p : {cached_part, fresh_part}) EXPECT_TRUE(free_part(p));
  for (Prj** p : {project, versioned, fresh_prj}) EXPECT_TRUE(free_prj(p));
  EXPECT_TRUE(free_bom(fresh_bom));
  EXPECT_TRUE(free_container(new_box));
  EXPECT_TRUE(free_user(carol));
  EXPECT_TRUE(free_api_token_request(token_request));
}

// A write whose request reached the server, and whose answer was then lost (the connection dropped in the
// answer) or could not be read (a success cut short), says that the server may have made the change and that
// the next sync will show it: the server did make each, and the next sync brings them.
TEST_F(FfiWriteErrorTest, AWriteWhoseAnswerWasLostSaysTheServerMayHaveMadeTheChange) {
  // A part type with a part, a distributor and a container, as the server (and the cache) hold them.
  struct Held {
    std::string ptype;
    int64_t ipn = 0;
    std::string dist;
    std::string box;
  };
  // Reads the names from the server's state and returns copies, so nothing points into the state
  // once the lambda ends. The search for a type with parts takes it that the data set has one,
  // since the result is dereferenced straight away.
  const Held held = server.with_state([](ServerState& s) {
    const auto type = std::find_if(s.part_types().begin(), s.part_types().end(),
                                   [](const auto& t) { return !t.second.parts.empty(); });
    return Held{type->first, type->second.parts.begin()->first, s.distributors().begin()->second.name,
                s.containers().begin()->second.sn};
  });
  const std::string& ptype = held.ptype;
  const std::string& dist = held.dist;
  const std::string& box = held.box;
  const int64_t cached_ipn = held.ipn;
  Part** part = new_part(0, 1, "LOST-1", "ACME", ptype.c_str());
  Prj** prj = new_prj("Lost", "LOST-P");
  Bom** bom = new_bom("Lost BOM", 0);
  // Cuts the answer before its first byte and drops the connection, so the caller sees a
  // connection error although the request was carried out.
  const Fault lost{.truncate_at = 0, .drop_connection = true};
  // The connection holds but the answer stops after five bytes: a success whose content cannot be
  // read. The two faults lead to different wordings, chosen by drop_connection in the loop below.
  const Fault cut{.truncate_at = 5};
  const struct {
    const char* write;
    const char* method;
    const char* path;
    Fault fault;
    std::function<bool()> call;
  } rows[] = {
      {"cache_add_part", "POST", "/api/v1/parts/*", lost,
       [&] { return cache_add_part(cache, ptype.c_str(), part) != 0; }},
      {"cache_add_prj", "POST", "/api/v1/prjs", cut, [&] { return cache_add_prj(cache, prj); }},
      {"cache_add_bom", "POST", "/api/v1/boms", lost, [&] { return cache_add_bom(cache, bom) != 0; }},
      {"cache_add_distributor", "POST", "/api/v1/distributors", cut,
       [&] { return cache_add_distributor(cache, "Lostdist", "plugin"); }},
      {"cache_edit_distributor", "PUT", "/api/v1/distributors/*", lost,
       [&] {
         Distributor** edited = cache_edit_distributor(cache, dist.c_str(), nullptr, 0, nullptr, 0);
         return edited && free_distributor(edited);
       }},
      {"cache_trigger_sync", "POST", "/api/v1/distributors/*/sync", lost,
       [&] { return cache_trigger_sync(cache, dist.c_str()); }},
      {"cache_create_order_source", "POST", "/api/v1/production/sources", lost,
       [&] { return cache_create_order_source(cache, "Lost source", nullptr); }},
      {"cache_edit_container", "PUT", "/api/v1/containers/*", cut,
       [&] {
         Container** moved = cache_edit_container(cache, box.c_str(), "Lost shelf");
         return moved && free_container(moved);
       }},
      {"cache_sensor_register_part", "POST", "/api/v1/sensors/*", lost,
       [&] { return cache_sensor_register_part(cache, "SN000001", ptype.c_str(), cached_ipn, 7); }},
      {"cache_add_part_type", "POST", "/api/v1/part_types", lost,
       [&] { return cache_add_part_type(cache, "lost type", 0, nullptr, 0); }},
      {"cache_create_user", "POST", "/api/v1/users", lost,
       [&] { return cache_create_user(cache, "lost", "lost@quillmere.test", "Lo", "St", "lost-pass", 1); }},
      {"cache_create_api_token", "POST", "/api/v1/tokens", cut,
       [&] {
         // The request is made and released inside the call, which is enough here because this
         // test runs each row once.
         CreateApiTokenRequest** request = new_api_token_request_ffi("lost", 0);
         CreateApiTokenResponse** made = cache_create_api_token(cache, request);
         EXPECT_TRUE(free_api_token_request(request));
         return made && free_api_token_response(made);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.write);
    // Empties the server's log of requests, so the last entry examined below belongs to this row
    // and not to an earlier one.
    server.clear_requests();
    server.fault_on(row.method, row.path, row.fault);
    EXPECT_FALSE(row.call());
    const std::string told = row.fault.drop_connection
                                 ? "The server may have made the change, but its answer was lost (Error with "
                                   "connecting to server: "
                                 : "The server may have made the change, but its answer could not be read (";
    // The beginning and the end of the reason are fixed; the text between them, the underlying
    // error, is left open.
    EXPECT_THAT(write_error().value_or(""),
                testing::AllOf(StartsWith(told), testing::EndsWith("): the next sync will show it")));
    const std::vector<LoggedRequest> asked = server.requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().method, row.method);
    EXPECT_TRUE(glob_match(row.path, asked.back().path)) << asked.back().path;
    // The log keeps the status the server itself arrived at, before the fault spoiled the answer.
    // A status from 200 to 299 therefore shows that the change was made, which is what sets these
    // rows apart from refused writes.
    EXPECT_GE(asked.back().status, 200) << "the server did not make the change";
    EXPECT_LT(asked.back().status, 300) << "the server did not make the change";
  }

  // The failed calls gave the caller no ipn or handle, so the changes have to come in through this
  // sync. The part is then looked up by its MPN, and the distributor and the part type by name.
  ASSERT_TRUE(cache_sync_incremental(cache));
  Part** synced_part = cache_get_part_from_mpn(cache, ptype.c_str(), "LOST-1");
  EXPECT_NE(synced_part, nullptr);
  if (synced_part) {
    EXPECT_TRUE(free_part(synced_part));
  }
  Distributor** synced_dist = cache_get_distributor(cache, "Lostdist");
  EXPECT_NE(synced_dist, nullptr);
  if (synced_dist) {
    EXPECT_TRUE(free_distributor(synced_dist));
  }
  const std::vector<std::string> types =
      take_list_from([&](char*** out) { return cache_get_part_type_names(cache, out); });
  EXPECT_NE(std::find(types.begin(), types.end(), "lost type"), types.end());

  EXPECT_TRUE(free_part(part));
  EXPECT_TRUE(free_prj(prj));
  EXPECT_TRUE(free_bom(bom));
}

// Each thread has its own outcome: another thread's success, and reads, leave a failure's reason as it is.
TEST_F(FfiWriteErrorTest, EachThreadKeepsItsOwnOutcome) {
  // The launch policy matters: std::launch::async runs the function on a thread of its own, while
  // a deferred launch would run it inside get on the calling thread and see that thread's reason.
  // Waiting in get also keeps the steps of the two threads in a fixed order.
  const auto on_new_thread = [](auto f) { return std::async(std::launch::async, f).get(); };
  EXPECT_FALSE(cache_rm_distributor(cache, "Nobody"));
  EXPECT_EQ(write_error(), R"(Distributor "Nobody" is not in the cache)");
  // Reads the reason before and after a successful write on the other thread. Both have to be
  // empty, although the calling thread holds a failure at that moment.
  const auto [before, added, after] = on_new_thread([&] {
    std::optional<std::string> none_yet = write_error();  // a thread that has made no write
    const bool ok = cache_add_distributor(cache, "Elsewhere", "plugin");
    return std::tuple{none_yet, ok, write_error()};
  });
  EXPECT_EQ(before, std::nullopt);
  EXPECT_TRUE(added);
  EXPECT_EQ(after, std::nullopt);
  Distributor** found = cache_get_distributor(cache, "Elsewhere");  // a read
  EXPECT_TRUE(free_distributor(found));
  EXPECT_EQ(cache_get_distributor(cache, nullptr), nullptr);  // a read refused for its argument
  // The same reason as before, after another thread's success, a read that found its record and a
  // read refused for a null name: none of them counts as a write of this thread.
  EXPECT_EQ(write_error(), R"(Distributor "Nobody" is not in the cache)");
  // A write refused for its argument, or for want of a cache, is a failure with its reason too.
  EXPECT_FALSE(cache_rm_distributor(cache, nullptr));
  EXPECT_EQ(write_error(), "The distributor's name is missing");
  EXPECT_FALSE(cache_rm_distributor(nullptr, "Elsewhere"));
  EXPECT_EQ(write_error(), "No cache");
  // The calling thread's last reason is "No cache" at this point, yet a new thread starts without
  // one.
  EXPECT_EQ(on_new_thread(write_error), std::nullopt);
}

// A serial that is not 32 hexadecimal characters: the reason reaches the caller and the log, and nothing is
// sent or written.
TEST_F(FfiWriteErrorTest, AContainerSerialThatIsNoneSaysSo) {
  // A type the cache knows, so the serial is the one argument that can be at fault.
  const std::string type =
      take_list_from([&](char*** out) { return cache_get_container_type_names(cache, out); }).at(0);
  LogCapture log;
  const size_t sent = server.request_count();
  // The first serial is too short with 4 characters, the second has the right length of 32 but
  // ends in "g", and the third has 33 valid digits. Together they cover both sides of the length
  // rule and the character rule.
  for (const char* serial :
       {"0123", "0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdef0"}) {
    SCOPED_TRACE(serial);
    EXPECT_FALSE(cache_setup_container(cache, serial, "Shelf 9", type.c_str(), dir.path.c_str()));
    EXPECT_EQ(write_error(), "Invalid serial number: must be exactly 32 hex characters");
    // Taking the lines also empties the capture, so each round expects exactly its own single
    // line.
    EXPECT_EQ(log.take(), std::vector<std::string>{"[qm-api] cache_setup_container failed: Invalid serial "
                                                   "number: must be exactly 32 hex characters"});
  }
  EXPECT_EQ(server.request_count(), sent);
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

// The settings move to another server while a write is on its way: the server it was sent to did it (or
// refused it), the cache is left as it was, and the reason and an info line say so.
TEST_F(FfiWriteErrorTest, AnAnswerAfterTheServerChangedSaysWhatThatServerDid) {
  const std::string dist =
      take_list_from([&](char*** out) { return cache_get_distributor_names(cache, out); }).at(0);
  const std::string here = "http://127.0.0.1:" + std::to_string(server.port());
  // The same host with port 1. The expected reasons quote this address, so it has to agree with
  // the port set in the configuration below.
  const std::string there = "http://127.0.0.1:1";
  api::Config elsewhere = server.config();
  elsewhere.port = 1;
  // Declared outside the loop so that the configuration whose address goes to cache_update_cfg
  // lives through both cases.
  const CConfig other_cfg(elsewhere);
  const struct {
    const char* name;
    // Without a fault the server carries out the edit; with one it refuses, and enabled_on_server
    // says which of the two its state must show afterwards.
    std::optional<Fault> fault;
    std::string reason;
    bool enabled_on_server;
  } cases[] = {
      {"done there", std::nullopt,
       "Done on " + here + ", but the settings moved to " + there + " meanwhile: the cache was not changed",
       true},
      {"refused there", Fault{.status = 403},
       "Client user is not allowed to edit distributors (answered by " + here +
           " after the settings moved to " + there + ")",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left the settings on the other server, so each case starts by moving them
    // back and signing in again.
    ASSERT_TRUE(cache_update_cfg(cache, &cfg.ffi));
    login_admin();
    // Switches the plugin off on the server before each case. The edit asks for it to be on, so a
    // final value of true means the server did it and false means it refused; without this, the
    // first case's success would hide the second case's refusal.
    server.with_state([&](ServerState& s) {
      auto d = *s.distributor_by_name(dist);
      d.plugin_enabled = false;
      s.put_distributor(std::move(d));
    });
    Distributor** before = cache_get_distributor(cache, dist.c_str());
    // The cache has not been synced since the server's state was set, so its value may differ from
    // the server's. The test compares with whatever the cache held before the edit, not with a
    // fixed value.
    const bool cached_enabled = distributor_get_plugin_enabled(before);
    EXPECT_TRUE(free_distributor(before));
    if (c.fault) server.fault_on("PUT", "/api/v1/distributors/*", *c.fault);
    HeldRequest held = server.hold_answer("PUT", "/api/v1/distributors/*");
    // The edit blocks until its answer is released, so it runs on a thread of its own. The reason
    // is kept per thread and has to be read in here; on the test's thread it would not be seen.
    auto edit = std::async(std::launch::async, [&] {
      Distributor** edited = cache_edit_distributor(cache, dist.c_str(), nullptr, 0, nullptr, 1);
      EXPECT_EQ(edited, nullptr);
      return write_error();
    });
    // The settings may move only once the request has reached the first server. If they moved
    // earlier, the edit could go to the new address and the case would test something else.
    ASSERT_TRUE(held.wait_until_held());
    // The capture starts after the sign-in and the preparation, so their lines stay out of the
    // comparison below.
    LogCapture info(log::Level::Error, log::Level::Info);
    ASSERT_TRUE(cache_update_cfg(cache, &other_cfg.ffi));
    held.release();
    // Waiting for the edit to finish also makes sure that its log line has been written before the
    // lines are taken.
    EXPECT_EQ(edit.get(), c.reason);
    std::vector<std::string> lines;
    // Lines about the session are left out, so that what remains is the single line about the
    // distributor, which must carry the same reason the caller got.
    for (std::string& line : info.take())
      if (line.find("[qm-api] session:") == std::string::npos) lines.push_back(std::move(line));
    EXPECT_EQ(lines, std::vector<std::string>{"[qm-api] distributor \"" + dist + "\": " + c.reason});
    // The server's own state shows what really happened there: true when the edit was done and
    // false when it was refused, while in both cases the cache keeps the value noted before the
    // edit.
    EXPECT_EQ(server.with_state([&](ServerState& s) { return s.distributor_by_name(dist)->plugin_enabled; }),
              c.enabled_on_server);
    Distributor** cached = cache_get_distributor(cache, dist.c_str());
    EXPECT_EQ(distributor_get_plugin_enabled(cached), cached_enabled);
    EXPECT_TRUE(free_distributor(cached));
  }
}

}  // namespace
}  // namespace qm::test
