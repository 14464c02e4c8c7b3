#pragma once
// What every view shares: owners for what the core hands out, a memo that keeps a computed result until the
// data changes (and one that computes it off the UI thread, for what takes longer than a frame may), a memo
// of records the core could not find, table rows drawn only while visible, the label tables of lifecycles
// and order states, and the time texts.
//
//     vk::Handle<Part> part(cache_get_part(cache, type, ipn));    // free_part when `part` goes
//     vk::String mpn(part_get_mpn(part.get()));
//     ImGui::TextUnformatted(mpn.c_str());                       // "" when the core gave none
//
//     auto parts = vk::List<Part>::from([&](Part**** out) { return cache_ptype_get_all_parts(cache, t, out);
//     }); for (Part** p : parts) ...
//
//     static vk::FrameMemo<std::vector<Row>, std::string> rows(vk::kCatalogue);  // recomputed when the
//     const auto& r = rows.get(cache, type, [&] { return build_rows(cache, type); });  // catalogue or the
//     vk::ClippedTableRows(r.size(), [&](size_t i) { ... });     // type moves; only the visible rows
//
//     if (vk::after_edit(cache_edit_part(cache, type, part.get()))) ...  // every memo recomputes
#include <imgui.h>

#include <array>
#include <climits>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <future>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/background.hpp"
#include "qm/qm_api.h"

