/*
 * Turns project and project-version operations into HTTP requests and their answers into typed
 * results. Most functions build a URI, then let call send the request, match the status against
 * the accepted one and pick a message for a listed failure. The two creations use send instead,
 * because a 409 needs its body read and compared before it can count as success;
 * created_or_existing does that for both. Reads pass kWithStatus and changes pass kBare. No state
 * is kept between calls: client, configuration and token come in with each one.
 */
#include "api/prj.hpp"

#include <string>

#include "api/batch_json.hpp"
#include "api/call.hpp"
#include "api/config.hpp"
#include "core/quote.hpp"

namespace qm::api::prj {

namespace {

// Gives the path shared by reading, editing and removing one project, such as prjs/12 for ipn 12.
std::string prj_uri(const Config& cfg, int64_t ipn) {
  return cfg.get_uri({"prjs", std::to_string(ipn)});
}

// The version name goes in as a separate segment after the fixed word "version": ipn 12 and
// version "v2" give prjs/12/version/v2. Reading, creating and removing a version all use this path
// and differ in the method.
std::string version_uri(const Config& cfg, int64_t ipn, std::string_view version) {
  return cfg.get_uri({"prjs", std::to_string(ipn), "version", version});
}

// Creation answered 201 gives the new record; 409 gives the server's record of that name, which is adopted
// only when its name is the one being created.
template <class T, class Name>
Result<T> created_or_existing(const Response& res, std::string_view wanted, Name name_of,
                              std::string_view unreadable, std::string_view mismatch,
                              std::initializer_list<StatusMessage> messages) {
  // A 201 answer is accepted without comparing names; the comparison below is for records that
  // were there before this request.
  if (res.status == 201) return read_change_answer<T>(res);
  // Every status except 201 and 409 ends here, so the callers' message lists need no entry for
  // 409.
  if (res.status != 409) return tl::unexpected(failure(res, messages, kBare));
  // The 409 body must hold the full existing record. If it cannot be parsed, the parser's message
  // is appended to the caller's prefix, so the user learns both that the record exists and why it
  // could not be read.
  auto existing = json::from_text<T>(res.body);
  if (!existing) return fail(std::string(unreadable) + existing.error().message);
  // Without this check a conflict with some other record would be returned as if it were the
  // requested one. Wanting "A" and receiving "B" gives an error naming both. Other fields are not
  // compared, so an adopted record may differ from what was sent.
  if (name_of(*existing) != wanted)
    return fail(std::string(mismatch) + quote_outside(name_of(*existing)) +
                ", expected: " + quote_outside(wanted));
  return existing;
}

}  // namespace

Result<prjs::Prj> create(const HttpClient& client, const Config& cfg, std::string_view token,
                         const prjs::Prj& project) {
  // Sends the NewPrj form of the project, the same conversion edit uses. A request that gets no
  // response leaves at the next line, before any status is looked at.
  auto res = send(client, cfg.get_uri("prjs"), token, Method::Post, to_json(prjs::NewPrj::from(project)));
  if (!res) return tl::unexpected(std::move(res.error()));
  return created_or_existing<prjs::Prj>(
      *res, project.name, [](const prjs::Prj& p) { return p.name; },
      "Project already exists but server failed to return existing project: ",
      "Project already exists but server returned a different project! Received name: ",
      {{400, "Client sent incorrect data"}, {403, "Client user is not allowed to create new projects"}});
}

// The ipn in the answer is compared with the requested one, since rm_version and check_exists also
// rely on getting the right project.
Result<prjs::Prj> get(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn) {
  auto got = call<prjs::Prj>(client, prj_uri(cfg, ipn), token, Method::Get, std::nullopt, {200},
                             {{400, "Client sent incorrect data"},
                              {403, "Client user is not allowed to access project"},
                              {404, "Project does not exist"}},
                             kWithStatus);
  // A failed call skips the comparison and is returned unchanged. Asking for 12 and receiving 13
  // becomes an error that states both numbers.
  if (got && got->ipn != ipn)
    return fail("Incorrect project was received! Received ipn: " + std::to_string(got->ipn) +
                ", expected: " + std::to_string(ipn));
  return got;
}

// False covers every way get can fail, including a 403 or an answer with another ipn, so it does
// not prove that the project is absent.
bool check_exists(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn) {
  return get(client, cfg, token, ipn).has_value();
}

// The target comes from project.ipn, so the caller must have that field set. A 409 is an error
// here, with no adoption as in create.
Status edit(const HttpClient& client, const Config& cfg, std::string_view token, const prjs::Prj& project) {
  return call<void>(client, prj_uri(cfg, project.ipn), token, Method::Put,
                    to_json(prjs::NewPrj::from(project)), {200},
                    {{400, "Client sent incorrect data"},
                     {403, "Client user is not allowed to edit projects"},
                     {409, "Project may exist, but was not able to be edited"}},
                    kBare);
}

// Success carries no value; the outcome is the status alone.
Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn) {
  return call<void>(
      client, prj_uri(cfg, ipn), token, Method::Delete, std::nullopt, {200},
      {{400, "Client sent incorrect data"}, {403, "Client user is not allowed to delete projects"}}, kBare);
}

