/*
 * Talks to the server's BOM endpoints and turns each answer into a record, a list, a batch answer
 * or an error with a fixed message. Most functions build a URI and let call send the request,
 * check the status and read the body. create and new_version go through send and choose the
 * outcome themselves, while rm_version chains a delete with get. No state is kept between calls:
 * client, configuration and session token come in with each one.
 */
#include "api/bom.hpp"

#include <string>

#include "api/batch_json.hpp"
#include "api/call.hpp"
#include "api/config.hpp"

namespace qm::api::bom {

namespace {

// Shared by get, edit and rm, which differ in the method they send.
std::string bom_uri(const Config& cfg, int64_t ipn) {
  return cfg.get_uri({"boms", std::to_string(ipn)});
}

// Reading, adding and removing a version use this same address, again told apart by the method
// alone.
std::string version_uri(const Config& cfg, int64_t ipn, std::string_view version) {
  return cfg.get_uri({"boms", std::to_string(ipn), "version", version});
}

// "Server error (409 Conflict): " and the body.
Error server_error(const Response& res) {
  return Error("Server error (" + status_text(res.status) + "): " + body_text(res));
}

}  // namespace

Result<boms::Bom> create(const HttpClient& client, const Config& cfg, std::string_view token,
                         const boms::Bom& bom) {
  // call is not used here because its catch-all can append the status or the body but not both,
  // and server_error gives both.
  auto res = send(client, cfg.get_uri("boms"), token, Method::Post, to_json(boms::NewBom::from(bom)));
  if (!res) return tl::unexpected(std::move(res.error()));
  switch (res->status) {
    case 201:
      // The BOM exists on the server by now, so an unreadable answer is marked maybe_done; a
      // caller that simply retries may run into the 409 below.
      return read_change_answer<boms::Bom>(*res);
    case 403:
      return fail("Client user is not allowed to create new boms");
    case 409:
      return fail("Bom already exists");
    default:
      return tl::unexpected(server_error(*res));
  }
}

Result<boms::Bom> get(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn) {
  auto got = call<boms::Bom>(client, bom_uri(cfg, ipn), token, Method::Get, std::nullopt, {200},
                             {{400, "Client sent incorrect data"},
                              {403, "Client user is not allowed to access bom"},
                              {404, "Bom does not exist"}},
                             kWithStatus);
  // A 200 alone is not enough: asking for 7 and receiving 8 fails with both numbers in the
  // message. When got already holds an error, the check is skipped and that error is returned as
  // it is.
  if (got && got->ipn != ipn)
    return fail("Incorrect bom was received! Received ipn: " + std::to_string(got->ipn) +
                ", expected: " + std::to_string(ipn));
  return got;
}

// True needs a complete, successful read. A transport failure, a 403 or an unreadable body gives
// false just as a 404 does, so false does not prove that the BOM is absent.
bool check_exists(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn) {
  return get(client, cfg, token, ipn).has_value();
}

// The ipn travels only in the URI as far as this function sets it; the body is built by
// NewBom::from, as in create. The success body is ignored.
Status edit(const HttpClient& client, const Config& cfg, std::string_view token, const boms::Bom& bom) {
  return call<void>(client, bom_uri(cfg, bom.ipn), token, Method::Put, to_json(boms::NewBom::from(bom)),
                    {200},
                    {{400, "Client sent incorrect data"},
                     {403, "Client user is not allowed to edit boms"},
                     {409, "Bom already exists"}},
                    kBare);
}

// A 404 has no entry of its own, so removing a BOM the server answers that way for gives the bare
// catch-all, without the status.
Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn) {
  return call<void>(client, bom_uri(cfg, ipn), token, Method::Delete, std::nullopt, {200},
                    {{400, "Client sent incorrect data"}, {403, "Client user is not allowed to delete boms"}},
                    kBare);
}