namespace vk {

// ---- owners of what the core hands out ------------------------------------------------------------------
// Each owner releases what it holds exactly once, with the core's matching free function: when it goes,
// when it is reset or filled again, or when another owner is moved into it. They move and never copy.

// Holds one pointer the core handed out, released with `Free`.
template <class P, auto Free>
class Owned {
 public:
  Owned() = default;
  explicit Owned(P ptr) noexcept : ptr_(ptr) {}
  ~Owned() { reset(); }
  Owned(Owned&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  P get() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  // Gives up ownership: the caller (or a function that takes the value over) releases it now.
  [[nodiscard]] P release() noexcept { return std::exchange(ptr_, nullptr); }
  // Releases what is held and holds `ptr` instead.
  void reset(P ptr = nullptr) noexcept {
    P old = std::exchange(ptr_, ptr);
    if (old != nullptr) Free(old);
  }

 private:
  P ptr_ = nullptr;
};

// The free functions of each record handle: `one` for a cell, `list` for a list of cells.
template <class T>
struct Free;
#define VK_FREE(T, one_fn, list_fn)        \
  template <>                              \
  struct Free<T> {                         \
    static constexpr auto one = &one_fn;   \
    static constexpr auto list = &list_fn; \
  };
#define VK_FREE_ONE(T, one_fn)           \
  template <>                            \
  struct Free<T> {                       \
    static constexpr auto one = &one_fn; \
  };
VK_FREE(Part, free_part, free_part_vec)
VK_FREE(Prj, free_prj, free_prj_vec)
VK_FREE(Bom, free_bom, free_bom_vec)
VK_FREE(BomItem, free_item, free_item_vec)
VK_FREE(Distributor, free_distributor, free_distributor_vec)
VK_FREE(FieldMap, free_field_map, free_field_map_vec)
VK_FREE(DiscoveryResult, free_discovery_result, free_discovery_result_vec)
VK_FREE(OrderSource, free_order_source, free_order_source_vec)
VK_FREE(ProductionOrder, free_production_order, free_production_order_vec)
VK_FREE(ProducedProject, free_produced_project, free_produced_project_vec)
VK_FREE(Container, free_container, free_container_vec)
VK_FREE(Sensor, free_sensor, free_sensor_vec)
VK_FREE(User, free_user, free_user_vec)
VK_FREE(ApiTokenInfo, free_api_token_info, free_api_token_info_vec)
VK_FREE(WorkerStatus, free_worker_status, free_worker_status_vec)
VK_FREE(OidcProviderInfo, free_oidc_provider_info, free_oidc_provider_info_vec)
VK_FREE_ONE(PartValidationResult, free_validation_result)
VK_FREE_ONE(PartStockHistory, free_stock_history)
VK_FREE_ONE(PartStockHistoryEntry, free_stock_history_entry)
VK_FREE_ONE(StatusUpdate, free_status_update)
VK_FREE_ONE(ChangeLogEntry, free_changelog_entry)
VK_FREE_ONE(AuthMethodsResponse, free_auth_methods_response)
VK_FREE_ONE(LoginInitResponse, free_login_init_response)
VK_FREE_ONE(DeviceInitResponse, free_device_init_response)
VK_FREE_ONE(CreateApiTokenRequest, free_api_token_request)
VK_FREE_ONE(CreateApiTokenResponse, free_api_token_response)
template <>
struct Free<BomCsvLine> {
  static constexpr auto list = &free_bom_csv_line_vec;
};
#undef VK_FREE
#undef VK_FREE_ONE

// A record cell (`Part**`, ...).
template <class T>
using Handle = Owned<T**, Free<T>::one>;

// The connection record of `cache_get_config`.
using ConfigHandle = Owned<ConfigFfi*, &free_config>;

// A string in a cell (`char**`, released with free_string); c_str() is "" when there is none.
class String : public Owned<char**, &free_string> {
 public:
  using Owned::Owned;
  bool has_value() const noexcept { return get() != nullptr && *get() != nullptr; }
  const char* c_str() const noexcept { return has_value() ? *get() : ""; }
  std::string_view view() const noexcept { return c_str(); }
};

// A bare string (`char*`, released with free_cstring); c_str() is "" when there is none.
class CString : public Owned<char*, &free_cstring> {
 public:
  using Owned::Owned;
  bool has_value() const noexcept { return get() != nullptr; }
  const char* c_str() const noexcept { return has_value() ? get() : ""; }
  std::string_view view() const noexcept { return c_str(); }
};

// An array the core handed out with its count, released with `Free(array, count)`: record lists, string
// lists, number lists and plain arrays alike.
template <class E, auto Free>
class Array {
 public:
  Array() = default;
  ~Array() { reset(); }
  Array(Array&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  // Releases what is held, then runs `fill(E** out)`, a core call that writes the array through `out` and
  // returns its count (negative counts, the analyses' failures, hold nothing). Returns the call's result.
  template <class F>
  auto fill(F&& fill) {
    reset();
    E* data = nullptr;
    auto result = std::forward<F>(fill)(&data);
    data_ = data;
    if constexpr (std::is_signed_v<decltype(result)>)
      size_ = result > 0 ? static_cast<size_t>(result) : 0;
    else
      size_ = static_cast<size_t>(result);
    return result;
  }
  template <class F>
  static Array from(F&& fill) {
    Array a;
    a.fill(std::forward<F>(fill));
    return a;
  }

  void reset() noexcept {
    if (data_ != nullptr) Free(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }

  size_t size() const noexcept { return data_ != nullptr ? size_ : 0; }
  bool empty() const noexcept { return size() == 0; }
  E* data() const noexcept { return data_; }
  // The element at `i` (borrowed: it belongs to the array).
  E operator[](size_t i) const noexcept { return data_[i]; }
  E* begin() const noexcept { return data_; }
  E* end() const noexcept { return data_ + size(); }

 private:
  E* data_ = nullptr;
  size_t size_ = 0;
};

template <class T>
using List = Array<T**, Free<T>::list>;
using StringList = Array<char*, &free_string_vec>;
using U64List = Array<uint64_t, &free_u64_vec>;
using I64List = Array<int64_t, &free_i64_vec>;
using I32List = Array<int32_t, &free_i32_vec>;
using PartIdList = Array<PartIdFfi, &free_part_id_vec>;
using VersionIdList = Array<VersionIdFfi, &free_version_id_vec>;
// The top-level projects of cache_get_all_toplevel_prj.
using TopLevelPrjList = Array<Prj**, &cache_free_toplevel_prj_vec>;
// The parts to order of get_prj_insufficient_stock.
inline bool free_part_quantities(PartQuantity* array, size_t count) {
  return free_vec_partquantity(&array, count);
}
using PartQuantityList = Array<PartQuantity, &free_part_quantities>;
// Rows the core computed for a view (qm/records/rows.h).
using PartRows = Array<PartRowFfi, &free_part_row_vec>;
using PartUsages = Array<PartUsageFfi, &free_part_usage_vec>;
using DistPartRows = Array<DistPartRowFfi, &free_dist_part_row_vec>;

// ---- parts ----------------------------------------------------------------------------------------------

// A full copy of a part, made through its JSON form so that every field is kept (project link, alternates,
// quantity, times, offers with their breaks). Empty when the part cannot be copied.
Handle<Part> copy_part(Part** part);
// Hands a copy of `text` made with the C allocator to `set` (part_set_mpn, part_set_mfg, part_set_ptype),
// which takes it over.
bool set_part_text(bool (*set)(Part**, char**), Part** part, const char* text);
// The part's distributor names, sorted.
StringList dist_names(Part** part);

// ---- clocks ---------------------------------------------------------------------------------------------

// The two clocks the kit reads: Unix seconds (compared with the core's times) and a monotonic clock in
// seconds (for waits). Tests put their own in place with ScopedClock.
struct Clock {
  int64_t (*unix_seconds)();
  double (*steady_seconds)();
};
Clock system_clock();
const Clock& clock();
class ScopedClock {
 public:
  explicit ScopedClock(Clock clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock previous_;
};

// ---- how old the data is ----------------------------------------------------------------------------------

// The count of successful edits the front end has made, and the call that raises it. Every edit call of a
// view goes through after_edit (or note_edit when its success is not its result).
uint64_t edit_generation();
void note_edit();
template <class R>
R after_edit(R result) {
  if (result) note_edit();
  return result;
}

// The kinds of cached data a computed value reads, or-ed together: it is computed again when one of them
// changed, and only then.
using Reads = unsigned;
inline constexpr Reads kCatalogue = 1u << 0;     // part types and parts
inline constexpr Reads kProjects = 1u << 1;      // projects and BOMs
inline constexpr Reads kInventory = 1u << 2;     // containers and sensors
inline constexpr Reads kProduction = 1u << 3;    // order sources, production orders, produced projects
inline constexpr Reads kDistributors = 1u << 4;  // distributors
inline constexpr Reads kAllData = (1u << 5) - 1;

// The data's age as a value that reads `reads` sees it: the core's versions of those kinds (the others
// 0) and the edit generation; for the inventory also which of its lists have been read, as a list read
// after a full download may hold just what the cache held before (none). Reading it takes no lock in the
// core.
struct DataAge {
  DataCache** cache = nullptr;
  std::array<uint64_t, 5> versions{};
  uint64_t edits = 0;
  unsigned lists_read = 0;  // 1 the containers, 2 the sensors
  bool operator==(const DataAge&) const = default;
};
DataAge data_age(DataCache** cache, Reads reads);

// Keeps one computed value until a kind of data it reads changes, an edit is made, or the view's own
// inputs change.
template <class Value, class Inputs = std::monostate>
class FrameMemo {
 public:
  explicit FrameMemo(Reads reads) : reads_(reads) {}

  template <class F>
  const Value& get(DataCache** cache, const Inputs& inputs, F&& compute) {
    // Read before computing: a change made meanwhile is seen as a change at the next call.
    const DataAge age = data_age(cache, reads_);
    if (!key_ || key_->first != age || !(key_->second == inputs)) {
      value_ = std::forward<F>(compute)();
      key_.emplace(age, inputs);
    }
    return value_;
  }
  template <class F>
  requires std::same_as<Inputs, std::monostate>
  const Value& get(DataCache** cache, F&& compute) { return get(cache, Inputs{}, std::forward<F>(compute)); }
  // The next get() computes again.
  void forget() { key_.reset(); }
  // The value as last computed.
  const Value& value() const { return value_; }

 private:
  Reads reads_;
  std::optional<std::pair<DataAge, Inputs>> key_;
  Value value_{};
};

// Keeps one value that takes longer to compute than a frame may (a count over every project or part): when
// a kind of data it reads changes, an edit is made or the view's own inputs change, `compute` runs as a job
// on the background thread and the frames go on with the value answered before; the answer is taken by the
// first frame after the job ended (which wakes the UI). One job at a time: a change seen while one runs
// starts the next once it answered. `compute` runs on another thread, so it takes what it reads by value
// (the inputs it may take as its argument: they are copied for the job);
// the cache outlives it, as the background thread is drained before a cache is freed.
//
// An answer is kept with the inputs it was computed for, and a frame is given only an answer for its own
// inputs: never another part type's or another distributor's rows. Until the first such answer arrives the
// view says it is counting (CountingText), so that an empty table never stands for a count not yet made.
//
//     const Rows* rows = memo.get(cache, type, [cache](const std::string& t) { return read_rows(cache, t); });
//     if (rows == nullptr) vk::CountingText(); else draw(*rows);
template <class Value, class Inputs = std::monostate>
class OffFrameMemo {
 public:
  explicit OffFrameMemo(Reads reads) : reads_(reads) {}

  // The last answer for `inputs` (while a count of newer data runs, the one of the data before); null until
  // the first answer for these inputs arrives.
  template <class F>
  const Value* get(DataCache** cache, const Inputs& inputs, F compute) {
    if (is_ready(job_)) {
      // Nothing else starts a job while one runs: what was last asked for is what it answers.
      std::optional<std::pair<Inputs, Value>> replaced =
          std::exchange(answer_, std::pair<Inputs, Value>(asked_->second, job_.get()));
      answers_++;
      // A list of a million rows takes milliseconds to give back to the system: not in a frame.
      if (replaced)
        background().run(Job::ForFrame, [replaced = std::move(replaced)]() mutable { replaced.reset(); });
    }
    if (!job_.valid()) {
      const DataAge age = data_age(cache, reads_);
      if (!asked_ || asked_->first != age || !(asked_->second == inputs)) {
        asked_.emplace(age, inputs);
        if constexpr (std::is_invocable_v<F&, const Inputs&>) {
          // The inputs are copied for the job only when one starts, not at every frame.
          job_ = background().run(
              Job::ForFrame, [compute = std::move(compute), inputs = inputs] { return compute(inputs); });
        } else {
          job_ = background().run(Job::ForFrame, std::move(compute));
        }
      }
    }
    return answer_ && answer_->first == inputs ? &answer_->second : nullptr;
  }
  template <class F>
  requires std::same_as<Inputs, std::monostate>
  const Value* get(DataCache** cache, F compute) {
    return get(cache, Inputs{}, std::move(compute));
  }
  // The answers taken so far: what is computed from the value is keyed on it.
  uint64_t answers() const { return answers_; }
  // Whether a count is under way after get(): the answer it gave, if any, is then of other data or inputs
  // than it was asked for; else that answer is the current one.
  bool counting() const { return job_.valid(); }

 private:
  Reads reads_;
  std::optional<std::pair<DataAge, Inputs>> asked_;  // what the last job was started for
  std::future<Value> job_;
  std::optional<std::pair<Inputs, Value>> answer_;   // the last answer and the inputs it is for
  uint64_t answers_ = 0;
};

// Remembers the keys the core could not find a record for, so that a view drawn every frame does not ask
// again: a key is forgotten 30 s after it was noted, and all are forgotten when the kinds of data the
// records belong to change.
template <class Key>
class MissMemo {
 public:
  static constexpr double kForgetAfter = 30.0;

  explicit MissMemo(Reads reads) : reads_(reads) {}

  bool known_missing(DataCache** cache, const Key& key) {
    sync(cache);
    auto it = missing_.find(key);
    if (it == missing_.end()) return false;
    if (clock().steady_seconds() - it->second >= kForgetAfter) {
      missing_.erase(it);
      return false;
    }
    return true;
  }
  void note_missing(DataCache** cache, const Key& key) {
    sync(cache);
    const double now = clock().steady_seconds();
    if (missing_.size() >= kPruneAt)
      std::erase_if(missing_, [&](const auto& e) { return now - e.second >= kForgetAfter; });
    missing_.insert_or_assign(key, now);
  }
  // `fetch()` returns an owner (Handle, String...). A key known missing gives an empty one without
  // asking; an empty answer is noted.
  template <class F>
  auto find(DataCache** cache, const Key& key, F&& fetch) -> decltype(fetch()) {
    if (known_missing(cache, key)) return {};
    auto found = std::forward<F>(fetch)();
    if (!found) note_missing(cache, key);
    return found;
  }
  void forget() { missing_.clear(); }
  size_t size() const { return missing_.size(); }

 private:
  static constexpr size_t kPruneAt = 1024;
  void sync(DataCache** cache) {
    const DataAge age = data_age(cache, reads_);
    if (age_ != age) {
      missing_.clear();
      age_ = age;
    }
  }
  Reads reads_;
  DataAge age_;
  std::map<Key, double> missing_;
};

// The MPN and manufacturer of the rows of a part list handed out without them (a list that may hold every
// part of the catalogue), read from the core a batch at a time as the rows come into view, and kept until
// the catalogue changes or the list is read again (forget()).
//
//     const auto& low = memo.get(cache, [&] { texts.forget(); return read_low_stock(cache); });
//     vk::ClippedTableRows(low.size(), [&](size_t i) { ImGui::TextUnformatted(texts.of(cache, low,
//     i).mpn.c_str()); });
class ShownTexts {
 public:
  struct Texts {
    std::string mpn, mfg;  // "" for a part the cache no longer holds
  };
  const Texts& of(DataCache** cache, const PartRows& rows, size_t i);
  void forget() { known_.clear(); }

 private:
  static constexpr size_t kBatch = 64;  // rows read at once: more than a table shows
  DataAge age_;
  std::map<size_t, Texts> known_;
};

// ---- tables ---------------------------------------------------------------------------------------------

// Runs `item(i)` for the items of a list of `count` that are in view, so only those call the core.
// `item_height` is the height of one item, or negative to measure the first.
template <class F>
void ClippedRows(size_t count, F&& item, float item_height = -1.0f) {
  ImGuiListClipper clipper;
  clipper.Begin(count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count), item_height);
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) item(static_cast<size_t>(i));
}
// The same for the rows of the current table: each visible row starts with TableNextRow.
template <class F>
void ClippedTableRows(size_t count, F&& row, float row_height = -1.0f) {
  ClippedRows(
      count,
      [&](size_t i) {
        ImGui::TableNextRow();
        row(i);
      },
      row_height);
}

// ---- list tables ----------------------------------------------------------------------------------------
// A list table keeps each column readable: a stretching column takes a share of the room by its weight (its
// least width, or its label's width when that is more; as the user dragged the columns once they did) but
// never less than its least width; where the room is less than that, the table scrolls sideways instead of
// squeezing the columns.
//
//     if (vk::BeginListTable("Part", {{"P/N", vk::CharsWidth(vk::kNameChars)},
//                                     {"Manufacturer", vk::CharsWidth(vk::kTextChars)},
//                                     {"Quantity", 110.0f, ImGuiTableColumnFlags_WidthFixed}}, flags)) {

// The characters a column shows at least: the one that names the rows, and any other text column.
inline constexpr int kNameChars = 12;
inline constexpr int kTextChars = 8;
// The width of `chars` characters of the current font (whose characters are all alike wide).
float CharsWidth(int chars);

struct ListColumn {
  const char* label;
  float width;  // a fixed column's width; a stretching column's least width
  ImGuiTableColumnFlags flags = ImGuiTableColumnFlags_WidthStretch;
};
// ImGui::BeginTable with `columns` set up. When the room is less than they need, the table scrolls sideways
// (and then also up and down within the height it was given; a table of no given height that does not scroll
// up and down keeps the height its rows took). EndTable when true.
bool BeginListTable(const char* id, std::span<const ListColumn> columns, ImGuiTableFlags flags,
                    ImVec2 outer_size = ImVec2(0, 0));
inline bool BeginListTable(const char* id, std::initializer_list<ListColumn> columns, ImGuiTableFlags flags,
                           ImVec2 outer_size = ImVec2(0, 0)) {
  return BeginListTable(id, std::span<const ListColumn>(columns.begin(), columns.size()), flags, outer_size);
}

// ---- texts a column may cut ------------------------------------------------------------------------------
// Each shows its text whole in a tooltip while it is hovered and its column (or window) cuts it.

// A text (of a table cell, or of any place narrower than it may be), in the text colour or in `colour`.
void CellText(const char* text);
void CellText(const ImVec4& colour, const char* text);
void CellTextF(const char* format, ...) IM_FMTARGS(1);
// ImGui::TreeNodeEx(id, flags, "%s", label).
bool TreeNodeCut(const char* id, ImGuiTreeNodeFlags flags, const char* label);
bool TreeNodeCut(const void* id, ImGuiTreeNodeFlags flags, const char* label);
// ImGui::Selectable(label, selected, flags); what follows "##" in `label` is not shown.
bool SelectableCut(const char* label, bool selected, ImGuiSelectableFlags flags = 0);

// ---- counting ---------------------------------------------------------------------------------------------

// "Counting...", in place of what a count made off the frame fills (a table, a chart, a figure) until its
// answer arrives; with a `height`, followed by the space up to it, so that what comes below stays where the
// filled table will leave it.
void CountingText(float height = 0.0f);
// "Searching...", in place of the answer of a search made off the frame, likewise.
void SearchingText(float height = 0.0f);

// ---- whether the data is there ----------------------------------------------------------------------------
// An empty cache is no answer until the data has arrived: behind the Syncing window (the first download
// after a login, or the snapshot being read) a view says it is loading where its counts and tables go,
// never 0 or "nothing found".
//
//     if (!vk::DataArrived(cache)) { vk::LoadingText(300); return; }

// Whether the cache holds data to show: false until the cache is first seen filled (by a download or a
// snapshot read), true from then on, also while a hard refresh or a new server's download is to replace
// the data (it stays in view meanwhile). It reads the core's ready flag, which takes no lock, and only until
// the flag was seen set. The root view asks in every frame, so that a fill is seen whichever view is shown.
bool DataArrived(DataCache** cache);
// "Loading...", in place of what the data will fill; with `height`, as CountingText.
void LoadingText(float height = 0.0f);

// ---- the inventory's lists ----------------------------------------------------------------------------------
// A full download brings neither the containers nor the sensors (which hold the stock), so after one they
// are empty until the core's next refresh has read them. Each view waits for the list it shows alone:
// until that list is read it says "Loading..." where the list goes, never 0 or an empty list, or, once the
// list's asking failed (refused, an error, an answer that cannot be read), that it cannot be read and why.
// A list read before stays in view whatever a later asking gives; a hard refresh keeps it until its
// download installs. Each reads the core's flags, which take no lock.
//
//     if (!vk::ListRead(cache, vk::InvList::Sensors)) { vk::NotReadText(cache, vk::InvList::Sensors); return; }

enum class InvList { Containers, Sensors };
// Whether the list is there to show.
bool ListRead(DataCache** cache, InvList list);
// While the list is not read and its last asking failed: "The sensors cannot be read: " and the core's
// reason; else "".
std::string ListFailure(DataCache** cache, InvList list);
// In place of a list not read: its failure, wrapped in the danger colour, else "Loading..."; with `height`,
// as CountingText.
void NotReadText(DataCache** cache, InvList list, float height = 0.0f);
// Whether what was read of a list between the watch's making and its asking came from the list as read.
// True when the list was read before and after, and no download or snapshot replaced the data meanwhile:
// such a replacement empties the list (not read until the next pass) and moves every data version, and
// what was read after it came from the emptied list, however soon the pass read it again. The flag and
// the catalogue's version are read as one state, the version first (the core tells a list not read
// before the versions move).
//
//     const vk::ListWatch watch(cache, vk::InvList::Sensors);
//     if (!watch.read()) { vk::NotReadText(cache, vk::InvList::Sensors); return; }
//     const auto& rows = memo.get(cache, [&] { return read_sensors(cache); });
//     if (!watch.held()) { vk::NotReadText(cache, vk::InvList::Sensors); return; }  // read again next frame
class ListWatch {
 public:
  ListWatch(DataCache** cache, InvList list);
  // Whether the list was read when the watch was made.
  bool read() const { return read_before_; }
  bool held() const;

