#pragma once
// What the test servers (cpp-httplib) share: starting the accept loop, and the client's settings.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "api/config.hpp"

namespace qm::test {

// Every request, whatever its method and path, goes to the handler.
inline void handle_every_request(httplib::Server& s, const httplib::Server::Handler& handler) {
  using Server = httplib::Server;
  using Add = Server& (Server::*)(const std::string&, Server::Handler);
  for (Add add :
       {Add(&Server::Get), Add(&Server::Post), Add(&Server::Put), Add(&Server::Delete), Add(&Server::Patch)})
    (s.*add)(".*", handler);
}

// The socket listens from the bind on; requests queue until the accept loop runs. stop() only ends a
// loop that has started, so this waits for it, and gives up (naming `who`) after ten seconds rather than
// hang the test run.
inline std::thread start_accept_loop(httplib::Server& s, const char* who) {
  std::thread t([&s] { s.listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!s.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "%s: the listen loop did not start\n", who);
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return t;
}

// Plain HTTP to the address and port, version "v1".
inline api::Config plain_http_config(std::string address, uint16_t port) {
  api::Config c;
  c.https = false;
  c.base_url = std::move(address);
  c.port = port;
  c.version = "v1";
  return c;
}

}  // namespace qm::test
