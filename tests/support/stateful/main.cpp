// qm-test-server: the stateful test server as a program, for trying the client without a real server.
//
//     qm-test-server [--address A] [--port P] [--parts N] [--seed S] [--password W]
//                    [--fail 'METHOD PATH STATUS']... [--delay 'METHOD PATH MS']...
//
// Serves a generated data set of about N parts (default 500) on A:P (default 127.0.0.1, any free port)
// until SIGINT or SIGTERM, and prints the URL and the login. Only the "admin" account exists; its
// password is W, or a new random one on every start. Each --fail answers every request of that method
// and path (a pattern, "*" for any run of characters) with that status and an empty body, leaving the
// state untouched: "GET /api/v1/containers 403" refuses the containers list. Each --delay answers every
// such request only after MS milliseconds: "PUT /api/v1/distributors/* 2000" makes saving a distributor take
// 2 s; a delay longer than the client's time limit makes the server seem silent to those requests.
// An address and port it cannot listen on are told with the system's reason, before the data set is made,
// and end it with status 1 (2 for bad options).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.hpp"
#include "server.hpp"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "usage: qm-test-server [--address A] [--port P] [--parts N] [--seed S] [--password W]\n"
               "                      [--fail 'METHOD PATH STATUS']... [--delay 'METHOD PATH MS']...\n"
               "  --address A   address to listen on (default 127.0.0.1)\n"
               "  --port P      port to listen on (default: any free port)\n"
               "  --parts N     size of the generated catalogue in parts (default 500)\n"
               "  --seed S      seed of the generated data (default 1)\n"
               "  --password W  password of the admin account (default: random)\n"
               "  --fail 'METHOD PATH STATUS'\n"
               "                answer every such request with STATUS (repeatable)\n"
               "  --delay 'METHOD PATH MS'\n"
               "                answer every such request after MS milliseconds (repeatable)\n");
}

std::optional<unsigned long long> number(const char* text, unsigned long long max) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > max) return std::nullopt;
  return v;
}

std::string random_password() {
  static constexpr char kChars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 16; ++i) out += kChars[rd() % (sizeof kChars - 1)];
  return out;
}

// "METHOD PATH N" as a fault on every matching request: N, from `least` to `most`, is its status or delay.
struct Failing {
  std::string method, path;
  unsigned long long n = 0;
};
std::optional<Failing> failing(std::string_view text, unsigned long long least, unsigned long long most) {
  const size_t a = text.find(' ');
  const size_t b = a == std::string_view::npos ? a : text.find(' ', a + 1);
  if (b == std::string_view::npos || a == 0 || b == a + 1) return std::nullopt;
  const std::string value(text.substr(b + 1));
  const std::optional<unsigned long long> n = number(value.c_str(), most);
  if (!n || *n < least) return std::nullopt;
  return Failing{std::string(text.substr(0, a)), std::string(text.substr(a + 1, b - a - 1)), *n};
}

}  // namespace

int main(int argc, char** argv) {
  qm::test::ServerOptions options;
  unsigned long long parts = 500, seed = 1;
  std::optional<std::string> password;
  std::vector<Failing> fails, delays;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      usage(stderr);
      return 2;
    }
    const char* value = argv[++i];
    std::optional<unsigned long long> n;
    if (arg == "--address") {
      options.address = value;
    } else if (arg == "--port" && (n = number(value, 65535))) {
      options.port = static_cast<uint16_t>(*n);
    } else if (arg == "--parts" && (n = number(value, 10'000'000))) {
      parts = *n;
    } else if (arg == "--seed" && (n = number(value, ~0ull))) {
      seed = *n;
    } else if (arg == "--password" && *value != '\0') {
      password = value;
    } else if (std::optional<Failing> f; arg == "--fail" && (f = failing(value, 100, 599))) {
      fails.push_back(*f);
    } else if (arg == "--delay" && (f = failing(value, 1, 86'400'000))) {
      delays.push_back(*f);
    } else {
      std::fprintf(stderr, "qm-test-server: bad option %s %s\n", argv[i - 1], value);
      usage(stderr);
      return 2;
    }
  }

  // The server's threads inherit this mask; the signals are taken below with sigwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // The port first: one that is taken is told at once, before the data set is made.
  qm::test::Account admin;
  std::string why;
  const auto made = qm::test::StatefulServer::listen_then_serve(
      options,
      [&] {
        qm::test::Dataset data = qm::test::generate_dataset(qm::test::DatasetSpec::for_parts(parts, seed));
        admin = data.accounts.front();
        admin.password = password.value_or(random_password());
        data.accounts = {admin};
        return data;
      },
      why);
  if (!made) {
    std::fprintf(stderr, "qm-test-server: %s\n", why.c_str());
    return 1;
  }
  qm::test::StatefulServer& server = *made;
  for (const Failing& f : fails) server.fault_on(f.method, f.path, {.status = static_cast<int>(f.n)}, -1);
  for (const Failing& f : delays)
    server.fault_on(f.method, f.path, {.delay = std::chrono::milliseconds(f.n)}, -1);
  const auto counts = server.with_state([](qm::test::ServerState& s) { return s.counts(); });
  std::printf("quillmere test server at %s\n", server.url().c_str());
  std::printf("  sign in as \"%s\" with password \"%s\"\n", admin.user.username.c_str(),
              admin.password.c_str());
  std::printf("  %zu part types, %zu parts, %zu projects, %zu BOMs, %zu containers, %zu sensors\n",
              counts.part_types, counts.parts, counts.projects, counts.boms, counts.containers,
              counts.sensors);
  std::printf("  stop with Ctrl-C\n");
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  std::printf("stopping\n");
  return 0;
}
