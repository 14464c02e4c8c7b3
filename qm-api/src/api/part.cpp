/*
 * Carries out part operations as REST requests and checks the answers. A function builds the
 * address from path segments and usually hands it to `call` with the accepted status and a table
 * of messages for refused ones. Where a status needs more than a message, as in create and
 * search_by_mpn, it uses `send` and branches itself. Answers that identify a part are compared
 * with the request in get, rm and the 409 case of create. No state is held between calls.
 */
#include "api/part.hpp"

#include <string>

#include "api/batch_json.hpp"
#include "api/call.hpp"
#include "api/config.hpp"
#include "api/part_type.hpp"
#include "core/log.hpp"
#include "core/quote.hpp"

namespace qm::api::part {

namespace {

constexpr std::string_view kLogTarget = "qm_api::api::part";

template <class S, class V>
void new_part_alternate_fields(S& s, V& v) {
  v("altIpn", s.alt_ipn);
  v("symmetric", s.symmetric);
}

// The alternate's number is absent because rm_alternate puts it in the path, while add_alternate
// sends it in the body.
template <class S, class V>
void delete_part_alternate_fields(S& s, V& v) {
  v("symmetric", s.symmetric);
}

// The number goes in as decimal text without a range check: type "resistor" and ipn 42 give the
// segments parts, resistor, 42.
std::string part_uri(const Config& cfg, std::string_view ptype, int64_t ipn) {
  return cfg.get_uri({"parts", ptype, std::to_string(ipn)});
}

// The tail is one segment, such as "alternates". rm_alternate needs two after the number and so
// builds its own list.
std::string part_uri(const Config& cfg, std::string_view ptype, int64_t ipn, std::string_view tail) {
  return cfg.get_uri({"parts", ptype, std::to_string(ipn), tail});
}

void log_debug(const std::string& message) {
  if (log::enabled(log::Level::Debug)) log::write(log::Level::Debug, kLogTarget, message);
}

// A part the server reports as already existing is adopted only when it is the one being created.
Result<parts::Part> adopt_existing(const Response& res, const parts::Part& wanted) {
  // A 409 is expected to carry the existing part as its body; without a readable one there is
  // nothing to adopt.
  auto existing = json::from_text<parts::Part>(res.body);
  if (!existing)
    return fail("Part already exists but server failed to return existing part: " + existing.error().message);
  // Type and mpn decide identity. The ipn is not compared: if the wanted part has ipn 0 and the
  // server's has 42 with the same type and mpn, the result has 42. The server's record is returned
  // whole, so its other fields may differ from the wanted ones.
  if (existing->ptype != wanted.ptype || existing->mpn != wanted.mpn)
    return fail("Part already exists but server returned a different part! Received ptype: " +
                quote_outside(existing->ptype) + ", mpn: " + quote_outside(existing->mpn) +
                ", expected ptype: " + quote_outside(wanted.ptype) + ", mpn: " + quote_outside(wanted.mpn));
  return existing;
}

}  // namespace

QM_JSON_RECORD(NewPartAlternate, new_part_alternate_fields)
QM_JSON_RECORD(DeletePartAlternate, delete_part_alternate_fields)

Result<parts::Part> create(const HttpClient& client, const Config& cfg, std::string_view token,
                           const parts::Part& part) {
  // Built once, so the logged payload and the body sent are the same text.
  const std::string body = to_json(parts::NewPart::from(part));
  log_debug("[qm-api] POST parts/" + part.ptype + "\n payload: " + body);
  auto res = send(client, cfg.get_uri({"parts", part.ptype}), token, Method::Post, body);
  if (!res) return tl::unexpected(std::move(res.error()));
  switch (res->status) {
    case 201:
      return read_change_answer<parts::Part>(*res);
    case 409:
      // This can still succeed, so repeating a create whose answer was lost yields the part made
      // the first time, provided type and mpn match.
      return adopt_existing(*res, part);
    case 400: {
      // Taken once for both the log and the error. The case needs its braces because `text` is
      // initialised before a later label.
      std::string text = body_text(*res);
      log_debug("[qm-api] Server 400 response body: " + text);
      return fail("Server rejected part data (400): " + text);
    }
    default:
      // The 422 text ends in a colon and space because the answer's body is appended to it.
      return tl::unexpected(failure(*res,
                                    {{403, "Client user is not allowed to create new parts"},
                                     {422, "Part exists under a different type: ", Append::Body}},
                                    kBare));
  }
}

// A part that comes back is certain to have the type and number asked for; a mismatch is an error,
// not data.
Result<parts::Part> get(const HttpClient& client, const Config& cfg, std::string_view token,
                        std::string_view ptype, int64_t ipn) {
  auto got = call<parts::Part>(client, part_uri(cfg, ptype, ipn), token, Method::Get, std::nullopt, {200},
                               {{400, "Client sent incorrect data"},
                                {403, "Client user is not allowed to access part"},
                                {404, "Part does not exist"}},
                               kWithStatus);
  if (!got) return got;
  // Asking for 42 and receiving 43 fails here, even though the status was 200.
  if (got->ipn != ipn)
    return fail("Incorrect part was received! Received ipn: " + std::to_string(got->ipn) +
                ", expected: " + std::to_string(ipn));
  // The comparison is exact, so a type that differs just in letter case fails too.
  if (got->ptype != ptype)
    return fail("Incorrect part type received! Received ptype: " + quote_outside(got->ptype) +
                ", expected: " + quote_outside(ptype));
  return got;
}

// True means the part was fetched and passed the checks in get. False covers every failure of get,
// including a refused user or a lost connection, so it does not prove that the part is absent.
bool check_exists(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view ptype,
                  int64_t ipn) {
  return get(client, cfg, token, ptype, ipn).has_value();
}

// Type and number form the address, so they must be those the server already knows the part by;
// the body is made from the same part, as in create.
Status edit(const HttpClient& client, const Config& cfg, std::string_view token, const parts::Part& part) {
  return call<void>(client, part_uri(cfg, part.ptype, part.ipn), token, Method::Put,
                    to_json(parts::NewPart::from(part)), {200},
                    {{400, "Client sent incorrect data"},
                     {403, "Client user is not allowed to edit parts"},
                     {409, "Part may exist, but was not able to be edited"}},
                    kBare);
}

Status rm(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view ptype,
          int64_t ipn) {
  auto removed = call<int64_t>(
      client, part_uri(cfg, ptype, ipn), token, Method::Delete, std::nullopt, {200},
      {{400, "Client sent incorrect data"}, {403, "Client user is not allowed to delete parts"}}, kBare);
  if (!removed) return tl::unexpected(std::move(removed.error()));
  // The server answers with the number it deleted. The comparison comes after the deletion, so
  // this error does not mean that nothing was removed.
  if (*removed != ipn)
    return fail("Incorrect part was deleted! Received ipn: " + std::to_string(*removed) +
                ", expected: " + std::to_string(ipn));
  return {};
}

// A 404 is an error here, whereas search_by_mpn turns it into an empty list.
Result<std::vector<parts::Part>> get_all(const HttpClient& client, const Config& cfg, std::string_view token,
                                         std::string_view ptype) {
  return call<std::vector<parts::Part>>(client, cfg.get_uri({"parts", ptype}), token, Method::Get,
                                        std::nullopt, {200},
                                        {{400, "Client sent incorrect data"},
                                         kSessionRefused,
                                         {403, "Client user is not allowed to access part"},
                                         {404, kNoPartsFound}},
                                        kWithStatus);
}

Result<BatchResponse<parts::Part, PartKey>> get_many(const HttpClient& client, const Config& cfg,
                                                     std::string_view token,
                                                     const std::vector<PartRequestKey>& keys) {
  // This reads, but as a POST, because the keys travel in the body. The client therefore treats it
  // like other non-GET requests: redirects stay within the same origin, and a failure after
  // sending is marked maybe_done. An empty key list is sent as well.
  return call<BatchResponse<parts::Part, PartKey>>(
      client, cfg.get_uri("parts/batch"), token, Method::Post, to_json(keys), {200},
      {kSessionRefused, {403, "Client user is not allowed to access parts"}}, kWithStatus);
}

// Uses `send` rather than `call` because two statuses succeed: 200 with the matches and 404 with
// none.
Result<std::vector<parts::Part>> search_by_mpn(const HttpClient& client, const Config& cfg,
                                               std::string_view token, std::string_view mpn) {
  auto res = send(client, cfg.get_uri({"parts", "search", mpn}), token, Method::Get);
  if (!res) return tl::unexpected(std::move(res.error()));
  if (res->status == 200) return read_json<std::vector<parts::Part>>(*res);
  if (res->status == 404) return std::vector<parts::Part>{};
  return tl::unexpected(failure(*res, {{403, "Client user is not allowed to search parts"}}, kWithStatus));
}

Result<std::vector<std::string>> get_all_ptypes(const HttpClient& client, const Config& cfg,
                                                std::string_view token) {
  auto types =
      call<std::vector<PartType>>(client, cfg.get_uri("part_types"), token, Method::Get, std::nullopt, {200},
                                  {{400, "Client sent incorrect data"},
                                   {403, "Client user is not allowed to access part types"},
                                   {404, "No part types exist"}},
                                  kWithStatus);
  if (!types) return tl::unexpected(std::move(types.error()));
  std::vector<std::string> names;
  names.reserve(types->size());
  // The names are moved out of the records in the server's order; the records are not read again.
  for (auto& t : *types) names.push_back(std::move(t.name));
  return names;
}

// The answer holds bare part numbers, with no type beside them.
Result<std::vector<int64_t>> get_alternates(const HttpClient& client, const Config& cfg,
                                            std::string_view token, std::string_view ptype, int64_t ipn) {
  return call<std::vector<int64_t>>(
      client, part_uri(cfg, ptype, ipn, "alternates"), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access part alternates"}, {404, "Part does not exist"}},
      kWithStatus);
}

// Unlike create, an existing link is a failure: adding the same alternate again returns the 409
// message.
Status add_alternate(const HttpClient& client, const Config& cfg, std::string_view token,
                     std::string_view ptype, int64_t ipn, int64_t alt_ipn, bool symmetric) {
  return call<void>(client, part_uri(cfg, ptype, ipn, "alternates"), token, Method::Post,
                    to_json(NewPartAlternate{alt_ipn, symmetric}), {200},
                    {{400, "Server rejected alternate data (400): ", Append::Body},
                     {403, "Client user is not allowed to add part alternates"},
                     {404, "Part does not exist"},
                     {409, "Alternate link already exists"}},
                    kWithStatus);
}

// The link is named by the path and `symmetric` goes in the body, so this DELETE carries one. A
// 404 does not tell a missing part from a missing link.
Status rm_alternate(const HttpClient& client, const Config& cfg, std::string_view token,
                    std::string_view ptype, int64_t ipn, int64_t alt_ipn, bool symmetric) {
  return call<void>(client,
                    cfg.get_uri({"parts", ptype, std::to_string(ipn), "alternates", std::to_string(alt_ipn)}),
                    token, Method::Delete, to_json(DeletePartAlternate{symmetric}), {200},
                    {{400, "Server rejected alternate delete (400): ", Append::Body},
                     {403, "Client user is not allowed to delete part alternates"},
                     {404, "Part or alternate link does not exist"}},
                    kWithStatus);
}

// A 404 is reported as a missing part, not as an empty list.
Result<std::vector<distributor::DistPart>> get_distributors(const HttpClient& client, const Config& cfg,
                                                            std::string_view token, std::string_view ptype,
                                                            int64_t ipn) {
  return call<std::vector<distributor::DistPart>>(
      client, part_uri(cfg, ptype, ipn, "distributors"), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access part distributors"}, {404, "Part does not exist"}},
      kWithStatus);
}

// The history is returned as read; unlike in get, it is not compared with the type and number
// asked for.
Result<parts::history::PartStockHistory> get_stock_history(const HttpClient& client, const Config& cfg,
                                                           std::string_view token, std::string_view ptype,
                                                           int64_t ipn) {
  return call<parts::history::PartStockHistory>(
      client, part_uri(cfg, ptype, ipn, "history"), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access stock history"}, {404, "Part does not exist"}},
      kWithStatus);
}

}  // namespace qm::api::part