// kSessionRefused keeps the catch-all's wording but sets kind Auth, so callers should test the
// kind and not the text of the message.
Result<std::vector<boms::Bom>> get_all(const HttpClient& client, const Config& cfg, std::string_view token) {
  return call<std::vector<boms::Bom>>(client, cfg.get_uri("boms"), token, Method::Get, std::nullopt, {200},
                                      {{400, "Client sent incorrect data"},
                                       {403, "Client user is not allowed to access bom"},
                                       {404, "Bom does not exist"},
                                       kSessionRefused},
                                      kWithStatus);
}

// The keys travel in the body of a POST. call therefore treats the answer like that of a change
// request, and a reading failure carries maybe_done.
Result<BatchResponse<boms::Bom, int32_t>> get_many(const HttpClient& client, const Config& cfg,
                                                   std::string_view token, const std::vector<int32_t>& ipns) {
  return call<BatchResponse<boms::Bom, int32_t>>(
      client, cfg.get_uri("boms/batch"), token, Method::Post, to_json(ipns), {200},
      {kSessionRefused, {403, "Client user is not allowed to access boms"}}, kWithStatus);
}

Result<boms::BomVersion> get_version(const HttpClient& client, const Config& cfg, std::string_view token,
                                     int64_t ipn, std::string_view version) {
  return call<boms::BomVersion>(
      client, version_uri(cfg, ipn, version), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access bom version"}, {404, "Bom version does not exist"}},
      kWithStatus);
}

Result<std::vector<boms::BomVersion>> get_all_versions(const HttpClient& client, const Config& cfg,
                                                       std::string_view token, int64_t ipn) {
  return call<std::vector<boms::BomVersion>>(
      client, cfg.get_uri({"boms", std::to_string(ipn), "version"}), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access bom versions"}, {404, "Bom does not exist"}}, kWithStatus);
}

// The version name comes from the record and the BOM from ipn, so the caller must pass the ipn of
// the BOM that is to receive the version.
Result<boms::BomVersion> new_version(const HttpClient& client, const Config& cfg, std::string_view token,
                                     const boms::BomVersion& version, int64_t ipn) {
  auto res = send(client, version_uri(cfg, ipn, version.version), token, Method::Post, to_json(version));
  if (!res) return tl::unexpected(std::move(res.error()));
  switch (res->status) {
    case 201:
      return read_change_answer<boms::BomVersion>(*res);
    case 403:
      return fail("Client user is not allowed to create new bom versions");
    // A 409 also lands here and reads "Server error (409 Conflict): " followed by the body, unlike
    // in create, which has a fixed message for it.
    default:
      return tl::unexpected(server_error(*res));
  }
}

Result<boms::Bom> rm_version(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn,
                             std::string_view version) {
  // Reading as std::string requires the 200 body to be a JSON string; its text is then dropped.
  // Any other JSON makes this step fail before the BOM is read again.
  auto removed = call<std::string>(
      client, version_uri(cfg, ipn, version), token, Method::Delete, std::nullopt, {200},
      {{400, "Client sent incorrect data"}, {403, "Client user is not allowed to delete bom versions"}},
      kBare);
  if (!removed) return tl::unexpected(std::move(removed.error()));
  // The version is already removed at this point, so an error from this read does not mean that
  // the removal failed.
  return get(client, cfg, token, ipn);
}

// The keys are written as an array of pairs, for example [[5,"A"],[5,"B"]], through the pair
// binding in api/batch_json.hpp. A 401 gets the ordinary catch-all here, with kind General.
Result<BatchResponse<boms::BomVersion, VersionKey>> get_many_versions(const HttpClient& client,
                                                                      const Config& cfg,
                                                                      std::string_view token,
                                                                      const std::vector<VersionKey>& keys) {
  return call<BatchResponse<boms::BomVersion, VersionKey>>(
      client, cfg.get_uri("boms/versions/batch"), token, Method::Post, to_json(keys), {200},
      {{403, "Client user is not allowed to access bom versions"}}, kWithStatus);
}

}  // namespace qm::api::bom
