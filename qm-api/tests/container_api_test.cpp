#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/container.hpp"
#include "endpoint_table.hpp"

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
  // Key text where the reader expects byte values, in each place a reading error could quote it.
  const std::string bodies[] = {
      R"({"cert":[67],"privkey":"-----BEGIN PRIVATE KEY-----\nSECRET","sn":"X"})",
      R"([[67],"-----BEGIN PRIVATE KEY-----\nSECRET","X"])",
      R"({"cert":[67],"privkey":["-----BEGIN PRIVATE KEY-----\nSECRET"],"sn":"X"})",
      R"({"cert":[67],"privkey":[45,"-----BEGIN PRIVATE KEY-----\nSECRET"],"sn":"X"})",
  };
  FakeServer server;
  HttpClient client;
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    server.clear();
    server.answer("PUT", "/api/v1/containers", Answer(201, body));
    auto r = container::get_new_cert(client, server.config(), kToken, kSerial, "L", "Bin");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("Error parsing json: ")) << r.error().message;
    EXPECT_EQ(r.error().message.find("SECRET"), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().message.find("PRIVATE"), std::string::npos) << r.error().message;
  }
}

// ---- certificate files ----

struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (fs::path(::testing::TempDir()) / "qm-cert-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(std::string_view name) const { return (fs::path(path) / name).string(); }
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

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
  for (const auto& folder : {dir.file("missing"), dir.file("plain"), std::string()}) {
    SCOPED_TRACE(folder);
    script_registration();
    EXPECT_EQ(setup(folder).error().message, "Save directory does not exist: " + folder);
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

TEST_F(SetupContainer, NeverWritesThroughASymlink) {
  TempDir outside;
  const std::string target = outside.file("target");
  write_file(target, "precious");
  struct Row {
    std::string link;
    std::string expect_prefix;
  };
  for (const Row& row :
       {Row{key_path, "Failed to write private key: "}, Row{cert_path, "Failed to write certificate: "}}) {
    SCOPED_TRACE(row.link);
    fs::remove(cert_path);
    fs::remove(key_path);
    fs::create_symlink(target, row.link);
    script_registration();
    auto r = setup(dir.path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with(row.expect_prefix)) << r.error().message;
    EXPECT_EQ(r.error().message.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(read_file(target), "precious");
    EXPECT_TRUE(fs::is_symlink(row.link));
  }
  // A refused certificate stops before the key is written.
  EXPECT_FALSE(fs::exists(key_path));
}

TEST_F(SetupContainer, NeverWaitsOnAFifo) {
  ASSERT_EQ(::mkfifo(cert_path.c_str(), 0600), 0);
  script_registration();
  auto r = setup(dir.path);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Failed to write certificate: ")) << r.error().message;
  EXPECT_FALSE(fs::exists(key_path));
}

}  // namespace
}  // namespace qm::test
