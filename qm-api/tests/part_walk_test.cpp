// Walks over a part type or the whole catalogue, taken a slice at a time: cut into slices they answer as in
// one piece, they begin again when the catalogue changed between two slices (never an answer mixed from
// two versions), and no slice keeps a writer waiting behind readers that came after it.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/rw_lock.hpp"
#include "data/analytics/part_lists.hpp"
#include "data/services/catalogue.hpp"
#include "data/services/view_rows.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/part_walk.hpp"
#include "parts/part.hpp"
#include "sensors/sensor.hpp"

namespace qm {
namespace {

using namespace std::chrono_literals;
using data::DataCache;
using data::DataCacheInner;
using data::DataKind;
using data::WalkPace;

// Three types of 200 parts, inserted out of ipn order; every fifth part offered by "Acme"; some parts in
// stock, one below zero, one a project's product.
void fill(DataCache& cache) {
  cache.with_write([](DataCacheInner& s) {
    for (const std::string type : {"resistor", "capacitor", "diode"}) {
      for (int64_t i = 0; i < 200; ++i) {
        const int64_t ipn = (i * 37) % 200 + 1;
        parts::Part p = parts::Part::create(ipn, 0, Lifecycle(1 + ipn % 4), type, "ACME", type + "-" + std::to_string(ipn));
        if (ipn % 5 == 0) p.add_dist("Acme", parts::DistPart::create("Acme", "A-" + std::to_string(ipn)));
        if (ipn == 7) p.prj_ipn = 1;
        s.part_type.add_inner(type, ipn, p);
      }
    }
    const std::tuple<const char*, const char*, int64_t, int64_t> stock[] = {
        {"S1", "resistor", 3, 4}, {"S2", "resistor", 9, 40}, {"S3", "diode", 11, -2}, {"S4", "capacitor", 7, 1}};
    for (const auto& [sn, type, ipn, q] : stock) {
      sensors::Sensor sensor;
      sensor.sn = sn;
      sensor.assign_part(type, ipn);
      sensor.quantity = q;
      s.sensor.add(sensor);
    }
    s.versions.bump_all();
    return true;
  });
}

// What a walk answers, as one comparable value.
using Answer = std::vector<std::string>;

Answer rows_answer(const Result<data::view_rows::PartRows>& rows) {
  if (!rows) return {"error: " + rows.error().message};
  Answer out;
  for (const auto& r : rows->rows)
    out.push_back(rows->types[r.type] + ":" + std::to_string(r.ipn) + "=" +
                  (r.stock ? std::to_string(*r.stock) : "?") + "/" + std::to_string(int(r.lifecycle)));
  return out;
}

Answer parts_answer(const Result<std::vector<parts::Part>>& parts) {
  if (!parts) return {"error: " + parts.error().message};
  Answer out;
  for (const parts::Part& p : *parts) out.push_back(p.ptype + ":" + std::to_string(p.ipn));
  return out;
}

// Every walk the views and the interface use, paced as given.
const std::vector<std::pair<std::string, std::function<Answer(const DataCache&, const WalkPace&)>>>& walks() {
  namespace rows = data::view_rows;
  static const std::vector<std::pair<std::string, std::function<Answer(const DataCache&, const WalkPace&)>>> all{
      {"part rows",
       [](const DataCache& c, const WalkPace& p) {
         auto r = rows::part_rows(c, "capacitor", p);
         if (!r) return Answer{"error"};
         return *r ? rows_answer(**r) : Answer{"none"};
       }},
      {"low stock", [](const DataCache& c, const WalkPace& p) { return rows_answer(rows::low_stock(c, 5, p)); }},
      {"distributor rows",
       [](const DataCache& c, const WalkPace& p) {
         auto r = rows::dist_part_rows(c, "Acme", p);
         if (!r) return Answer{"error"};
         Answer out;
         for (const auto& d : r->rows)
           out.push_back(r->types[d.type] + ":" + std::to_string(d.ipn) + " " + d.mpn + " " + d.dist_pn);
         return out;
       }},
      {"MPN rows",
       [](const DataCache& c, const WalkPace& p) {
         auto r = rows::mpn_rows(c, "capacitor", "capacitor-", 150, p);
         if (!r) return Answer{"error"};
         if (!*r) return Answer{"none"};
         Answer out{std::to_string((*r)->found) + " found"};
         for (const auto& m : (*r)->rows)
           out.push_back(m.mpn + ":" + std::to_string(m.ipn) + (m.prj_ipn ? "<" + std::to_string(*m.prj_ipn) : ""));
         return out;
       }},
      {"lifecycle counts",
       [](const DataCache& c, const WalkPace& p) {
         auto n = rows::lifecycle_counts(c, 5, p);
         if (!n) return Answer{"error"};
         Answer out;
         for (uint64_t k : *n) out.push_back(std::to_string(k));
         return out;
       }},
      {"parts of a distributor",
       [](const DataCache& c, const WalkPace& p) { return parts_answer(data::analytics::get_parts_from_dist(c, "Acme", p)); }},
      {"a type at a lifecycle",
       [](const DataCache& c, const WalkPace& p) {
         return parts_answer(data::analytics::get_ptype_parts_lifecycle(c, "diode", 2, p));
       }},
  };
  return all;
}

// A slice so short that each holds a few dozen parts.
WalkPace tiny(std::function<void()> after_slice = {}) {
  return WalkPace{0us, std::move(after_slice)};
}

TEST(PartWalk, CutIntoSlicesEachWalkAnswersAsInOnePiece) {
  DataCache cache(api::Config{}, 8, 8, 8);
  fill(cache);
  for (const auto& [name, walk] : walks()) {
    SCOPED_TRACE(name);
    size_t pauses = 0;
    const Answer whole = walk(cache, WalkPace{std::chrono::hours(1), {}});
    const Answer sliced = walk(cache, tiny([&] { ++pauses; }));
    EXPECT_GT(whole.size(), 2u);
    EXPECT_EQ(sliced, whole);
    EXPECT_GT(pauses, 1u) << "the walk was not cut";
  }
}

// Between two slices a writer edits a part already walked (the third of each type, ipn 75, offered by
// "Acme") and adds one to every type: the answer is the changed catalogue's, not a mix of the two.
TEST(PartWalk, AChangeBetweenSlicesStartsTheWalkAgain) {
  for (const auto& [name, walk] : walks()) {
    SCOPED_TRACE(name);
    auto change = [](DataCacheInner& s) {
      for (const std::string type : {"capacitor", "diode", "resistor"}) {
        parts::Part* walked = s.part_type.get_value_mut_inner(type, 75);
        walked->lifecycle = Lifecycle::NRND;
        walked->dist.clear();
        parts::Part added = parts::Part::create(500, 0, Lifecycle::NRND, type, "ACME", type + "-500");
        added.add_dist("Acme", parts::DistPart::create("Acme", "A-500"));
        s.part_type.add_inner(type, 500, added);
      }
      s.versions.bump(DataKind::Catalogue);
      return true;
    };
    DataCache changed(api::Config{}, 8, 8, 8);
    fill(changed);
    const Answer original = walk(changed, WalkPace{std::chrono::hours(1), {}});
    changed.with_write(change);
    const Answer expected = walk(changed, WalkPace{std::chrono::hours(1), {}});
    ASSERT_NE(expected, original) << "the change makes no difference to this walk";

    DataCache cache(api::Config{}, 8, 8, 8);
    fill(cache);
    int pauses = 0;
    // The second pause comes after 128 parts: the first type's third part is walked, the other types
    // are not.
    const Answer got = walk(cache, tiny([&] {
                              if (++pauses == 2) cache.with_write(change);
                            }));
    EXPECT_EQ(got, expected);
  }
}

// Edits that never stop, one after every slice: the walk does not begin again without end, and answers
// for the catalogue as it last found it.
TEST(PartWalk, ACatalogueThatChangesAfterEverySliceStillGetsItsAnswer) {
  for (const auto& [name, walk] : walks()) {
    SCOPED_TRACE(name);
    DataCache cache(api::Config{}, 8, 8, 8);
    fill(cache);
    int edits = 0;
    const Answer got = walk(cache, tiny([&] {
                              if (++edits > 100) return;  // a walk that never ends stops being fed
                              cache.with_write([&](DataCacheInner& s) {
                                for (const std::string type : {"capacitor", "diode", "resistor"}) {
                                  parts::Part* p = s.part_type.get_value_mut_inner(type, 75);
                                  p->lifecycle = edits % 2 ? Lifecycle::NRND : Lifecycle::Obsolete;
                                  if (p->dist.empty()) p->add_dist("Acme", parts::DistPart::create("Acme", "A-75"));
                                  else p->dist.clear();
                                }
                                s.versions.bump(DataKind::Catalogue);
                              });
                            }));
    EXPECT_LT(edits, 100) << "the walk began again without end";
    EXPECT_EQ(got, walk(cache, WalkPace{std::chrono::hours(1), {}}));
  }
}

// The stock comes as it was when the walk began: a change of the inventory alone does not begin it again.
TEST(PartWalk, TheStockIsTakenWhenTheWalkBegins) {
  DataCache cache(api::Config{}, 8, 8, 8);
  fill(cache);
  const Answer before = rows_answer(data::view_rows::low_stock(cache, 5));
  int pauses = 0;
  const Answer during = rows_answer(data::view_rows::low_stock(cache, 5, tiny([&] {
    if (++pauses != 1) return;
    cache.with_write([](DataCacheInner& s) {
      s.sensor.rm("S1");
      s.versions.bump(DataKind::Inventory);
      return true;
    });
  })));
  EXPECT_EQ(during, before);
  EXPECT_NE(rows_answer(data::view_rows::low_stock(cache, 5)), before);
}

TEST(PartWalk, ATypeRemovedBetweenSlicesIsNoLongerFound) {
  DataCache cache(api::Config{}, 8, 8, 8);
  fill(cache);
  auto rows = data::view_rows::part_rows(cache, "diode", tiny([&] {
    cache.with_write([](DataCacheInner& s) {
      s.part_type.data.rm("diode");
      s.versions.bump(DataKind::Catalogue);
      return true;
    });
  }));
  ASSERT_TRUE(rows);
  EXPECT_FALSE(*rows);
  auto mpns = data::catalogue::type_mpns(cache, "diode");
  ASSERT_TRUE(mpns);
  EXPECT_FALSE(*mpns);
}

// An MPN search keeps no more rows than asked for, those whose MPN is the text itself first, and counts
// every part it found.
TEST(PartWalk, AnMpnSearchKeepsTheRowsAskedForAndCountsTheRest) {
  DataCache cache(api::Config{}, 8, 8, 8);
  fill(cache);
  // The capacitors whose MPN holds "capacitor-18", in the type's order: 186, 185, 184, 183, 182, 189, 181,
  // 18, 188, 180, 187; 38 is the type's second part, 7 a project's product.
  const struct {
    const char* type;
    const char* query;
    size_t limit;
    Answer rows;  // "none" for no answer
  } cases[] = {
      {"capacitor", "capacitor-18", 3, {"11", "18", "186", "185"}},
      {"capacitor", "capacitor-18", 1, {"11", "18"}},
      {"capacitor", "capacitor-18", 0, {"11"}},
      {"capacitor", "capacitor-18", 100,
       {"11", "18", "186", "185", "184", "183", "182", "189", "181", "188", "180", "187"}},
      {"capacitor", "capacitor-7", 2, {"11", "7<1", "75"}},
      {"capacitor", "", 2, {"200", "1", "38"}},
      {"capacitor", "Capacitor-18", 3, {"0"}},
      {"diode", "capacitor-18", 3, {"0"}},
      {"No such type", "", 3, {"none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " \"" + c.query + "\" " + std::to_string(c.limit));
    auto r = data::view_rows::mpn_rows(cache, c.type, c.query, c.limit, tiny());
    ASSERT_TRUE(r);
    Answer got{"none"};
    if (*r) {
      got = {std::to_string((*r)->found)};
      for (const auto& m : (*r)->rows) {
        EXPECT_EQ(m.mpn, std::string(c.type) + "-" + std::to_string(m.ipn));
        got.push_back(std::to_string(m.ipn) + (m.prj_ipn ? "<" + std::to_string(*m.prj_ipn) : ""));
      }
    }
    EXPECT_EQ(got, c.rows);
  }
}

// A walk whose thread's test says its answer is no longer wanted ends before its next slice, with the error
// Stopped; a walk on another thread, or after the test is taken away, answers in full.
TEST(PartWalk, AWalkNoLongerWantedStopsBetweenTwoSlices) {
  DataCache cache(api::Config{}, 8, 8, 8);
  fill(cache);
  for (const auto& [name, walk] : walks()) {
    SCOPED_TRACE(name);
    const Answer whole = walk(cache, WalkPace{std::chrono::hours(1), {}});
    std::atomic<bool> unwanted{false};
    const data::WalkStop stop{[](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }, &unwanted};
    int slices = 0;
    Answer other;  // another thread's walk, made while this thread's is unwanted
    Answer stopped;
    {
      const data::WalkStopScope scope(stop);
      stopped = walk(cache, tiny([&, again = walk] {
                       if (++slices != 2) return;
                       unwanted = true;
                       std::thread([&] { other = again(cache, tiny()); }).join();
                     }));
    }
    EXPECT_EQ(slices, 2);
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.front().rfind("error", 0), 0u) << stopped.front();
    EXPECT_EQ(other, whole);
    EXPECT_EQ(walk(cache, tiny()), whole);  // the scope gave the test back
  }
  const data::WalkStopScope scope({[](void*) { return true; }, nullptr});
  const auto mpns = data::catalogue::type_mpns(cache, "diode");
  ASSERT_FALSE(mpns);
  EXPECT_EQ(mpns.error().kind, ErrorKind::Stopped);
}

// glibc's default lock lets a new reader in while another reader holds the lock, however long a writer has
// waited: two walks whose slices overlap would keep it waiting for as long as they run.
TEST(RwLock, AWaitingWriterGoesBeforeReadersThatComeAfterIt) {
  RwLock lock;
  lock.lock_shared();  // a slice under way
  std::atomic<bool> written{false};
  auto writer = std::async(std::launch::async, [&] {
    lock.lock();
    written = true;
    lock.unlock();
  });
  // Once the writer waits, a new reader is turned away.
  bool turned_away = false;
  for (const auto give_up = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < give_up;) {
    if (!lock.try_lock_shared()) {
      turned_away = true;
      break;
    }
    lock.unlock_shared();
    std::this_thread::yield();
  }
  EXPECT_TRUE(turned_away);
  EXPECT_FALSE(written);
  lock.unlock_shared();  // the slice ends: the writer goes first
  writer.get();
  EXPECT_TRUE(written);
}

// The same at the cache object: a write waiting for a read section goes before a read asked after it, so
// that slices of walks on other threads, one after another, cannot keep it waiting. (Each waiting thread
// is seen blocked in the kernel before the next step.)
TEST(DataCacheLock, AWaitingWriteGoesBeforeAReadAskedAfterIt) {
  DataCache cache(api::Config{}, 8, 8, 8);
  std::promise<void> reading, release;
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto note = [&](const char* what) {
    std::lock_guard lock(order_mutex);
    order.emplace_back(what);
  };
  // A thread's id for /proc, and whether it waits in a futex (where a lock's waiters sleep).
  auto blocked = [](pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_futex;
  };
  auto wait_blocked = [&](const std::atomic<pid_t>& tid) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while ((tid == 0 || !blocked(tid)) && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    return tid != 0 && blocked(tid);
  };
  std::thread slice([&] {
    cache.with_read([&](const DataCacheInner&) {
      reading.set_value();
      release.get_future().wait();
      return true;
    });
  });
  reading.get_future().wait();
  std::atomic<pid_t> writer_tid{0}, reader_tid{0};
  std::thread writer([&] {
    writer_tid = pid_t(::syscall(SYS_gettid));
    cache.with_write([&](DataCacheInner&) { note("write"); });
  });
  ASSERT_TRUE(wait_blocked(writer_tid));
  std::thread reader([&] {
    reader_tid = pid_t(::syscall(SYS_gettid));
    cache.with_read([&](const DataCacheInner&) {
      note("read");
      return true;
    });
  });
  const bool reader_waits = wait_blocked(reader_tid);
  release.set_value();
  slice.join();
  writer.join();
  reader.join();
  EXPECT_TRUE(reader_waits) << "the read was let in ahead of the waiting write";
  EXPECT_EQ(order, (std::vector<std::string>{"write", "read"}));
}

}  // namespace
}  // namespace qm
