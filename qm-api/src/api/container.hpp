#pragma once
// Container endpoints, and the set-up of a new container: its registration with the server and the
// certificate and private key the server issues for it, written as two files into a chosen folder.
//
//     auto c = api::container::get(client, cfg, token, 42);
//     auto ok = api::container::setup_container(client, cfg, token, sn, "Shelf 3", "Bin 4x2", folder);
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/batch.hpp"
#include "api/config.hpp"
#include "api/http_client.hpp"
#include "containers/container.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::api::container {

using containers::Container;

// Body of a container's registration: {"sn","location","containerType"}.
struct NewContainerRequest {
  std::string sn;
  std::string location;
  std::string containerType;
};
bool json_read(json::Reader& r, json::Value& v, NewContainerRequest& out);
bool json_read(json::Reader& r, json::Cursor& c, NewContainerRequest& out);
void json_write(json::Writer& w, const NewContainerRequest& x);

inline constexpr std::string_view kInvalidSerial = "Invalid serial number: must be exactly 32 hex characters";

// A container's serial is exactly 32 hexadecimal digits (either case).
bool is_valid_serial(std::string_view sn);

// Reads the container with this ipn; a container with another ipn in the answer is an error. A refused
// session (401) is an error of kind Auth, an unknown container (404) one of kind NotFound.
Result<Container> get(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn);
// Whether `get` succeeds for this ipn.
bool check_exists(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn);
Result<std::vector<Container>> get_all(const HttpClient& client, const Config& cfg, std::string_view token);
// The containers with these serials, and the serials the server does not know. A refused session (401)
// is an error of kind Auth.
Result<BatchResponse<Container, std::string>> get_many(const HttpClient& client, const Config& cfg,
                                                       std::string_view token,
                                                       const std::vector<std::string>& sns);
// Moves the container to `location`; none sends an empty change. Returns the container as changed.
Result<Container> edit(const HttpClient& client, const Config& cfg, std::string_view token,
                       std::string_view sn, std::optional<std::string_view> location);
// Removes the container; returns the server's reply text.
Result<std::string> remove(const HttpClient& client, const Config& cfg, std::string_view token,
                           std::string_view sn);

// Registers a new container (its serial must be valid; nothing is sent otherwise) and returns the
// certificate and private key issued for it.
Result<RegisteredContainer> get_new_cert(const HttpClient& client, const Config& cfg, std::string_view token,
                                         std::string_view sn, std::string_view location,
                                         std::string_view container_type);

// Registers the container and writes "<sn>_cert.pem" and "<sn>_key.pem" (mode 0600) into `folder`,
// replacing files of those names. Checked before the registration, so that the issued key is never
// dropped for them: the folder exists ("Save directory does not exist: <folder>") and may be written to
// ("Save directory is not writable: <folder>"), and each name is free or holds a regular file with no
// other link (a symlink, FIFO, folder or hard-linked file is refused). Each file is written in full to
// a new temporary file in the folder and renamed into place, so a failure leaves the old files as they
// were; no link is followed or written through. The file names come from `sn` as asked for, never from
// the server's answer. No error quotes the private key.
Status setup_container(const HttpClient& client, const Config& cfg, std::string_view token,
                       std::string_view sn, std::string_view location, std::string_view container_type,
                       const std::string& folder);

}  // namespace qm::api::container
