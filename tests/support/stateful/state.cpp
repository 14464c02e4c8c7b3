// The records, the change log, sessions and sign-in of the stateful test server. The record families
// are in state_records.cpp.
#include "state.hpp"

#include <algorithm>
#include <random>

#include "core/base64.hpp"
#include "json/record.hpp"
#include "state_util.hpp"

namespace qm::test {

using changelog::ChangeLogEntry;
using changelog::ChangeType;
using changelog::EntityType;

namespace {

// A keyed 256-bit digest (four FNV-1a lanes): enough to make a token look signed and be checked.
std::string digest(std::string_view key, std::string_view text) {
  std::string out;
  // Each lane runs FNV-1a over the key and then the text from a different starting value; lane 0
  // starts from the standard one. Four lanes of 8 bytes give 32 bytes.
  for (uint64_t lane = 0; lane < 4; ++lane) {
    uint64_t h = 0xcbf29ce484222325ull ^ (lane * 0x9E3779B97F4A7C15ull);
    for (std::string_view part : {key, text})
      for (unsigned char c : part) h = (h ^ c) * 0x100000001b3ull;
    // The low byte goes first whatever the machine's byte order.
    for (int b = 0; b < 8; ++b) out += char((h >> (8 * b)) & 0xFF);
  }
  return out;
}

// Each word gives 16 digits, the lowest four bits first, so words = 2 makes 32 characters.
std::string random_hex(std::mt19937_64& rng, int words) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int w = 0; w < words; ++w) {
    uint64_t v = rng();
    for (int i = 0; i < 16; ++i) out += kHex[(v >> (4 * i)) & 15];
  }
  return out;
}

std::mt19937_64& secret_rng() {
  // One generator per thread, seeded on first use, so callers need no lock for it.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng;
}

// Moves each record into the map under its key (the member `key`; 0 is given the next free key).
template <class Map, class T, class Key>
void load(Map& map, std::vector<T>& records, Key T::*key, Key& next) {
  for (auto& r : records) {
    // The key is copied out before the record is moved. Where two records have the same key, the
    // later replaces the earlier.
    const Key k = assign_key(r.*key, next);
    map[k] = std::move(r);
  }
}

}  // namespace

ServerState::ServerState(Dataset data) {
  // Records keep the data set's keys; the next free keys come after them.
  for (auto& a : data.accounts) accounts_[a.user.username] = std::move(a);
  for (auto& t : data.part_types) {
    assign_key(t.id, next_part_type_id_);
    part_types_[t.name].meta = std::move(t);
  }
  for (auto& p : data.parts) store_part(std::move(p));
  for (auto& h : data.stock_history)
    if (h.part_ipn) history_[*h.part_ipn].push_back(std::move(h));
  // Boms, projects and containers draw their generated keys from the same counter, next_ipn_.
  load(boms_, data.boms, &boms::Bom::ipn, next_ipn_);
  load(projects_, data.projects, &prjs::Prj::ipn, next_ipn_);
  for (auto& s : data.order_sources) sources_.emplace_back(next_source_id_++, std::move(s));
  load(orders_, data.orders, &production::ProductionOrder::id, next_order_id_);
  // Has to run before the load below moves the records out. With 41 as the highest serial number,
  // the next one given is 42.
  for (const auto& p : data.produced) next_serial_ = std::max(next_serial_, p.serial_number + 1);
  load(produced_, data.produced, &production::ProducedProject::id, next_produced_id_);
  load(container_types_, data.container_types, &api::ContainerType::id, next_container_type_id_);
  load(containers_, data.containers, &containers::Container::ipn, next_ipn_);
  load(sensor_types_, data.sensor_types, &api::SensorType::id, next_sensor_type_id_);
  for (auto& s : data.sensors) sensors_[s.sn] = std::move(s);
  load(distributors_, data.distributors, &api::distributor::Distributor::id, next_distributor_id_);
  field_maps_ = std::move(data.field_maps);
  workers_ = {{"changelog-compactor", {}, std::nullopt, std::nullopt},
              {"distributor-sync", {}, std::nullopt, std::nullopt}};
  secret_ = random_hex(secret_rng(), 2);
  log_.clear();  // the data set is the starting point, not a change
}