// A 404 for the list is an error with its own message and is not turned into an empty list.
Result<std::vector<prjs::Prj>> get_all(const HttpClient& client, const Config& cfg, std::string_view token) {
  return call<std::vector<prjs::Prj>>(client, cfg.get_uri("prjs"), token, Method::Get, std::nullopt, {200},
                                      {{400, "Client sent incorrect data"},
                                       {403, "Client user is not allowed to access project"},
                                       {404, "Project does not exist"},
                                       kSessionRefused},
                                      kWithStatus);
}

// Sends the ipns as a JSON array in a POST body. They are int32_t here while the single-project
// calls take int64_t, so a caller holding the wider type has to narrow it first.
Result<BatchResponse<prjs::Prj, int32_t>> get_many(const HttpClient& client, const Config& cfg,
                                                   std::string_view token, const std::vector<int32_t>& ipns) {
  return call<BatchResponse<prjs::Prj, int32_t>>(
      client, cfg.get_uri("prjs/batch"), token, Method::Post, to_json(ipns), {200},
      {kSessionRefused, {403, "Client user is not allowed to access projects"}}, kWithStatus);
}

// Neither the version name nor the ipn of the answer is compared with the request, unlike get.
Result<prjs::PrjVersion> get_version(const HttpClient& client, const Config& cfg, std::string_view token,
                                     int64_t ipn, std::string_view version) {
  return call<prjs::PrjVersion>(client, version_uri(cfg, ipn, version), token, Method::Get, std::nullopt,
                                {200},
                                {{403, "Client user is not allowed to access project version"},
                                 {404, "Project version does not exist"}},
                                kWithStatus);
}

// The path stops at "version", so prjs/12/version names the whole list where a further segment
// would name one entry.
Result<std::vector<prjs::PrjVersion>> get_all_versions(const HttpClient& client, const Config& cfg,
                                                       std::string_view token, int64_t ipn) {
  return call<std::vector<prjs::PrjVersion>>(
      client, cfg.get_uri({"prjs", std::to_string(ipn), "version"}), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access project versions"}, {404, "Project does not exist"}},
      kWithStatus);
}

// The version's own name serves both as the last path segment and as the name a 409 record must
// match; ipn only selects the project.
Result<prjs::PrjVersion> new_version(const HttpClient& client, const Config& cfg, std::string_view token,
                                     const prjs::PrjVersion& version, int64_t ipn) {
  auto res = send(client, version_uri(cfg, ipn, version.version), token, Method::Post, to_json(version));
  if (!res) return tl::unexpected(std::move(res.error()));
  return created_or_existing<prjs::PrjVersion>(
      *res, version.version, [](const prjs::PrjVersion& v) { return v.version; },
      "Project version already exists but server failed to return existing version: ",
      "Project version already exists but server returned a different version! Received version: ",
      {{400, "Client sent incorrect data"},
       {403, "Client user is not allowed to create new project versions"}});
}

Result<prjs::Prj> rm_version(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn,
                             std::string_view version) {
  // The 200 body is read as a JSON string whose value is then dropped, so an answer that is not a
  // string makes this step fail.
  auto removed = call<std::string>(
      client, version_uri(cfg, ipn, version), token, Method::Delete, std::nullopt, {200},
      {{400, "Client sent incorrect data"}, {403, "Client user is not allowed to delete project versions"}},
      kBare);
  // A failed removal returns here, which keeps its error from being hidden by a successful read of
  // the project.
  if (!removed) return tl::unexpected(std::move(removed.error()));
  // An error from this read arrives after the version is already removed, so a failed result does
  // not mean the version is still there.
  return get(client, cfg, token, ipn);
}

// Each key has to identify a version across projects, because the path carries no ipn; the whole
// list of keys travels in the body.
Result<BatchResponse<prjs::PrjVersion, VersionKey>> get_many_versions(const HttpClient& client,
                                                                      const Config& cfg,
                                                                      std::string_view token,
                                                                      const std::vector<VersionKey>& keys) {
  return call<BatchResponse<prjs::PrjVersion, VersionKey>>(
      client, cfg.get_uri("prjs/versions/batch"), token, Method::Post, to_json(keys), {200},
      {{403, "Client user is not allowed to access project versions"}}, kWithStatus);
}

}  // namespace qm::api::prj
