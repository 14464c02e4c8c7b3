// The data store at growing sizes, through the local test server, as one table: each figure beside a
// baseline measured on the same data in the same run.
//
//   first download      cache init() (health check, every list, installed)  beside a bare libcurl
//                       download of the same lists
//   snapshot write      dump_to_file                                         beside write+fsync of the
//                       file's bytes, and beside simdjson's minify of the file's text
//   text alone          the same document made in 1 MB pieces, no file       beside the minify
//   edit wait           the longest an edit of one part waited for the lock while a snapshot was written
//                       over the last one (a file just written, whose storage the rename lets go)
//   hard refresh        the core's Ctrl+R (the cache marked, the snapshot deleted) on a snapshot just
//                       written, on the calling thread  beside a bare unlink of a file of the same size
//                       just written (what freeing its storage costs whoever drops the last name)
//   snapshot load       load_from_file (file on disk, warm page cache)       beside simdjson's parse of
//                       the same text already in memory (parser allocated)
//   damaged file        load_from_file of the file with one bad byte 200     beside the load of the
//                       bytes before its end, refused                        sound file
//   load peak RSS       what one load adds to the process at its peak        beside the file's size
//   sync                sync_incremental over 1,000 part edits               beside a bare parse of its
//                       change list (the list's text already in memory)
//   end                 the program's end (api_shutdown) at points of a     beside the end of one request
//                       first download, until init() returns: at 10 ... 70 % the server holds (nothing of
//                       of its time, and once every part list is staged;    the data's size to stop)
//                       worst and the median point of each run
//   free                freeing the filled cache (what an exit that frees   beside a bare free of the
//                       it pays), and freeing it once the program's end     same number of strings
//                       has begun
//
//     scale_bench [--parts 10000,100000,1000000] [--runs 3]
//                 [--only download,write,refresh,load,rss,sync,end,free]
//
// Each timed figure is given as min / median of the runs; the two sides of a ratio are timed in turns
// within each run, so the machine's other work weighs on both alike.
#include <fcntl.h>
#include <malloc.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/http_client.hpp"
#include "bare_download.hpp"
#include "changelog/changelog.hpp"
#include "core/shutdown.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/snapshot.hpp"
#include "json/writer.hpp"
#include "proc_status.hpp"
#include "run_figures.hpp"
#include "server.hpp"

namespace {

using namespace qm;
using bench::load_average;
using bench::median_of;
using bench::min_of;
using bench::status_bytes;
using data::DataCache;
using data::DataCacheInner;
using Clock = std::chrono::steady_clock;

constexpr size_t kRoom = 256;
constexpr size_t kSyncEdits = 1000;

template <class F>
double ms(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "scale_bench: %s\n", what.c_str());
  std::exit(1);
}

// Figures of one size, by row name: every run's value.
using Figures = std::map<std::string, std::vector<double>>;


// The whole file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_and_sync(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ok = n > 0;
    if (ok) bytes.remove_prefix(size_t(n));
  }
  ok = ok && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

struct Options {
  std::vector<size_t> sizes{10'000, 100'000, 1'000'000};
  int runs = 3;
  std::vector<std::string> only;  // empty: everything
  bool wants(const char* what) const {
    return only.empty() || std::find(only.begin(), only.end(), what) != only.end();
  }
};