// ---- clock and change log ----

DateTime ServerState::clock() const {
  // The offset shifts whole seconds and keeps the nanoseconds. Reading the clock leaves last_time_
  // alone, unlike now().
  const DateTime t = DateTime::now();
  return *DateTime::from_unix(t.unix_seconds() + clock_offset_.count(), t.nanos());
}

// Each call gives a later time than the one before, even if the clock stands still or is set back:
// it then steps one nanosecond past last_time_. From 100 s and 999,999,999 ns the next is 101 s
// and 0 ns. changes_since() relies on this, as two changes with equal times could not be told
// apart by its "later than" test.
DateTime ServerState::now() {
  DateTime t = clock();
  if (t <= last_time_) {
    uint32_t n = last_time_.nanos() + 1;
    t = n < 1'000'000'000 ? *DateTime::from_unix(last_time_.unix_seconds(), n)
                          : *DateTime::from_unix(last_time_.unix_seconds() + 1, 0);
  }
  last_time_ = t;
  return t;
}

void ServerState::log_change(EntityType type, ChangeType change, json::Value data) {
  ChangeLogEntry e;
  e.entity_type = type;
  e.change_type = change;
  e.changed_at = now();
  e.entity_data = std::move(data);
  log_.push_back(std::move(e));
}

void ServerState::log_record_change(EntityType type, bool existed, json::Value data) {
  log_change(type, existed ? ChangeType::Update : ChangeType::Insert, std::move(data));
}

// Gives the changes newest first, leaving out one made exactly at since. It can stop at the first
// older entry because now() keeps the log in rising order. The pointers lead into log_, so use
// them before the log changes.
std::vector<const ChangeLogEntry*> ServerState::changes_since(const DateTime& since) const {
  std::vector<const ChangeLogEntry*> out;
  for (auto it = log_.rbegin(); it != log_.rend() && it->changed_at > since; ++it) out.push_back(&*it);
  return out;
}

// ---- accounts ----

const Account* ServerState::account(std::string_view name) const {
  auto it = accounts_.find(name);
  return it == accounts_.end() ? nullptr : &it->second;
}

void ServerState::put_account(Account account) {
  // Copied first, because the move below empties the account that holds the name. An account of
  // the same name is replaced.
  std::string name = account.user.username;
  accounts_[name] = std::move(account);
}

void ServerState::remove_account(std::string_view name) {
  // Sessions of the user stay in the map, but session_user() refuses them once the account is
  // gone.
  if (auto it = accounts_.find(name); it != accounts_.end()) accounts_.erase(it);
}

// ---- sessions and tokens ----

std::string ServerState::issue_session(std::string_view user) {
  const DateTime t = now();
  const int64_t iat = t.unix_seconds();
  const int64_t life = token_lifetime_.count();
  // A positive lifetime is counted from the next whole second, so the token lives at least that long.
  const int64_t exp = life > 0 ? iat + (t.nanos() > 0 ? 1 : 0) + life : iat + life;
  json::Object claims;
  claims.emplace_back("sub", json::Value(std::string(user)));
  claims.emplace_back("iat", json::Value(iat));
  claims.emplace_back("exp", json::Value(exp));
  // The counter keeps two tokens for one user in the same second apart; otherwise they would share
  // one entry in sessions_.
  claims.emplace_back("jti", json::Value(static_cast<int64_t>(++token_counter_)));
  const std::string signing_input = base64::encode_url(R"({"alg":"HS256","typ":"JWT"})") + "." +
                                    base64::encode_url(json::to_text(json::Value(std::move(claims))));
  std::string token = signing_input + "." + base64::encode_url(digest(secret_, signing_input));
  // The whole token is the key, so session_user() finds it by exact match and need not compute the
  // digest again.
  sessions_[token] = std::string(user);
  return token;
}

