#pragma once
// The stateful test server's records and change log. The route handlers and the tests (through
// StatefulServer::with_state) change the records only through the operations below, and every one of
// them that changes a record the client caches appends the change-log entry the client's incremental
// sync reads for it:
//
//     server.with_state([](qm::test::ServerState& s) {
//       auto part = *s.part(12);
//       part.mpn = "NEW-1";
//       s.put_part(part);                         // "parts" update carrying the whole part
//       s.report_quantity("SN000001", 40);        // "sensors" update and a stock-history entry
//     });
//
// Reads hand out pointers into the state: valid until the next change, and only inside with_state.
// Nothing here is thread-safe; the server serialises all access with one mutex.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/api_token.hpp"
#include "api/worker.hpp"
#include "changelog/changelog.hpp"
#include "core/datetime.hpp"
#include "dataset.hpp"
#include "json/value.hpp"

namespace qm::test {

struct PartTypeEntry {
  api::PartType meta;                    // `total` is counted when the type is sent
  std::map<int64_t, parts::Part> parts;  // by ipn
};

// A part's offer at one distributor, as the distributor endpoints name it.
struct DistPartRef {
  int64_t id = 0;
  int64_t part_ipn = 0;
  std::string dist_name;
};

struct ApiTokenEntry {
  std::string owner;
  std::string token;
  api::ApiTokenInfo info;
};

// A device sign-in in progress: pending until approved for a user.
struct DeviceSignIn {
  std::string user_code;
  std::optional<std::string> approved_user;
  DateTime expires;
};

class ServerState {
 public:
  explicit ServerState(Dataset data);

  // ---- clock and change log ----
  // The server's clock: this machine's, set off by the offset (a server whose clock is wrong).
  DateTime clock() const;
  void set_clock_offset(std::chrono::seconds offset) { clock_offset_ = offset; }
  // The server's clock, always later than the previous reading; the time of every change.
  DateTime now();
  const std::vector<changelog::ChangeLogEntry>& change_log() const { return log_; }
  void log_change(changelog::EntityType type, changelog::ChangeType change, json::Value data);
  // The entries dated after `since`, newest first (the client applies them oldest first).
  std::vector<const changelog::ChangeLogEntry*> changes_since(const DateTime& since) const;

  // ---- accounts ----
  const Account* account(std::string_view name) const;
  const std::map<std::string, Account, std::less<>>& accounts() const { return accounts_; }
  // Inserts or replaces the account under its user name.
  void put_account(Account account);
  void remove_account(std::string_view name);

  // ---- sessions and tokens ----
  // A signed JWT for the user whose payload carries "sub", "iat" and "exp" = now + the token lifetime.
  std::string issue_session(std::string_view user);
  // The user a bearer token (session or API token) stands for; none when unknown, malformed, revoked or
  // expired.
  std::optional<std::string> session_user(std::string_view token);
  void set_token_lifetime(std::chrono::seconds lifetime) { token_lifetime_ = lifetime; }
  // Every session issued so far stops being accepted (API tokens stay).
  void end_sessions() { sessions_.clear(); }
  std::vector<ApiTokenEntry>& api_tokens() { return api_tokens_; }
  std::string new_api_token_text();

  // ---- sign-in providers ----
  static constexpr std::string_view kProvider = "local";
  std::string new_oidc_state();
  bool take_oidc_state(std::string_view state);
  // Starts a device sign-in: the device code.
  std::string start_device_sign_in();
  DeviceSignIn* device_sign_in(std::string_view device_code);
  void end_device_sign_in(std::string_view device_code);
  // Confirms the device sign-in whose user code is given, for the user; false when none is pending.
  bool approve_device(std::string_view user_code, std::string_view user);

  // ---- workers ----
  std::vector<api::WorkerStatus>& workers() { return workers_; }

  // ---- part types ----
  const PartTypeEntry* part_type(std::string_view name) const;
  const PartTypeEntry* part_type_by_id(int32_t id) const;
  const std::map<std::string, PartTypeEntry, std::less<>>& part_types() const { return part_types_; }
  // The type's record with its part count as "total".
  api::PartType part_type_record(const PartTypeEntry& entry) const;
  // Logs "parttypes" insert.
  const PartTypeEntry& add_part_type(std::string name, std::vector<std::string> info_keys);
  // Removes the type and its parts; logs "parttypes" delete.
  void remove_part_type(std::string_view name);

  // ---- parts ----
  const parts::Part* part(int64_t ipn) const;
  const parts::Part* part(std::string_view ptype, int64_t ipn) const;
  std::vector<const parts::Part*> parts_with_mpn(std::string_view mpn) const;
  // Stores the part under its ipn (0: a new ipn) in its part type (created when missing); offers get
  // distributor part ids. Logs "parts" insert or update with the whole part.
  const parts::Part& put_part(parts::Part part);
  // Removes the part and every alternate link to it (each changed part logs an update); logs "parts"
  // delete with the whole part.
  void remove_part(int64_t ipn);
  const std::vector<parts::history::PartStockHistoryEntry>& stock_history(int64_t ipn) const;

