// Container endpoints and the certificate files of a new container.
#include "api/container.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "api/batch_json.hpp"
#include "api/call.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace qm::api::container {

namespace {

template <class S, class V>
void new_container_request_fields(S& s, V& v) {
  v("sn", s.sn);
  v("location", s.location);
  v("containerType", s.containerType);
}

std::string os_error(int err) {
  return std::error_code(err, std::generic_category()).message();
}

std::string missing_folder(const std::string& folder) {
  return "Save directory does not exist: " + folder;
}

// The folder exists, is a folder, and this process may create files in it.
bool folder_usable(const std::string& folder) {
  if (folder.empty() || folder.find('\0') != std::string::npos) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the error of the close, 0 when none.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

// Creates or truncates the regular file `name` in the folder and writes `bytes` into it. A symlink is
// never followed, a FIFO or device never opened for waiting. With `exact_mode` the file gets `mode` even
// when it existed before. The error is the operating system's text.
Status write_file(int dir, const std::string& name, std::string_view bytes, mode_t mode, bool exact_mode) {
  Fd fd(
      ::openat(dir, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode));
  if (fd.get() < 0) return fail(os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (exact_mode && ::fchmod(fd.get(), mode) != 0) return fail(os_error(errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (int err = fd.close(); err != 0) return fail(os_error(err));
  return {};
}

std::string_view as_text(const std::vector<uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Replaces every text inside a private-key value, so that no reading error can quote key material.
void withhold_texts(json::Value& v) {
  if (v.is_string()) {
    v = json::Value("(private key withheld)");
  } else if (v.is_array()) {
    for (auto& e : v.as_array()) withhold_texts(e);
  } else if (v.is_object()) {
    for (auto& [key, member] : v.as_object()) withhold_texts(member);
  }
}

// Reads the registration's answer. A reading error may quote the value it found; texts in the private
// key's place (the "privkey" member, or the second element of the array form) are withheld from it.
Result<RegisteredContainer> read_registration(const Response& res) {
  auto v = json::parse(res.body);
  if (!v) return fail("Error parsing json: " + v.error().message);
  if (v->is_object()) {
    for (auto& [key, member] : v->as_object())
      if (key == "privkey") withhold_texts(member);
  } else if (v->is_array() && v->as_array().size() > 1) {
    withhold_texts(v->as_array()[1]);
  }
  auto out = json::from_value<RegisteredContainer>(std::move(*v));
  if (!out) return fail("Error parsing json: " + out.error().message);
  return out;
}

}  // namespace

QM_JSON_RECORD(NewContainerRequest, new_container_request_fields)

bool is_valid_serial(std::string_view sn) {
  if (sn.size() != 32) return false;
  for (char c : sn) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

Result<Container> get(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn) {
  auto c = call<Container>(client, cfg.get_uri({"containers", std::to_string(ipn)}), token, Method::Get,
                           std::nullopt, {200},
                           {{400, "Client sent incorrect data"},
                            {403, "Client user is not allowed to access container"},
                            {404, "No containers found"}},
                           kWithStatusThe);
  if (c && c->ipn != ipn)
    return fail("Incorrect container was received! Received: " + std::to_string(c->ipn) +
                ", expected: " + std::to_string(ipn));
  return c;
}

bool check_exists(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn) {
  return get(client, cfg, token, ipn).has_value();
}

Result<std::vector<Container>> get_all(const HttpClient& client, const Config& cfg, std::string_view token) {
  return call<std::vector<Container>>(client, cfg.get_uri("containers"), token, Method::Get, std::nullopt,
                                      {200},
                                      {{400, "Client sent incorrect data"},
                                       {403, "Client user is not allowed to access container"},
                                       {404, "No containers found"}},
                                      kWithStatusThe);
}

Result<BatchResponse<Container, std::string>> get_many(const HttpClient& client, const Config& cfg,
                                                       std::string_view token,
                                                       const std::vector<std::string>& sns) {
  return call<BatchResponse<Container, std::string>>(
      client, cfg.get_uri("containers/batch"), token, Method::Post, to_json(sns), {200},
      {{403, "Client user is not allowed to access containers"}}, kWithStatus);
}

Result<Container> edit(const HttpClient& client, const Config& cfg, std::string_view token,
                       std::string_view sn, std::optional<std::string_view> location) {
  std::string body;
  json::Writer w(body);
  w.begin_object();
  if (location) {
    w.key("location");
    w.string(*location);
  }
  w.end_object();
  return call<Container>(client, cfg.get_uri({"containers", sn}), token, Method::Put, body, {200},
                         {{400, "Client sent incorrect data"},
                          {403, "Client user is not allowed to edit container"},
                          {404, "Container not found"}},
                         kWithStatusThe);
}

Result<std::string> remove(const HttpClient& client, const Config& cfg, std::string_view token,
                           std::string_view sn) {
  return call<std::string>(client, cfg.get_uri({"containers", sn}), token, Method::Delete, std::nullopt,
                           {200},
                           {{400, "Client sent incorrect data"},
                            {403, "Client user is not allowed to delete container"},
                            {404, "Container not found"}},
                           kWithStatusThe);
}

Result<RegisteredContainer> get_new_cert(const HttpClient& client, const Config& cfg, std::string_view token,
                                         std::string_view sn, std::string_view location,
                                         std::string_view container_type) {
  if (!is_valid_serial(sn)) return fail(std::string(kInvalidSerial));
  NewContainerRequest req{std::string(sn), std::string(location), std::string(container_type)};
  auto res = send(client, cfg.get_uri("containers"), token, Method::Put, to_json(req));
  if (!res) return tl::unexpected(std::move(res.error()));
  if (res->status != 201)
    return tl::unexpected(failure(*res,
                                  {{400, "Client sent incorrect data"},
                                   {403, "Client user is not allowed to access container"},
                                   {404, "No containers found"}},
                                  kWithStatusThe));
  return read_registration(*res);
}

Status setup_container(const HttpClient& client, const Config& cfg, std::string_view token,
                       std::string_view sn, std::string_view location, std::string_view container_type,
                       const std::string& folder) {
  if (!is_valid_serial(sn)) return fail(std::string(kInvalidSerial));
  // Checked before registering: the server issues the key once, and it must not be lost.
  if (!folder_usable(folder)) return fail(missing_folder(folder));
  auto reg = get_new_cert(client, cfg, token, sn, location, container_type);
  if (!reg) return tl::unexpected(std::move(reg.error()));

  // The folder may have gone away while the server answered.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(missing_folder(folder));
  // Named from the validated serial asked for, never from the answer's "sn".
  const std::string base(sn);
  if (auto ok = write_file(dir.get(), base + "_cert.pem", as_text(reg->cert), 0666, false); !ok)
    return fail("Failed to write certificate: " + ok.error().message);
  if (auto ok = write_file(dir.get(), base + "_key.pem", as_text(reg->privkey), 0600, true); !ok)
    return fail("Failed to write private key: " + ok.error().message);
  return {};
}

}  // namespace qm::api::container
