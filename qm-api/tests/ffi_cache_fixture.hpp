#pragma once
// A cache made through the C interface against the stateful server, with the connection record the front
// end would build for it. The fixture leaves the process's log set-up as it found it (creating a cache
// raises the log level and installs the bridge).
//
//     class MyTest : public FfiCacheTest {};
//     TEST_F(MyTest, X) { login_admin(); EXPECT_EQ(cache_get_all_users(cache, &users), 4u); }
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "api/config.hpp"
#include "capi/support/log_bridge.hpp"
#include "core/log.hpp"
#include "qm/qm_api.h"
#include "server.hpp"

namespace qm::test {

// A `ConfigFfi` over strings it owns.
struct CConfig {
  std::string host;
  std::string version;
  ConfigFfi ffi{};

  explicit CConfig(const api::Config& cfg) : host(cfg.base_url), version(cfg.version) {
    ffi = {cfg.https, host.data(), cfg.port ? static_cast<int32_t>(*cfg.port) : 0, version.data()};
  }
  CConfig(const CConfig&) = delete;
  CConfig& operator=(const CConfig&) = delete;
};

class FfiCacheTest : public ::testing::Test {
 protected:
  explicit FfiCacheTest(Dataset data = accounts_only()) : server(std::move(data)) {}

  void SetUp() override {
    log::set_sink({});
    cache = new_cache(&cfg.ffi, 256, 256, 256);
    ASSERT_NE(cache, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(free_cache(cache));
    logging::set_log_callback(nullptr);
    log::set_sink({});
    log::set_max_level(log::Level::Off);
  }

  void login_admin() { ASSERT_TRUE(cache_login(cache, "admin", std::string(kAdminPassword).c_str())); }

  StatefulServer server;
  CConfig cfg{server.config()};
  DataCache** cache = nullptr;
};

}  // namespace qm::test
