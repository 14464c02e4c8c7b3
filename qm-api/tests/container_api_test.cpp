#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "api/container.hpp"
#include "endpoint_table.hpp"
#include "temp_files.hpp"

namespace qm::test {
namespace {

using namespace endpoint_table;

namespace fs = std::filesystem;
using api::Config;
using api::HttpClient;
namespace container = api::container;

constexpr std::string_view kSerial = "0123456789abcdefABCDEF0123456789";

std::string container_json(int64_t ipn, std::string_view sn = "S1") {
  return R"({"ipn":)" + std::to_string(ipn) + R"(,"sn":")" + std::string(sn) +
         R"(","location":"Shelf 3","containerType":"Bin","xmax":1,"ymax":1,"sensors":{"{\"x\":0,\"y\":0}":null}})";
}

// The registration's answer carries certificate and key as arrays of byte values.
std::string bytes_json(std::string_view text) {
  std::string out = "[";
  for (unsigned char c : text) out += (out.size() > 1 ? "," : "") + std::to_string(c);
  return out + "]";
}
std::string registration_json(std::string_view cert, std::string_view key, std::string_view sn) {
  return R"({"cert":)" + bytes_json(cert) + R"(,"privkey":)" + bytes_json(key) + R"(,"sn":")" +
         std::string(sn) + R"("})";
}

std::string ipn_of(const containers::Container& c) {
  return std::to_string(c.ipn);
}

TEST(ContainerApi, Endpoints) {
  auto get2 = [](const HttpClient& c, const Config& cfg) {
    return outcome(container::get(c, cfg, kToken, 2), ipn_of);
  };
  auto edit = [](std::optional<std::string_view> location) {
    return [location](const HttpClient& c, const Config& cfg) {
      return outcome(container::edit(c, cfg, kToken, "a/b#c", location), ipn_of);
    };
  };
  run_endpoints({
      {"get",
       "GET",
       "/api/v1/containers/2",
       get2,
       std::nullopt,
       {{200, container_json(2), "= 2"},
        {200, container_json(9), "Incorrect container was received! Received: 9, expected: 2"},
        {200, R"({"ipn":2})", "Error parsing json: ..."},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access container"},
        {404, "No containers found"},
        {500, kThe500}}},
      {"check_exists",
       "GET",
       "/api/v1/containers/2",
       [](const HttpClient& c, const Config& cfg) {
         return std::string(container::check_exists(c, cfg, kToken, 2) ? "true" : "false");
       },
       std::nullopt,
       {{200, container_json(2), "true"}, {200, container_json(9), "false"}, {404, "false"}}},
      {"get_all",
       "GET",
       "/api/v1/containers",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(container::get_all(c, cfg, kToken),
                        [](const auto& v) { return std::to_string(v.size()) + " containers"; });
       },
       std::nullopt,
       {{200, "[" + container_json(2) + "," + container_json(3) + "]", "= 2 containers"},
        {200, "[]", "= 0 containers"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access container"},
        {404, "No containers found"},
        {500, kThe500}}},
      {"get_many",
       "POST",
       "/api/v1/containers/batch",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(container::get_many(c, cfg, kToken, {"S1", "S\"2"}), [](const auto& b) {
           return "found " + b.found.at(0).sn + ", missing " + b.missing.at(0);
         });
       },
       R"(["S1","S\"2"])",
       {{200, R"({"found":[)" + container_json(2) + R"(],"missing":["S\"2"]})", "= found S1, missing S\"2"},
        {403, "Client user is not allowed to access containers"},
        {500, "Unexpected error response from server: 500 Internal Server Error"}}},
      {"get_many of none",
       "POST",
       "/api/v1/containers/batch",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(container::get_many(c, cfg, kToken, {}),
                        [](const auto& b) { return std::to_string(b.found.size()); });
       },
       "[]",
       {{200, R"({"found":[],"missing":[]})", "= 0"}}},
      {"edit without location",
       "PUT",
       "/api/v1/containers/a%2Fb%23c",
       edit(std::nullopt),
       "{}",
       {{200, container_json(2), "= 2"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to edit container"},
        {404, "Container not found"},
        {500, kThe500}}},
      {"edit with location",
       "PUT",
       "/api/v1/containers/a%2Fb%23c",
       edit("Shelf 3"),
       R"({"location":"Shelf 3"})",
       {{200, container_json(2), "= 2"}}},
      {"remove",
       "DELETE",
       "/api/v1/containers/S1",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(container::remove(c, cfg, kToken, "S1"), [](const std::string& s) { return s; });
       },
       std::nullopt,
       {{200, R"("Container removed")", "= Container removed"},
        {200, R"({"message":"gone"})", "Error parsing json: ..."},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to delete container"},
        {404, "Container not found"},
        {204, "Unexpected error response from the server: 204 No Content"}}},
      {"get_new_cert",
       "PUT",
       "/api/v1/containers",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(container::get_new_cert(c, cfg, kToken, kSerial, "Shelf 3", "Bin"),
                        [](const auto& r) {
                          return std::string(r.cert.begin(), r.cert.end()) + "|" +
                                 std::string(r.privkey.begin(), r.privkey.end()) + "|" + r.sn;
                        });
       },
       R"({"sn":")" + std::string(kSerial) + R"(","location":"Shelf 3","containerType":"Bin"})",
       {{201, registration_json("C\n", "K\n", "X"), "= C\n|K\n|X"},
        {201, R"({"cert":[67],"sn":"X"})", "Error parsing json: ..."},
        {200, registration_json("C", "K", "X"), "Unexpected error response from the server: 200 OK"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access container"},
        {404, "No containers found"}}},
  });
}