class Scale {
 public:
  Scale(size_t parts, const Options& options)
      : options_(options),
        server_(test::generate_dataset(test::DatasetSpec::for_parts(parts))),
        cache_(server_.config(), kRoom, kRoom, kRoom) {
    if (!cache_.login("admin", std::string(test::kAdminPassword))) die("login failed");
    token_ = cache_.get_token()->token;
    urls_.push_back(server_.config().get_base_uri("server/health_check"));
    for (std::string& url : bench::full_download_urls(server_)) urls_.push_back(std::move(url));
    dir_ = std::filesystem::temp_directory_path() / ("qm-scale-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "cache.json").string();
  }
  ~Scale() { std::filesystem::remove_all(dir_); }

  Figures run() {
    if (options_.wants("download")) download();
    if (!cache_.get_status() && !cache_.init())
      die("download failed: " + cache_.last_download_error().value_or("no reason given"));
    cache_.update_inv();
    if (!cache_.dump_to_file(path_)) die("snapshot write failed");
    figures_["file MB"].push_back(double(std::filesystem::file_size(path_)) / 1e6);
    if (options_.wants("write")) write();
    if (options_.wants("refresh")) hard_refresh();
    if (options_.wants("load")) load();
    if (options_.wants("rss")) rss();
    if (options_.wants("sync")) sync();
    if (options_.wants("end")) end();
    if (options_.wants("free")) free_cache();
    return std::move(figures_);
  }

 private:
  void download() {
    bench::BareDownload bare(token_);
    for (int i = 0; i < options_.runs; ++i) {
      figures_["download: bare libcurl ms"].push_back(ms([&] {
        if (!bare.fetch(urls_)) die("bare download failed");
      }));
      // A new cache each time, as at a start without a snapshot; the previous one is freed untimed.
      auto fresh = std::make_unique<DataCache>(server_.config(), kRoom, kRoom, kRoom);
      if (!fresh->login("admin", std::string(test::kAdminPassword))) die("login failed");
      figures_["download: init ms"].push_back(ms([&] {
        if (!fresh->init())
          die("download failed: " + fresh->last_download_error().value_or("no reason given"));
      }));
    }
  }

  // The first part of the catalogue's largest type: what the edits during a write change.
  std::pair<std::string, int64_t> some_part() {
    return cache_.with_read([](const DataCacheInner& s) {
      std::pair<std::string, int64_t> out;
      size_t best = 0;
      for (const auto& t : s.part_type.data)
        if (t.value.parts.data.len() > best) {
          best = t.value.parts.data.len();
          out = {t.key, t.value.parts.data.begin()->key};
        }
      return out;
    });
  }

  void write() {
    const std::string text = read_file(path_);
    const std::string copy_path = (dir_ / "copy.json").string();
    const auto [ptype, ipn] = some_part();
    for (int i = 0; i < options_.runs; ++i) {
      {
        // A copy of the caches, gone again before the write: while a copy shares them, the edits below
        // would copy what they change.
        const data::CacheSnapshot snapshot = cache_.snapshot();
        figures_["write: text alone ms"].push_back(ms([&] {
          // Made in pieces of 1 MB, as the snapshot write makes them, and dropped.
          size_t made = 0;
          std::string unused;
          json::Writer w(
              unused, json::Writer::Style::Pretty,
              [&](std::string_view piece) {
                made += piece.size();
                return true;
              },
              size_t(1) << 20);
          json_write(w, snapshot);
          if (!w.finish() || made == 0) die("no text made");
        }));
      }
      figures_["write: write+fsync ms"].push_back(ms([&] {
        if (!write_and_sync(copy_path, text)) die("write failed");
      }));
      figures_["write: minify ms"].push_back(ms([&] {
        // The document minified into new memory, as a program producing it would (mapped afresh, so
        // that every run pays alike for the memory it writes).
        const size_t room = text.size() + simdjson::SIMDJSON_PADDING;
        void* out = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (out == MAP_FAILED) die("no memory for the minify");
        size_t n = 0;
        if (simdjson::minify(text.data(), text.size(), static_cast<char*>(out), n)) die("minify failed");
        ::munmap(out, room);
      }));
      // An edit every 0.2 ms while the snapshot is written: the longest any of them took.
      std::atomic<bool> writing{true};
      double longest = 0;
      std::thread editor([&, ptype = ptype, ipn = ipn] {
        int n = 0;
        while (writing.load()) {
          longest = std::max(longest, ms([&] {
                               cache_.with_write([&](DataCacheInner& s) {
                                 if (parts::Part* p = s.part_type.get_value_mut_inner(ptype, ipn))
                                   p->mfg = "edit " + std::to_string(++n);
                               });
                             }));
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
      figures_["write: dump ms"].push_back(ms([&] {
        if (!cache_.dump_to_file(path_)) die("snapshot write failed");
      }));
      writing = false;
      editor.join();
      figures_["write: longest edit ms"].push_back(longest);
    }
  }

  void hard_refresh() {
    const std::string text = read_file(path_);
    const std::string copy_path = (dir_ / "copy.json").string();
    for (int i = 0; i < options_.runs; ++i) {
      if (!cache_.dump_to_file(path_)) die("snapshot write failed");
      figures_["refresh: hard refresh ms"].push_back(ms([&] {
        if (cache_.mark_clear_deleting(path_) != 0) die("the snapshot was not deleted");
      }));
      // Filled again, as the download that follows a hard refresh would leave it.
      cache_.with_write([](DataCacheInner& s) {
        s.complete = true;
        s.status = true;
      });
      if (!write_and_sync(copy_path, text)) die("write failed");
      figures_["refresh: bare unlink ms"].push_back(ms([&] {
        if (::unlink(copy_path.c_str()) != 0) die("unlink failed");
      }));
    }
    if (!cache_.dump_to_file(path_)) die("snapshot write failed");  // for what follows
  }

  void load() {
    // Warm: the parser has its memory for a document of this size before the first timed parse.
    simdjson::dom::parser parser;
    {
      simdjson::padded_string text = simdjson::padded_string(read_file(path_));
      simdjson::dom::element doc;
      if (parser.parse(text).get(doc)) die("simdjson parse failed");
    }
    const std::string damaged_path = (dir_ / "damaged.json").string();
    {
      std::string damaged = read_file(path_);
      damaged[damaged.size() - 200] = '\x01';
      if (!write_and_sync(damaged_path, damaged)) die("write failed");
    }
    for (int i = 0; i < options_.runs; ++i) {
      {
        simdjson::padded_string text = simdjson::padded_string(read_file(path_));
        simdjson::dom::element doc;
        figures_["load: simdjson parse ms"].push_back(ms([&] {
          if (parser.parse(text).get(doc)) die("simdjson parse failed");
        }));
      }
      auto loaded = std::make_unique<DataCache>(server_.config(), kRoom, kRoom, kRoom);
      figures_["load: load ms"].push_back(ms([&] {
        if (!loaded->load_from_file(path_)) die("snapshot load failed");
      }));
      figures_["load: damaged, refused ms"].push_back(ms([&] {
        if (loaded->load_from_file(damaged_path)) die("a damaged snapshot loaded");
      }));
    }
  }

  // One load, its peak measured from a trimmed heap with the high-water mark reset.
  void rss() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const size_t before = status_bytes("VmRSS:");
    {
      DataCache loaded(server_.config(), kRoom, kRoom, kRoom);
      if (!loaded.load_from_file(path_)) die("snapshot load failed");
      figures_["rss: load peak MB"].push_back(double(status_bytes("VmHWM:") - before) / 1e6);
    }
    malloc_trim(0);
  }

  void sync() {
    api::HttpClient client;
    int counter = 0;
    for (int i = 0; i < options_.runs; ++i) {
      const DateTime since = *cache_.with_read([](const DataCacheInner& s) { return s.last_sync_time; });
      server_.with_state([&](test::ServerState& s) {
        std::vector<int64_t> ipns;
        for (const auto& [name, t] : s.part_types())
          for (const auto& [ipn, p] : t.parts) {
            if (ipns.size() == kSyncEdits) break;
            ipns.push_back(ipn);
          }
        for (int64_t ipn : ipns) {
          parts::Part p = *s.part(ipn);
          p.mpn = "EDIT-" + std::to_string(++counter);
          p.time_modified = s.now();
          s.put_part(std::move(p));
        }
      });
      auto list = api::http_client::with_retry(
          client, server_.config().get_uri({"changelog", "since", since.to_rfc3339_offset()}), token_,
          api::Method::Get, std::nullopt);
      if (!list || list->status != 200) die("change list failed");
      figures_["sync: bare parse ms"].push_back(ms([&] {
        if (!changelog::read_entries(list->body)) die("change list unreadable");
      }));
      figures_["sync: sync_incremental ms"].push_back(ms([&] {
        if (!cache_.sync_incremental()) die("sync failed");
      }));
    }
  }

  // A cache of its own, logged in, for a first download.
  std::unique_ptr<DataCache> fresh_cache() {
    auto fresh = std::make_unique<DataCache>(server_.config(), kRoom, kRoom, kRoom);
    if (!fresh->login("admin", std::string(test::kAdminPassword))) die("login failed");
    return fresh;
  }

  // From the end's start until `init` has returned, with the end begun by `end_when` (called every
  // millisecond with the time since the download began; true: end now). Nothing of the abandoned download
  // is freed inside the timed span by the caller.
  std::optional<double> end_download(const std::function<bool(double, const data::CacheProgress&)>& end_when) {
    std::unique_ptr<DataCache> fresh = fresh_cache();
    std::atomic<bool> done{false};
    std::atomic<int64_t> ended_at{0};
    std::atomic<int64_t> returned_at{0};
    const auto start = Clock::now();
    std::thread download([&] {
      fresh->init();
      returned_at = (Clock::now() - start).count();
      done = true;
    });
    while (!done) {
      const double since = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (end_when(since, fresh->progress())) {
        ended_at = (Clock::now() - start).count();
        shutdown::begin();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    download.join();
    if (ended_at == 0) {
      ++missed_;
      return std::nullopt;  // the download was over first
    }
    const double out = std::chrono::duration<double, std::milli>(Clock::duration(returned_at - ended_at)).count();
    fresh.reset();
    shutdown::reset_for_tests();
    return out;
  }

  void end() {
    // How long a whole first download takes here, for the points below.
    double whole = 0;
    {
      std::unique_ptr<DataCache> fresh = fresh_cache();
      whole = ms([&] {
        if (!fresh->init()) die("download failed");
      });
    }
    const double points[] = {0.1, 0.3, 0.5, 0.7};
    for (int i = 0; i < options_.runs; ++i) {
      {
        std::unique_ptr<DataCache> fresh = fresh_cache();
        test::HeldRequest held = server_.hold("GET", "/api/v1/part_types");
        std::thread download([&] { fresh->init(); });
        if (!held.wait_until_held()) die("the part types were not asked for");
        figures_["end: held request ms"].push_back(ms([&] {
          shutdown::begin();
          download.join();
        }));
        held.release();
        shutdown::reset_for_tests();
      }
      std::vector<double> at;
      auto add = [&](std::optional<double> ms) {
        if (ms) at.push_back(*ms);
      };
      for (double f : points)
        add(end_download([&](double since, const data::CacheProgress&) { return since >= f * whole; }));
      {
        // Every part list in and staged, the BOMs asked for.
        test::HeldRequest held = server_.hold("GET", "/api/v1/boms");
        add(end_download(
            [&](double, const data::CacheProgress&) { return held.wait_until_held(std::chrono::milliseconds(0)); }));
      }
      if (at.empty()) continue;
      figures_["end: in download, worst ms"].push_back(*std::max_element(at.begin(), at.end()));
      figures_["end: in download, median ms"].push_back(median_of(at));
    }
    if (missed_ > 0) std::fprintf(stderr, "scale_bench: %d points came after the download was over\n", missed_);
  }

  void free_cache() {
    for (int i = 0; i < options_.runs; ++i) {
      auto filled = std::make_unique<DataCache>(server_.config(), kRoom, kRoom, kRoom);
      if (!filled->load_from_file(path_)) die("snapshot load failed");
      const size_t n = filled->with_read([](const DataCacheInner& s) {
        size_t parts = 0;
        for (const auto& t : s.part_type.data) parts += t.value.parts.data.len();
        return parts;
      });
      figures_["free: free_cache ms"].push_back(ms([&] { filled.reset(); }));
      // The same at the program's end: the data is left to the process.
      filled = std::make_unique<DataCache>(server_.config(), kRoom, kRoom, kRoom);
      if (!filled->load_from_file(path_)) die("snapshot load failed");
      shutdown::begin();
      figures_["free: free_cache, ended ms"].push_back(ms([&] { filled.reset(); }));
      shutdown::reset_for_tests();
      // The same number of strings past the small-string buffer, made and freed.
      std::vector<std::string> strings(n * 8, std::string(40, 'x'));
      figures_["free: bare free ms"].push_back(ms([&] {
        std::vector<std::string>().swap(strings);
      }));
    }
  }

  int missed_ = 0;
  const Options& options_;
  test::StatefulServer server_;
  DataCache cache_;
  std::string token_;
  std::vector<std::string> urls_;
  std::filesystem::path dir_;
  std::string path_;
  Figures figures_;
};

// Ratios printed under their figures: name, numerator, denominator.
struct Ratio {
  const char* name;
  const char* num;
  const char* den;
};
const Ratio kRatios[] = {
    {"download: init / bare", "download: init ms", "download: bare libcurl ms"},
    {"write: dump / write+fsync", "write: dump ms", "write: write+fsync ms"},
    {"write: dump / minify", "write: dump ms", "write: minify ms"},
    {"write: text alone / minify", "write: text alone ms", "write: minify ms"},
    {"refresh: hard refresh / unlink", "refresh: hard refresh ms", "refresh: bare unlink ms"},
    {"load: load / simdjson", "load: load ms", "load: simdjson parse ms"},
    {"load: damaged / load", "load: damaged, refused ms", "load: load ms"},
    {"rss: peak / file", "rss: load peak MB", "file MB"},
    {"sync: sync / bare parse", "sync: sync_incremental ms", "sync: bare parse ms"},
    {"end: worst / held request", "end: in download, worst ms", "end: held request ms"},
};

std::string cell(const std::vector<double>& v) {
  char buf[64];
  if (v.empty()) return "-";
  if (v.size() == 1)
    std::snprintf(buf, sizeof buf, "%.1f", v[0]);
  else
    std::snprintf(buf, sizeof buf, "%.1f / %.1f", min_of(v), median_of(v));
  return buf;
}
std::string ratio_cell(const Figures& f, const Ratio& r) {
  auto a = f.find(r.num), b = f.find(r.den);
  if (a == f.end() || b == f.end()) return "-";
  char buf[64];
  const std::vector<double>& x = a->second;
  const std::vector<double>& y = b->second;
  if (x.size() == 1 || y.size() == 1) {
    std::snprintf(buf, sizeof buf, "%.2f", median_of(x) / median_of(y));
    return buf;
  }
  // Run by run: the sides were timed in turns.
  std::vector<double> q;
  for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) q.push_back(x[i] / y[i]);
  std::snprintf(buf, sizeof buf, "%.2f / %.2f", min_of(q), median_of(q));
  return buf;
}

std::vector<size_t> parse_sizes(const std::string& s) {
  std::vector<size_t> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');) out.push_back(std::stoull(part));
  return out;
}
std::vector<std::string> parse_words(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');) out.push_back(part);
  return out;
}


}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--parts")
      options.sizes = parse_sizes(value);
    else if (flag == "--runs")
      options.runs = std::max(1, std::atoi(value.c_str()));
    else if (flag == "--only")
      options.only = parse_words(value);
    else
      die("unknown option " + flag);
  }
  std::printf("load average before: %s\n", load_average().c_str());
  std::vector<Figures> columns;
  for (size_t n : options.sizes) {
    std::fprintf(stderr, "scale_bench: %zu parts...\n", n);
    columns.push_back(Scale(n, options).run());
  }
  std::printf("load average after: %s\n", load_average().c_str());
  std::printf("%d runs; timed figures min / median\n\n", options.runs);

  std::vector<std::string> rows;
  for (const Figures& f : columns)
    for (const auto& [name, v] : f)
      if (std::find(rows.begin(), rows.end(), name) == rows.end()) rows.push_back(name);
  std::sort(rows.begin(), rows.end());
  std::printf("| %-30s |", "parts");
  for (size_t n : options.sizes) std::printf(" %19zu |", n);
  std::printf("\n|%s|", std::string(32, '-').c_str());
  for (size_t i = 0; i < options.sizes.size(); ++i) std::printf("%s|", std::string(21, '-').c_str());
  std::printf("\n");
  for (const std::string& row : rows) {
    std::printf("| %-30s |", row.c_str());
    for (const Figures& f : columns) {
      auto it = f.find(row);
      std::printf(" %19s |", it == f.end() ? "-" : cell(it->second).c_str());
    }
    std::printf("\n");
  }
  for (const Ratio& r : kRatios) {
    std::printf("| %-30s |", r.name);
    for (const Figures& f : columns) std::printf(" %19s |", ratio_cell(f, r).c_str());
    std::printf("\n");
  }
  return 0;
}
