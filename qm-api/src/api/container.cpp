// Container endpoints and the certificate files of a new container.
#include "api/container.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "api/batch_json.hpp"
#include "api/call.hpp"
#include "core/file.hpp"
#include "core/quote.hpp"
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

enum class FolderState { Usable, Missing, NotWritable };

// Whether the folder exists (and is a folder) and this process may create files in it.
FolderState folder_state(const std::string& folder) {
  if (folder.empty() || folder.find('\0') != std::string::npos) return FolderState::Missing;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FolderState::Missing;
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return FolderState::NotWritable;
  return FolderState::Usable;
}

// Why the name in the folder cannot take a new file: none when nothing is there or a regular file
// that no other name links to. A symlink, FIFO, folder or shared file is never replaced.
std::optional<std::string> unfit_to_replace(int dir, const std::string& folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return os_error(errno);
  }
  const std::string path = quote_outside(folder + "/" + name);
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  if (st.st_nlink != 1) return path + " has other hard links";
  return std::nullopt;
}

std::string random_suffix() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 4; ++i) {
    uint32_t r = rd();
    for (int k = 0; k < 4; ++k, r >>= 4) out += kDigits[r & 15];
  }
  return out;
}

// A file written under a temporary name in the folder, removed again unless it was renamed into place.
class TempFile {
 public:
  TempFile(int dir) : dir_(dir) {}
  ~TempFile() {
    if (!name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates a new file (never an existing one, never through a link) with `mode` from the start and
  // writes `bytes` into it, flushed to the disk. The error is the operating system's text.
  Status write(const std::string& final_name, std::string_view bytes, mode_t mode) {
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      name_ = "." + final_name + "." + random_suffix() + ".tmp";
      fd = ::openat(dir_, name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      int err = errno;
      name_.clear();
      return fail(os_error(err));
    }
    Fd file(fd);
    // Created with the mode, yet the umask may have taken bits away: set it exactly.
    if (::fchmod(file.get(), mode) != 0) return fail(os_error(errno));
    while (!bytes.empty()) {
      ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(os_error(errno));
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (::fsync(file.get()) != 0) return fail(os_error(errno));
    if (int err = file.close(); err != 0) return fail(os_error(err));
    return {};
  }

  // Puts the file in place of `final_name`, replacing what is there (a symlink itself, never its target).
  Status rename_to(const std::string& final_name) {
    if (::renameat(dir_, name_.c_str(), dir_, final_name.c_str()) != 0) return fail(os_error(errno));
    name_.clear();
    return {};
  }

 private:
  int dir_;
  std::string name_;
};

std::string_view as_text(const std::vector<uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

constexpr std::string_view kWithheld = "(private key withheld)";

// Replaces every value in a private key's place that is not a byte value (an integer 0 to 255) with a
// placeholder text, so that no reading error can quote key material, whatever shape it came in.
void withhold_key(json::Value& v) {
  if (v.is_array()) {
    for (auto& e : v.as_array()) withhold_key(e);
  } else if (v.is_object()) {
    for (auto& [key, member] : v.as_object()) withhold_key(member);
  } else if (v.type() == json::Type::Int && v.as_int() >= 0 && v.as_int() <= 255) {
    return;
  } else if (!v.is_null() && !v.is_bool()) {
    v = json::Value(kWithheld);
  }
}

// Reads the registration's answer (a success: a reading error says the server may have registered the
// container, Error::maybe_done). A reading error may quote the value it found; whatever sits in the
// private key's place (the "privkey" member, the second element of the array form, or the whole answer
// when it is neither) is withheld from it.
Result<RegisteredContainer> read_registration(const Response& res) {
  auto v = json::parse(res.body);
  if (!v) return tl::unexpected(maybe_done(Error("Error parsing json: " + v.error().message)));
  if (v->is_object()) {
    for (auto& [key, member] : v->as_object())
      if (key == "privkey") withhold_key(member);
  } else if (v->is_array()) {
    if (v->as_array().size() > 1) withhold_key(v->as_array()[1]);
  } else {
    withhold_key(*v);
  }
  auto out = json::from_value<RegisteredContainer>(std::move(*v));
  if (!out) return tl::unexpected(maybe_done(Error("Error parsing json: " + out.error().message)));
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
                            kSessionRefusedThe,
                            {403, "Client user is not allowed to access container"},
                            {404, "No containers found", Append::None, ErrorKind::NotFound}},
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
                                       {404, "No containers found", Append::None, ErrorKind::NotFound},
                                       kSessionRefusedThe},
                                      kWithStatusThe);
}

Result<BatchResponse<Container, std::string>> get_many(const HttpClient& client, const Config& cfg,
                                                       std::string_view token,
                                                       const std::vector<std::string>& sns) {
  return call<BatchResponse<Container, std::string>>(
      client, cfg.get_uri("containers/batch"), token, Method::Post, to_json(sns), {200},
      {kSessionRefused, {403, "Client user is not allowed to access containers"}}, kWithStatus);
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
  // Everything that would keep the files from being written is checked before registering: the server
  // issues the key once, and it must not be lost.
  switch (folder_state(folder)) {
    case FolderState::Usable:
      break;
    case FolderState::Missing:
      return fail("Save directory does not exist: " + quote_outside(folder));
    case FolderState::NotWritable:
      return fail("Save directory is not writable: " + quote_outside(folder));
  }
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail("Save directory does not exist: " + quote_outside(folder));
  // Named from the validated serial asked for, never from the answer's "sn".
  const std::string cert_name = std::string(sn) + "_cert.pem";
  const std::string key_name = std::string(sn) + "_key.pem";
  if (auto why = unfit_to_replace(dir.get(), folder, cert_name))
    return fail("Failed to write certificate: " + *why);
  if (auto why = unfit_to_replace(dir.get(), folder, key_name))
    return fail("Failed to write private key: " + *why);

  auto reg = get_new_cert(client, cfg, token, sn, location, container_type);
  if (!reg) return tl::unexpected(std::move(reg.error()));

  // Both files are written in full beside the old ones, then renamed over them: a failure on the way
  // leaves the old pair as it was.
  TempFile cert(dir.get());
  TempFile key(dir.get());
  if (auto ok = cert.write(cert_name, as_text(reg->cert), 0644); !ok)
    return fail("Failed to write certificate: " + ok.error().message);
  if (auto ok = key.write(key_name, as_text(reg->privkey), 0600); !ok)
    return fail("Failed to write private key: " + ok.error().message);
  if (auto ok = key.rename_to(key_name); !ok)
    return fail("Failed to write private key: " + ok.error().message);
  if (auto ok = cert.rename_to(cert_name); !ok)
    return fail("Failed to write certificate: " + ok.error().message);
  if (::fsync(dir.get()) != 0) return fail("Failed to write private key: " + os_error(errno));
  return {};
}

}  // namespace qm::api::container