  // ---- distributor offers of parts ----
  std::optional<DistPartRef> dist_part(int64_t id) const;
  std::vector<DistPartRef> dist_parts_of(std::string_view dist_name) const;
  std::vector<DistPartRef> dist_parts_of_part(int64_t part_ipn) const;
  // The offer as the distributor endpoints show it.
  std::optional<api::distributor::DistPart> dist_part_record(int64_t id) const;
  // Stores the offer in the part under the offer's distributor name; logs "distributorparts" with the
  // part type and ipn. The offer's id.
  int64_t put_dist_part(int64_t part_ipn, parts::DistPart offer);
  void remove_dist_part(int64_t id);

  // ---- BOMs ----
  const boms::Bom* bom(int64_t ipn) const;
  const boms::Bom* bom_by_name(std::string_view name) const;
  const std::map<int64_t, boms::Bom>& boms() const { return boms_; }
  // ipn 0: a new ipn. Logs "boms" insert or update.
  const boms::Bom& put_bom(boms::Bom bom);
  void remove_bom(int64_t ipn);
  // Adds or replaces the version; logs "bomversion" with "bomIpn" and "version".
  void put_bom_version(int64_t ipn, boms::BomVersion version);
  void remove_bom_version(int64_t ipn, std::string_view version);

  // ---- projects ----
  const prjs::Prj* project(int64_t ipn) const;
  const prjs::Prj* project_by_name(std::string_view name) const;
  const prjs::Prj* project_by_mpn(std::string_view mpn) const;
  const std::map<int64_t, prjs::Prj>& projects() const { return projects_; }
  const prjs::Prj& put_project(prjs::Prj project);
  void remove_project(int64_t ipn);
  // Logs "prjversion" with "prjIpn" and "version".
  void put_project_version(int64_t ipn, prjs::PrjVersion version);
  void remove_project_version(int64_t ipn, std::string_view version);
  // Whether the version's sub-projects lead back to this project version.
  bool makes_cycle(int64_t ipn, const prjs::PrjVersion& version) const;

  // ---- production ----
  const production::OrderSource* order_source(std::string_view name) const;
  std::optional<int32_t> order_source_id(std::string_view name) const;
  const std::vector<std::pair<int32_t, production::OrderSource>>& order_sources() const { return sources_; }
  // Inserts or replaces under the source's name; renaming from `old_name` logs a delete of the old name
  // and an insert of the new one.
  const production::OrderSource& put_order_source(production::OrderSource source,
                                                  std::optional<std::string> old_name = std::nullopt);
  void remove_order_source(std::string_view name);
  const production::ProductionOrder* order(int32_t id) const;
  const std::map<int32_t, production::ProductionOrder>& orders() const { return orders_; }
  // id 0: a new id. Moving to in progress creates a produced project per ordered unit not yet made;
  // moving to completed sets the completion time.
  const production::ProductionOrder& put_order(production::ProductionOrder order);
  void remove_order(int32_t id);
  const production::ProducedProject* produced(int32_t id) const;
  const std::map<int32_t, production::ProducedProject>& produced_projects() const { return produced_; }
  // id 0: a new id; serial number 0: a new serial number.
  const production::ProducedProject& put_produced(production::ProducedProject produced);

  // ---- containers and sensors ----
  const api::ContainerType* container_type(int32_t id) const;
  const api::ContainerType* container_type_by_name(std::string_view product_name) const;
  const std::map<int32_t, api::ContainerType>& container_types() const { return container_types_; }
  const api::ContainerType& put_container_type(api::ContainerType type);  // id 0: a new id
  void remove_container_type(int32_t id);
  const containers::Container* container(int64_t ipn) const;
  const containers::Container* container_by_sn(std::string_view sn) const;
  const std::map<int64_t, containers::Container>& containers() const { return containers_; }
  const containers::Container& put_container(containers::Container container);  // ipn 0: a new ipn
  void remove_container(int64_t ipn);
  // Puts the sensor into the slot, or empties it; logs "sensorpos" with "containerIpn". False when the
  // container or the slot does not exist.
  bool place_sensor(int64_t container_ipn, uint16_t x, uint16_t y, std::optional<std::string> sn);
  const api::SensorType* sensor_type(int32_t id) const;
  const api::SensorType* sensor_type_by_name(std::string_view name) const;
  const std::map<int32_t, api::SensorType>& sensor_types() const { return sensor_types_; }
  const api::SensorType& put_sensor_type(api::SensorType type);  // id 0: a new id
  void remove_sensor_type(int32_t id);
  const sensors::Sensor* sensor(std::string_view sn) const;
  const std::map<std::string, sensors::Sensor, std::less<>>& sensors() const { return sensors_; }
  const sensors::Sensor& put_sensor(sensors::Sensor sensor);
  // Logs "sensors" delete with "serial".
  void remove_sensor(std::string_view sn);
  // A reading from the sensor: its quantity and last update change, and the registered part gets a
  // stock-history entry. False for an unknown sensor.
  bool report_quantity(std::string_view sn, int64_t quantity);