TEST(ContainerApi, BadSerialSendsNothing) {
  const std::string hex31(31, 'a');
  const std::string bad[] = {
      hex31,
      hex31 + "ab",                       // 33
      hex31 + "g",                        // 32 with a non-hex letter
      std::string(30, 'a') + "\xC3\xA9",  // 32 bytes, one a two-byte character
      "",
  };
  FakeServer server;
  HttpClient client;
  const std::string dir = ::testing::TempDir();
  for (const auto& sn : bad) {
    SCOPED_TRACE(sn);
    EXPECT_EQ(container::get_new_cert(client, server.config(), kToken, sn, "L", "Bin").error().message,
              container::kInvalidSerial);
    EXPECT_EQ(
        container::setup_container(client, server.config(), kToken, sn, "L", "Bin", dir).error().message,
        container::kInvalidSerial);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(ContainerApi, UnreadableKeyIsNotQuotedInTheError) {
  // Key material where the reader expects byte values, in each place and shape a reading error could
  // quote it: text, numbers that are no byte, the whole reply a text.
  struct Case {
    std::string body;
    std::string secret;
  } cases[] = {
      {R"({"cert":[67],"privkey":"-----BEGIN PRIVATE KEY-----\nSECRET","sn":"X"})", "SECRET"},
      {R"([[67],"-----BEGIN PRIVATE KEY-----\nSECRET","X"])", "SECRET"},
      {R"({"cert":[67],"privkey":["-----BEGIN PRIVATE KEY-----\nSECRET"],"sn":"X"})", "SECRET"},
      {R"({"cert":[67],"privkey":[45,"-----BEGIN PRIVATE KEY-----\nSECRET"],"sn":"X"})", "SECRET"},
      {R"("-----BEGIN PRIVATE KEY-----\nSECRET")", "SECRET"},
      {R"({"cert":[67],"privkey":[45,-98765],"sn":"X"})", "98765"},
      {R"({"cert":[67],"privkey":[45,98765.5],"sn":"X"})", "98765"},
      {R"({"cert":[67],"privkey":314159265358979323846264338,"sn":"X"})", "314159"},
      {R"([[67],[45,[314159265358979323846264338]],"X"])", "314159"},
      {R"(314159265358979323846264338)", "314159"},
  };
  FakeServer server;
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.clear();
    server.answer("PUT", "/api/v1/containers", Answer(201, c.body));
    auto r = container::get_new_cert(client, server.config(), kToken, kSerial, "L", "Bin");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("Error parsing json: ")) << r.error().message;
    EXPECT_EQ(r.error().message.find(c.secret), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().message.find("PRIVATE"), std::string::npos) << r.error().message;
  }
}

// ---- certificate files ----