// Looks among the sessions first, then the API tokens. A token found among the sessions is decided
// there: if it has expired, the API tokens are not tried.
std::optional<std::string> ServerState::session_user(std::string_view token) {
  const DateTime t = clock();
  if (auto it = sessions_.find(std::string(token)); it != sessions_.end()) {
    const size_t dot1 = token.find('.');
    const size_t dot2 = token.rfind('.');
    // The payload lies between the first and the last dot. Its exp was fixed at issue, so a later
    // set_token_lifetime() does not change it.
    auto payload = base64::decode_url(token.substr(dot1 + 1, dot2 - dot1 - 1));
    auto claims = payload ? json::parse(*payload) : Result<json::Value>(fail("bad payload"));
    const json::Value* exp = claims ? claims->find("exp") : nullptr;
    if (!exp || exp->type() != json::Type::Int || t.unix_seconds() >= exp->as_int()) return std::nullopt;
    if (!account(it->second)) return std::nullopt;
    return it->second;
  }
  // An API token without an expiry lasts until it is revoked or its owner's account is removed.
  for (const auto& e : api_tokens_)
    if (e.token == token && !e.info.revoked && (!e.info.expires || t < *e.info.expires) && account(e.owner))
      return e.owner;
  return std::nullopt;
}

std::string ServerState::new_api_token_text() {
  // Only makes the text; the caller has to store it in api_tokens_ for session_user() to accept
  // it.
  return "qmt_" + random_hex(secret_rng(), 2);
}

// ---- sign-in providers ----

std::string ServerState::new_oidc_state() {
  std::string state = random_hex(secret_rng(), 1);
  oidc_states_.insert(state);
  return state;
}

// Erasing the state makes it good for one use: a second call with it returns false.
bool ServerState::take_oidc_state(std::string_view state) {
  auto it = oidc_states_.find(state);
  if (it == oidc_states_.end()) return false;
  oidc_states_.erase(it);
  return true;
}

std::string ServerState::start_device_sign_in() {
  std::string code = random_hex(secret_rng(), 2);
  std::string hex = random_hex(secret_rng(), 1);
  // Digits come before 'a' in ASCII and stay as they are; only a to f are raised to capitals.
  for (char& c : hex) c = char(c >= 'a' ? c - 'a' + 'A' : c);
  const std::string user_code = hex.substr(0, 4) + "-" + hex.substr(4, 4);  // "3F9A-07BC"
  // Expires 600 seconds from now by the server's clock, offset included.
  device_sign_ins_[code] =
      DeviceSignIn{user_code, std::nullopt, *DateTime::from_unix(clock().unix_seconds() + 600)};
  return code;
}

// Null for an unknown code. The expiry is not checked here, so callers look at it themselves.
DeviceSignIn* ServerState::device_sign_in(std::string_view device_code) {
  auto it = device_sign_ins_.find(device_code);
  return it == device_sign_ins_.end() ? nullptr : &it->second;
}

void ServerState::end_device_sign_in(std::string_view device_code) {
  if (auto it = device_sign_ins_.find(device_code); it != device_sign_ins_.end()) device_sign_ins_.erase(it);
}

// Searches all entries because the map is keyed by device code, not user code. One already
// approved is skipped, so approving the same code twice returns false the second time.
bool ServerState::approve_device(std::string_view user_code, std::string_view user) {
  for (auto& [code, d] : device_sign_ins_)
    if (d.user_code == user_code && !d.approved_user) {
      d.approved_user = std::string(user);
      return true;
    }
  return false;
}

// ---- sizes ----

ServerState::Counts ServerState::counts() const {
  Counts c;
  c.part_types = part_types_.size();
  // Parts are stored inside their type, so they are summed over the types; versions and their
  // lines are summed from their owners likewise.
  for (const auto& [name, t] : part_types_) c.parts += t.parts.size();
  c.boms = boms_.size();
  for (const auto& [ipn, b] : boms_) {
    c.bom_versions += b.versions.size();
    for (const auto& v : b.versions) c.bom_lines += v.parts.size();
  }
  c.projects = projects_.size();
  for (const auto& [ipn, p] : projects_) {
    c.project_versions += p.versions.size();
    for (const auto& v : p.versions) c.sub_project_refs += v.sub_projects.size();
  }
  c.order_sources = sources_.size();
  c.orders = orders_.size();
  c.produced = produced_.size();
  c.containers = containers_.size();
  c.sensors = sensors_.size();
  for (const auto& [sn, s] : sensors_) c.registered_sensors += s.part_ipn.has_value();
  c.distributors = distributors_.size();
  c.accounts = accounts_.size();
  return c;
}

}  // namespace qm::test
