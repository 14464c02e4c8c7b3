#pragma once
// The baseline of the benchmarks that fetch over HTTP: the answers of the stateful test server fetched
// with one bare libcurl handle, the bodies kept in memory and not read.
//
//     qm::bench::BareDownload bare(token);
//     auto bytes = bare.fetch(qm::bench::full_download_urls(server));  // none when a request failed
#include <curl/curl.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "server.hpp"

namespace qm::bench {

// The lists a full download asks for, in its order: the part types, the parts of each type, then BOMs,
// projects, order sources, orders, produced projects and distributors.
inline std::vector<std::string> full_download_urls(test::StatefulServer& server) {
  const api::Config cfg = server.config();
  std::vector<std::string> urls{cfg.get_uri("part_types")};
  server.with_state([&](test::ServerState& s) {
    for (const auto& [name, type] : s.part_types()) urls.push_back(cfg.get_uri({"parts", name}));
  });
  for (const char* path :
       {"boms", "prjs", "production/sources", "production/orders", "production/produced", "distributors"})
    urls.push_back(cfg.get_uri(path));
  return urls;
}

class BareDownload {
 public:
  explicit BareDownload(const std::string& token) : curl_(curl_easy_init()) {
    const std::string auth = "Authorization: Bearer " + token;
    headers_ = curl_slist_append(nullptr, auth.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
  }
  ~BareDownload() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
  }
  BareDownload(const BareDownload&) = delete;
  BareDownload& operator=(const BareDownload&) = delete;

  // Fetches each URL in turn: the bytes received, or none when a request failed.
  std::optional<size_t> fetch(const std::vector<std::string>& urls) {
    size_t bytes = 0;
    for (const auto& url : urls) {
      body_.clear();
      curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
      const CURLcode code = curl_easy_perform(curl_);
      if (code != CURLE_OK) {
        std::fprintf(stderr, "bare download: %s: %s\n", url.c_str(), curl_easy_strerror(code));
        return std::nullopt;
      }
      bytes += body_.size();
    }
    return bytes;
  }

 private:
  static size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
  }

  CURL* curl_;
  curl_slist* headers_ = nullptr;
  std::string body_;
};

}  // namespace qm::bench