  // ---- distributors ----
  const api::distributor::Distributor* distributor(int32_t id) const;
  const api::distributor::Distributor* distributor_by_name(std::string_view name) const;
  const std::map<int32_t, api::distributor::Distributor>& distributors() const { return distributors_; }
  const api::distributor::Distributor& put_distributor(api::distributor::Distributor d);  // id 0: new
  // Also removes its field mappings.
  void remove_distributor(int32_t id);
  const std::vector<api::distributor::FieldMap>& field_maps() const { return field_maps_; }
  // Inserts, or replaces the mapping of the same distributor, part type and distributor field.
  const api::distributor::FieldMap& put_field_map(api::distributor::FieldMap map);
  bool remove_field_map(int32_t dist_id, std::string_view ptype, std::string_view dist_field);

  // ---- sizes, for tests ----
  struct Counts {
    size_t part_types = 0, parts = 0, boms = 0, bom_versions = 0, bom_lines = 0, projects = 0,
           project_versions = 0, sub_project_refs = 0, order_sources = 0, orders = 0, produced = 0,
           containers = 0, sensors = 0, registered_sensors = 0, distributors = 0, accounts = 0;
  };
  Counts counts() const;

 private:
  void log_record_change(changelog::EntityType type, bool existed, json::Value data);
  // Stores the record under the key, logging an insert or an update with the whole record.
  template <class Map>
  const typename Map::mapped_type& put_keyed(Map& map, const typename Map::key_type& key,
                                             typename Map::mapped_type record, changelog::EntityType type);
  // Removes the record under the key, logging a delete with the whole record.
  template <class Map, class Key>
  void remove_keyed(Map& map, const Key& key, changelog::EntityType type);
  // Adds or replaces a version of a BOM or project; logs the record's ipn under `ipn_key` and the name.
  template <class Record, class Version>
  void put_version(Record& record, Version version, changelog::EntityType type, const char* ipn_key);
  template <class Record>
  void remove_version(Record& record, std::string_view version, changelog::EntityType type,
                      const char* ipn_key);
  // Stores the part without a log entry: the stored part and whether it replaced one.
  std::pair<const parts::Part*, bool> store_part(parts::Part part);
  void index_part(const parts::Part& part);
  void unindex_part(const parts::Part& part);
  parts::Part* find_part(int64_t ipn);
  void drop_part(parts::Part& part);  // removes a part from the indexes and its type, without a log entry

  std::chrono::seconds clock_offset_{0};
  DateTime last_time_;
  std::vector<changelog::ChangeLogEntry> log_;

  std::map<std::string, Account, std::less<>> accounts_;
  std::unordered_map<std::string, std::string> sessions_;  // token -> user
  std::vector<ApiTokenEntry> api_tokens_;
  std::chrono::seconds token_lifetime_{3600};
  std::string secret_;  // signs the session tokens
  uint64_t token_counter_ = 0;
  std::set<std::string, std::less<>> oidc_states_;
  std::map<std::string, DeviceSignIn, std::less<>> device_sign_ins_;
  std::vector<api::WorkerStatus> workers_;

  std::map<std::string, PartTypeEntry, std::less<>> part_types_;
  std::unordered_map<int64_t, std::string> part_type_of_;       // part ipn -> part-type name
  std::unordered_multimap<std::string, int64_t> parts_by_mpn_;  // mpn -> part ipn
  std::unordered_map<int64_t, std::vector<parts::history::PartStockHistoryEntry>> history_;
  std::map<int64_t, DistPartRef> dist_parts_;                         // offer id -> offer
  std::map<std::pair<int64_t, std::string>, int64_t> dist_part_ids_;  // (part ipn, distributor) -> id
  std::map<int64_t, boms::Bom> boms_;
  std::map<int64_t, prjs::Prj> projects_;
  std::vector<std::pair<int32_t, production::OrderSource>> sources_;  // (id, source) in creation order
  std::map<int32_t, production::ProductionOrder> orders_;
  std::map<int32_t, production::ProducedProject> produced_;
  std::map<int32_t, api::ContainerType> container_types_;
  std::map<int64_t, containers::Container> containers_;
  std::map<int32_t, api::SensorType> sensor_types_;
  std::map<std::string, sensors::Sensor, std::less<>> sensors_;
  std::map<int32_t, api::distributor::Distributor> distributors_;
  std::vector<api::distributor::FieldMap> field_maps_;

  int64_t next_ipn_ = 1;
  int32_t next_part_type_id_ = 1, next_source_id_ = 1, next_order_id_ = 1, next_produced_id_ = 1,
          next_serial_ = 1, next_container_type_id_ = 1, next_sensor_type_id_ = 1, next_distributor_id_ = 1;
  int64_t next_dist_part_id_ = 1;
};

}  // namespace qm::test