 private:
  DataCache** cache_;
  InvList list_;
  uint64_t catalogue_before_ = 0;
  bool read_before_ = false;
};
// The same for a count that reads the stock (the sensors' sums), made before the count, asked after it;
// a count that began again on replaced data would have taken its stock from the emptied sensors.
//
//     const vk::StockWatch watch(cache);
//     rows = count(cache);
//     const bool stock = watch.held();
class StockWatch : public ListWatch {
 public:
  explicit StockWatch(DataCache** cache) : ListWatch(cache, InvList::Sensors) {}
};
// A failure as NotReadText draws it, wrapped at the current width.
void FailureText(const std::string& line);
// The cache not seen filled yet, as at the program's start (tests).
void ForgetDataArrived();

// ---- combos ---------------------------------------------------------------------------------------------

// Inside an open combo: one selectable per name of `names` (null entries skipped), the one equal to `value`
// drawn selected; a click copies its name into `value`. True in the frame of a click.
bool SelectableNames(const StringList& names, std::string& value);

// ---- labels ---------------------------------------------------------------------------------------------

// A part's lifecycle by index: 0 unknown, 1 production, 2 not recommended for new designs, 3 last time buy,
// 4 obsolete.
inline constexpr const char* LIFECYCLE_LABELS[5] = {"Unknown", "Production", "NRND", "Last Time Buy",
                                                    "Obsolete"};
const char* lifecycle_label(int64_t lifecycle);  // "Unknown" outside 0..4

// How a lifecycle is shown in the part lists: Production as plain text, 2 to 4 in the danger colour, any
// other value as "Unknown" in the warning colour. `spell_out` writes 2 in full.
struct StatusLook {
  const char* label;
  ImVec4 colour;
  bool plain;  // drawn as plain text, without a badge or colour
};
StatusLook lifecycle_look(int64_t lifecycle, bool spell_out);
// The lifecycle as a badge (plain text for Production).
void LifecycleBadge(int64_t lifecycle, bool spell_out);

// Production orders' states: 0 draft, 1 pending, 2 confirmed, 3 in progress, 4 completed, 5 cancelled.
inline constexpr const char* ORDER_STATUS_LABELS[6] = {"Draft",       "Pending",   "Confirmed",
                                                       "In Progress", "Completed", "Cancelled"};
StatusLook order_status_look(int64_t status);  // "Unknown" outside 0..5
void OrderStatusBadge(int64_t status);

// ---- time -----------------------------------------------------------------------------------------------

// A Unix time as local time in strftime's `format`; `none` for the time 0 (no time).
std::string format_local_time(int64_t unix_seconds, const char* format = "%Y-%m-%d %H:%M",
                              const char* none = "-");

// A span of seconds as the views write it: "Just Now", "-3 sec", "5 min", "1 hr, 1 min", "1 days, 1 hr",
// and "Never" from 1754780208 s on (the age of a time of 0, never reported, at any time now).
std::string formatTimeDuration(int64_t seconds);

}  // namespace vk