// While it lives, a process running as root acts as user "nobody" (effective id only), so folder
// permissions hold for it.
class NotRoot {
 public:
  NotRoot() : was_root_(::geteuid() == 0) {
    if (was_root_) {
      EXPECT_EQ(::seteuid(65534), 0);
    }
  }
  ~NotRoot() {
    if (was_root_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }

 private:
  bool was_root_;
};

unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class SetupContainer : public ::testing::Test {
 protected:
  static constexpr std::string_view kCert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  static constexpr std::string_view kKey = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";

  Status setup(const std::string& folder) {
    return container::setup_container(client, server.config(), kToken, kSerial, "Shelf 3", "Bin", folder);
  }
  void script_registration() {
    server.answer("PUT", "/api/v1/containers",
                  Answer(201, registration_json(kCert, kKey, "../../elsewhere")));
  }

  FakeServer server;
  HttpClient client;
  TempDir dir;
  std::string cert_path = dir.file(std::string(kSerial) + "_cert.pem");
  std::string key_path = dir.file(std::string(kSerial) + "_key.pem");
};

TEST_F(SetupContainer, WritesThePairNamedFromTheSerialAskedFor) {
  script_registration();
  ASSERT_TRUE(setup(dir.path));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(read_file(cert_path), kCert);
  EXPECT_EQ(read_file(key_path), kKey);
  EXPECT_EQ(mode_of(key_path), 0600u);
  // Only the two files, whatever serial the server answered with.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

TEST_F(SetupContainer, ReplacesExistingFilesAndTightensTheKey) {
  write_file(cert_path, "old certificate that is longer than the new one ...........................");
  write_file(key_path, "old key");
  ::chmod(key_path.c_str(), 0644);
  script_registration();
  ASSERT_TRUE(setup(dir.path));
  EXPECT_EQ(read_file(cert_path), kCert);
  EXPECT_EQ(read_file(key_path), kKey);
  EXPECT_EQ(mode_of(key_path), 0600u);
}

TEST_F(SetupContainer, UnusableFolderIsRefusedBeforeRegistering) {
  write_file(dir.file("plain"), "x");
  const std::pair<std::string, std::string> folders[] = {
      {dir.file("missing"), dir.file("missing")},
      {dir.file("plain"), dir.file("plain")},
      {"", ""},
      {dir.file("in\x1b[2J\r\nX"), dir.file("in\\u001b[2J\\r\\nX")},  // quoted short
  };
  for (const auto& [folder, shown] : folders) {
    SCOPED_TRACE(folder);
    script_registration();
    EXPECT_EQ(setup(folder).error().message, "Save directory does not exist: " + shown);
    server.clear();
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(cert_path));
}

TEST_F(SetupContainer, FailedRegistrationWritesNothing) {
  server.answer("PUT", "/api/v1/containers", Answer(403));
  EXPECT_EQ(setup(dir.path).error().message, "Client user is not allowed to access container");
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// Anything but a plain file of its own at either name is refused before the server issues a key, and
// left as it was: a symlink (never followed), a hard link (never written through), a FIFO, a folder.
TEST_F(SetupContainer, OddThingsAtTheNamesAreRefusedBeforeRegistering) {
  TempDir outside;
  const std::string target = outside.file("target");
  write_file(target, "precious");
  enum class Kind { Symlink, HardLink, Fifo, Folder };
  struct Row {
    Kind kind;
    std::string at;
    std::string expect_prefix;
  };
  const Row rows[] = {
      {Kind::Symlink, key_path, "Failed to write private key: "},
      {Kind::Symlink, cert_path, "Failed to write certificate: "},
      {Kind::HardLink, key_path, "Failed to write private key: "},
      {Kind::HardLink, cert_path, "Failed to write certificate: "},
      {Kind::Fifo, key_path, "Failed to write private key: "},
      {Kind::Folder, key_path, "Failed to write private key: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.at + " kind " + std::to_string(static_cast<int>(row.kind)));
    fs::remove_all(cert_path);
    fs::remove_all(key_path);
    switch (row.kind) {
      case Kind::Symlink:
        fs::create_symlink(target, row.at);
        break;
      case Kind::HardLink:
        fs::create_hard_link(target, row.at);
        break;
      case Kind::Fifo:
        ASSERT_EQ(::mkfifo(row.at.c_str(), 0600), 0);
        break;
      case Kind::Folder:
        fs::create_directory(row.at);
        break;
    }
    server.clear();
    script_registration();
    auto r = setup(dir.path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with(row.expect_prefix)) << r.error().message;
    EXPECT_EQ(r.error().message.find("PRIVATE KEY"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(read_file(target), "precious");
    EXPECT_EQ(fs::symlink_status(row.at).type(), row.kind == Kind::Symlink  ? fs::file_type::symlink
                                                 : row.kind == Kind::Fifo   ? fs::file_type::fifo
                                                 : row.kind == Kind::Folder ? fs::file_type::directory
                                                                            : fs::file_type::regular);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  }
}

TEST_F(SetupContainer, NeverWaitsOnAFifo) {
  ASSERT_EQ(::mkfifo(cert_path.c_str(), 0600), 0);
  script_registration();
  auto r = setup(dir.path);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Failed to write certificate: ")) << r.error().message;
  EXPECT_FALSE(fs::exists(key_path));
}

// A write that fails part way (here: past the file size limit) leaves the old pair as it was, and no
// temporary file behind.
TEST_F(SetupContainer, FailedWriteKeepsTheOldPair) {
  struct Row {
    size_t cert_size;
    size_t key_size;
    std::string expect_prefix;
  };
  for (const Row& row :
       {Row{100, 10, "Failed to write certificate: "}, Row{10, 100, "Failed to write private key: "}}) {
    SCOPED_TRACE(row.expect_prefix);
    write_file(cert_path, "old cert");
    write_file(key_path, "old key");
    server.answer(
        "PUT", "/api/v1/containers",
        Answer(201, registration_json(std::string(row.cert_size, 'C'), std::string(row.key_size, 'K'), "X")));
    Status r;
    {
      FileSizeLimit limit(50);
      r = setup(dir.path);
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with(row.expect_prefix)) << r.error().message;
    EXPECT_EQ(read_file(cert_path), "old cert");
    EXPECT_EQ(read_file(key_path), "old key");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
  }
}

// A folder that exists but may not be written to is told apart from a missing one, before registering.
// Root may write anywhere, so a test run as root gives up its effective user id for the call.
TEST(SetupContainerFolder, NotWritableIsRefusedBeforeRegistering) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);
  FakeServer server;
  HttpClient client;
  server.always("PUT", "/api/v1/containers", Answer(201, registration_json("C", "K", "X")));
  Status r;
  {
    NotRoot as_nobody;
    r = container::setup_container(client, server.config(), kToken, kSerial, "L", "Bin", dir.path);
  }
  ::chmod(dir.path.c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Save directory is not writable: " + dir.path);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
}  // namespace qm::test
