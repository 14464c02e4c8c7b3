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
#include <atomic>
#include <climits>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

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
using PartMpnRows = Array<PartMpnRowFfi, &free_part_mpn_row_vec>;

// ---- parts ----------------------------------------------------------------------------------------------

// A full copy of a project, made through its JSON form so that every field is kept (its versions with their
// BOMs and sub-projects). Empty when the project cannot be copied.
Handle<Prj> copy_prj(Prj** prj);
// Hands a copy of `text` made with the C allocator to `set` (part_set_mpn, part_set_mfg, part_set_ptype),
// which takes it over.
bool set_part_text(bool (*set)(Part**, char**), Part** part, const char* text);
// The part's distributor names, sorted.
StringList dist_names(Part** part);

// What the user changed in a form of a part, field by field, in the texts the part stores: a save applies it
// to the part as the cache holds it when the save runs (read on the write thread, after the saves sent
// before it), so that a field the user did not change never takes a value back over a newer one.
struct PartChanges {
  std::optional<std::string> ptype, mpn, mfg;
  std::optional<int> status;
  std::vector<std::pair<std::string, std::string>> info;   // fields set (added or changed), by key
  std::vector<std::string> info_removed;                   // keys taken out
  std::vector<std::pair<std::string, std::string>> dists;  // distributors' part numbers set, by name
  std::vector<std::string> dists_removed;                  // distributors taken out
  // Puts the changes into `part`: false when it could not take one. A distributor given a part number it
  // already has is left as it is; given another, it keeps its price breaks.
  bool apply(Part** part) const;
};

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

// ---- writes -------------------------------------------------------------------------------------------
// A write the user starts (a save, a removal, a registration, an import) never waits on the server in the
// frame of the click: it runs on the write thread (writes(): one thread, in the order the user made them),
// and its answer is taken on the UI thread in a later frame (TakeWriteAnswers, as each frame begins),
// whichever view is shown then. The form that sent it keeps a Writes: while its write is pending the form
// shows it (WriteButton: a disabled "Saving..." in the button's place, or "Waiting for an earlier change..."
// while an earlier write still runs before it) and cannot send it again, nor take it back (CancelButton is
// disabled meanwhile: what was sent lands on the server whatever the form does).
//
// The answer is given what was sent (the job's result, and what the answer captured at the click), never
// the form as it is by then, and an Answer: whether the form still waits for it (a form that was closed
// meanwhile forgot it) and why the core refused the write, read on the write thread right after the job.
// A refused write is told on screen with that reason: in its form, which keeps what the user typed, while
// the form waits for it (failure(), drawn by FailureText), else in a toast that names the record. A form asks
// for its failure in every frame it is drawn: one that was not drawn in the frame before the answer (another
// view, tab or record is shown) keeps the failure and what was typed, and the refusal is told in a toast too.
//
//     static vk::Writes<std::string> saves;                 // one pending save per distributor
//     if (vk::WriteButton("Save", saves.pending(name)))
//       saves.send(name, [cache, name] { return save_distributor(cache, name); },   // the write thread
//                  [name](bool saved, const vk::Answer& a) {                        // a later frame
//                    if (!saved) a.refused("Could not save distributor " + name);
//                  });
//     vk::FailureText(saves.failure(name));

// Why a write failed: what failed ("Could not save distributor DigiKey") and the core's reason ("" when it
// gave none).
struct Failure {
  std::string what;
  std::string reason;
  bool empty() const { return what.empty(); }
  // "what: reason", or `what` alone.
  std::string text() const;
};

// What a write's answer is told besides its result.
class Answer {
 public:
  Answer(bool waited, std::string reason, std::function<void(Failure)> note, bool shown = true)
      : waited(waited), shown(shown), reason(std::move(reason)), note_(std::move(note)) {}

  bool waited;         // the form that sent the write still waits for it
  bool shown;          // that form was drawn in the frame before the answer: it is on screen
  std::string reason;  // why the core refused the write, in its words; "" when it gave none

  // A form's write was refused: logged, then told in the form while it waits (its Writes' failure()), and
  // in a toast when the form is closed or not on screen.
  void refused(std::string what) const;
  // A write of a row or a menu, which has no form of its own: logged and told in a toast (and noted as
  // its Writes' failure() while waited, for a view that shows it beside the row).
  void refused_in_toast(std::string what) const;

 private:
  std::function<void(Failure)> note_;
};

// On the write thread, in a job that fails before it reaches the core (a record it needed is gone): the
// reason its answer gets, in place of the core's (which would be that of an earlier write).
void refuse_write(std::string reason);
// On the write thread, in a job that could not read the record it changes: the reason its answer gets, "Not
// signed in" while signed out (reading a record for a write needs a session), else `gone`.
void refuse_missing_record(DataCache** cache, std::string gone);
// On the write thread, in a job that tells a failure its own way (one of several writes, a file of an
// import): why the core refused the thread's last write ("" when it gave no reason).
std::string core_write_reason();

// How a form's write for one key stands: `sent` while it waits for its answer; `queued` while an earlier
// write (of any form) has not ended, so that it cannot have started.
struct Pending {
  bool sent = false;
  bool queued = false;
  operator bool() const { return sent; }  // NOLINT: read as "pending"
};
// What a pending write's place says: "Waiting for an earlier change..." while queued, else `running`.
const char* PendingLabel(const Pending& pending, const char* running = "Saving...");
inline constexpr const char* kQueuedLabel = "Waiting for an earlier change...";

namespace detail {
// The frames as TakeWriteAnswers counts them: one more as each frame's answers have been taken.
uint64_t answer_round();
// A write sent and not answered yet, in the queue of answers the frames take.
struct SentWrite {
  virtual ~SentWrite() = default;
  virtual bool answered() const = 0;
  virtual void take() = 0;  // runs the answer, on the UI thread
};
void queue_answer(std::unique_ptr<SentWrite> sent);
uint64_t next_write_ticket();
// The writes in the order sent (UI thread), and whether one sent before the write `sequence` has not ended.
uint64_t next_write_sequence();
bool write_ahead(uint64_t sequence);
// Held by a write's job: its end, run or dropped unrun, counts as the end of its write (and wakes the UI,
// whose next write may start now).
struct WriteEnd {
  WriteEnd() = default;
  WriteEnd(const WriteEnd&) = delete;
  WriteEnd& operator=(const WriteEnd&) = delete;
  ~WriteEnd();
};
// On the write thread, before and right after a job: the reason of its refusal (refuse_write's, else the
// core's for the thread's last write; "" for none).
void begin_write_job();
std::string write_job_reason();
// A job's result and its reason, as the write thread hands them over.
template <class R>
struct Outcome {
  R result;
  std::string reason;
};
}  // namespace detail

// Runs the answers of the writes that ended, in the order they were sent. The root view calls it as each
// frame begins.
void TakeWriteAnswers();
// The writes sent whose answers were not taken yet (tests).
size_t WritesUnanswered();
// Drops the answers not taken, once the write thread has ended its jobs (tests: every test starts with
// none).
void ForgetWrites();

// The writes of one form, by what each is for (a distributor's name, an order's number; std::monostate
// for a form that sends one thing). Moving a form's state over it (a form reset to its start) forgets what
// it waited for, and its failures.
template <class Key = std::monostate>
class Writes {
 public:
  Writes() = default;
  Writes(Writes&&) noexcept = default;
  Writes& operator=(Writes&&) noexcept = default;
  Writes(const Writes&) = delete;
  Writes& operator=(const Writes&) = delete;

  // Whether a write sent for `key` waits for its answer, and whether it has started.
  Pending pending(const Key& key = Key{}) const {
    const auto it = state_->sent.find(key);
    if (it == state_->sent.end()) return {};
    return Pending{true, detail::write_ahead(it->second.sequence)};
  }
  bool any_pending() const { return !state_->sent.empty(); }

  // Sends `write` (run on the write thread; its result R) for `key`, unless one is pending for it; in a
  // later frame `answer(R result, const Answer&)` runs on the UI thread. `write` takes what it reads by
  // value. The key's failure is cleared. True when sent.
  template <class W, class A>
  bool send(const Key& key, W write, A answer) {
    if (pending(key)) return false;
    const uint64_t ticket = detail::next_write_ticket();
    state_->sent[key] = Entry{ticket, detail::next_write_sequence(), detail::answer_round()};
    state_->failed.erase(key);
    using R = std::invoke_result_t<W>;
    auto job = [write = std::move(write), end = std::make_shared<detail::WriteEnd>()]() mutable {
      detail::begin_write_job();
      R result = write();
      return detail::Outcome<R>{std::move(result), detail::write_job_reason()};
    };
    detail::queue_answer(std::make_unique<Sent<R, A>>(writes().run(Job::Write, std::move(job)),
                                                      std::move(answer), state_, key, ticket));
    return true;
  }
  template <class W, class A>
  requires std::same_as<Key, std::monostate>
  bool send(W write, A answer) { return send(Key{}, std::move(write), std::move(answer)); }

  // The form no longer waits for the write of `key` (it was closed): its answer comes with `waited`
  // false, and the form may send again. Its failure is forgotten too.
  void forget(const Key& key = Key{}) {
    state_->sent.erase(key);
    state_->failed.erase(key);
  }
  void forget_all() {
    state_->sent.clear();
    state_->failed.clear();
  }

  // Why the last write of `key` that the form waited for was refused; empty when it was not (or a write
  // was sent since). Asked in each frame the form is drawn, which notes the form on screen for the write.
  const Failure& failure(const Key& key = Key{}) const {
    static const Failure kNone;
    if (const auto sent = state_->sent.find(key); sent != state_->sent.end())
      sent->second.drawn = detail::answer_round();
    const auto it = state_->failed.find(key);
    return it != state_->failed.end() ? it->second : kNone;
  }

 private:
  struct Entry {
    uint64_t ticket = 0;
    uint64_t sequence = 0;  // among all writes sent
    uint64_t drawn = 0;     // the frame (answer_round) in which the form was last drawn
  };
  struct State {
    std::map<Key, Entry> sent;
    std::map<Key, Failure> failed;
  };
  template <class R, class A>
  struct Sent final : detail::SentWrite {
    Sent(std::future<detail::Outcome<R>> result, A answer, const std::shared_ptr<State>& state, Key key,
         uint64_t ticket)
        : result_(std::move(result)), answer_(std::move(answer)), state_(state), key_(std::move(key)),
          ticket_(ticket) {}
    bool answered() const override { return is_ready(result_); }
    void take() override {
      bool waited = false, shown = false;
      const std::shared_ptr<State> state = state_.lock();
      if (state) {
        const auto it = state->sent.find(key_);
        if (it != state->sent.end() && it->second.ticket == ticket_) {
          shown = it->second.drawn == detail::answer_round();
          state->sent.erase(it);
          waited = true;
        }
      }
      detail::Outcome<R> outcome = result_.get();
      const Answer told(
          waited, std::move(outcome.reason),
          [weak = state_, key = key_, waited](Failure failure) {
            if (!waited) return;
            if (const std::shared_ptr<State> s = weak.lock()) s->failed[key] = std::move(failure);
          },
          shown);
      answer_(std::move(outcome.result), told);
    }
    std::future<detail::Outcome<R>> result_;
    A answer_;
    std::weak_ptr<State> state_;
    Key key_;
    uint64_t ticket_;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A button that sends a write: while `pending` it is drawn disabled, PendingLabel in its place (wider
// than `size` when the label needs it), so that the write cannot be sent twice. True in the frame of a
// click.
bool WriteButton(const char* label, const Pending& pending, const ImVec2& size = ImVec2(0, 0),
                 const char* pending_label = "Saving...");
bool SmallWriteButton(const char* label, const Pending& pending, const char* pending_label = "Saving...");
// A form's "Cancel": disabled while its write is pending (a write sent cannot be called back; its answer
// comes to the form), its tooltip saying so. True in the frame of a click.
bool CancelButton(const Pending& pending, const ImVec2& size = ImVec2(0, 0), const char* label = "Cancel");
// A form's failure, under its buttons: what failed, then the reason on a line of its own, wrapped to the width
// the form or pane has, in the danger colour. Nothing when `failure` is empty.
void FailureText(const Failure& failure);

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

// The job of an OffFrameMemo, as its memo and the other memos see it.
struct OffFrameJob : JobStop {
  int asked_frame = 0;             // the last frame that asked for its answer (UI thread)
  bool listed = false;             // among the jobs whose frames are looked at (UI thread)
  std::atomic<bool> whole{false};  // it ended without having been stopped: its answer is whole
};
namespace detail {
// Notes that `job`'s answer is asked for in this frame, and stops the jobs of the other memos that no
// frame asked for since the frame before: what they count is no longer drawn.
void ask_for(const std::shared_ptr<OffFrameJob>& job);
// Runs `compute` with the core's walks over the catalogue on this thread ending between two slices once
// `job` is stopped (cache_walks_stop_when), and notes whether it ended unstopped.
template <class F>
auto run_stoppable(OffFrameJob& job, F& compute) {
  struct Scope {
    explicit Scope(OffFrameJob& job) {
      cache_walks_stop_when([](void* j) { return static_cast<const OffFrameJob*>(j)->raised(); }, &job);
    }
    ~Scope() { cache_walks_stop_when(nullptr, nullptr); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };
  auto value = [&] {
    Scope scope(job);
    return compute();
  }();
  job.whole = !job.raised();
  return value;
}
}  // namespace detail

// Keeps one value that takes longer to compute than a frame may (a count over every project or part): when
// a kind of data it reads changes, an edit is made or the view's own inputs change, `compute` runs as a job
// on the background thread and the frames go on with the value answered before; the answer is taken by the
// first frame after the job ended (which wakes the UI). One job at a time: a change of the data seen while
// one runs starts the next once it answered. `compute` runs on another thread, so it takes what it reads by
// value (the inputs it may take as its argument: they are copied for the job); the cache outlives it, as
// the background thread is drained before a cache is freed.
//
// Only what the window now shows is worked on. A change of the inputs stops the job under way for the
// inputs before (its walks of the catalogue end between two slices, and one not started yet never runs)
// and starts the one for the new inputs at once: the answer for a text typed on from is not waited for. A
// memo that no frame has asked for since the frame before (its popup closed, its view left) has its job
// stopped by the next memo that is asked; it starts again once it is asked again. A memo that goes stops
// its job too.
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
  ~OffFrameMemo() { stop(); }
  OffFrameMemo(OffFrameMemo&&) = default;
  OffFrameMemo& operator=(OffFrameMemo&& other) noexcept {
    if (this != &other) {
      stop();
      reads_ = other.reads_;
      asked_ = std::move(other.asked_);
      job_ = std::move(other.job_);
      stop_ = std::move(other.stop_);
      answer_ = std::move(other.answer_);
      answers_ = other.answers_;
    }
    return *this;
  }

  // The last answer for `inputs` (while a count of newer data runs, the one of the data before); null until
  // the first answer for these inputs arrives.
  template <class F>
  const Value* get(DataCache** cache, const Inputs& inputs, F compute) {
    if (job_.valid() && stop_->raised() && !(is_ready(job_) && stop_->whole)) {
      // Stopped while its view was not drawn: its answer may be cut short, and is counted again.
      job_ = {};
      asked_.reset();
    }
    if (is_ready(job_)) {
      // Nothing else starts a job while one runs: what was last asked for is what it answers.
      std::optional<std::pair<Inputs, Value>> replaced =
          std::exchange(answer_, std::pair<Inputs, Value>(asked_->second, job_.get()));
      answers_++;
      // A list of a million rows takes milliseconds to give back to the system: not in a frame.
      if (replaced)
        background().run(Job::ForFrame, [replaced = std::move(replaced)]() mutable { replaced.reset(); });
    }
    if (job_.valid() && !(asked_->second == inputs)) {
      // What the window shows is another input's now: the count for the one before is not waited for.
      stop();
      asked_.reset();
    }
    if (!job_.valid()) {
      const DataAge age = data_age(cache, reads_);
      if (!asked_ || asked_->first != age || !(asked_->second == inputs)) {
        asked_.emplace(age, inputs);
        stop_ = std::make_shared<OffFrameJob>();
        if constexpr (std::is_invocable_v<F&, const Inputs&>) {
          // The inputs are copied for the job only when one starts, not at every frame.
          job_ = background().run(
              Job::ForFrame,
              [compute = std::move(compute), inputs = inputs, job = stop_] {
                auto run = [&] { return compute(inputs); };
                return detail::run_stoppable(*job, run);
              },
              stop_);
        } else {
          job_ = background().run(
              Job::ForFrame,
              [compute = std::move(compute), job = stop_]() mutable {
                return detail::run_stoppable(*job, compute);
              },
              stop_);
        }
      }
    }
    if (job_.valid()) detail::ask_for(stop_);
    return answer_ && answer_->first == inputs ? &answer_->second : nullptr;
  }
  template <class F>
  requires std::same_as<Inputs, std::monostate>
  const Value* get(DataCache** cache, F compute) { return get(cache, Inputs{}, std::move(compute)); }
  // The answers taken so far: what is computed from the value is keyed on it.
  uint64_t answers() const { return answers_; }
  // Whether a count is under way after get(): the answer it gave, if any, is then of other data or inputs
  // than it was asked for; else that answer is the current one.
  bool counting() const { return job_.valid(); }

 private:
  // Stops the job under way, if any: its answer is for no one.
  void stop() {
    if (job_.valid()) stop_->raise();
    job_ = {};
  }

  Reads reads_;
  std::optional<std::pair<DataAge, Inputs>> asked_;  // what the last job was started for
  std::future<Value> job_;
  std::shared_ptr<OffFrameJob> stop_;               // the stop of the job under way
  std::optional<std::pair<Inputs, Value>> answer_;  // the last answer and the inputs it is for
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

// A read that asks the server for what the cache does not keep (the users, a distributor's field mappings
// or its fields, the container types), or that walks a part type for one record (a part by its MPN), made
// on the background thread: the frame that needs it shows a waiting text ("Loading...") and a later frame
// the answer, and only the answer read for what the frame asks with (the distributor shown, the modal's
// opening), never another's. It is not made again when the data changes: again() reads anew, and the
// answer before stays in view until the new one arrives. `read` runs on another thread, so it takes what
// it reads by value (the key as its argument, copied for the read).
//
//     static vk::OffFrameRead<Rows, std::string> maps;
//     const Rows* rows = maps.get(name, [cache](const std::string& n) { return read_maps(cache, n); });
//     if (rows == nullptr) vk::LoadingText(); else draw(*rows);
template <class Value, class Key = std::monostate>
class OffFrameRead {
 public:
  OffFrameRead() = default;
  ~OffFrameRead() { drop(); }
  OffFrameRead(OffFrameRead&&) = default;
  OffFrameRead& operator=(OffFrameRead&& other) noexcept {
    if (this != &other) {
      drop();
      job_ = std::move(other.job_);
      stop_ = std::move(other.stop_);
      asked_ = std::move(other.asked_);
      answer_ = std::move(other.answer_);
      again_ = other.again_;
      answers_ = other.answers_;
    }
    return *this;
  }

  // The answer read for `key`; null until it arrives. Sends the read when none was made for `key` (or
  // again() asked for one); a read under way for another key is not waited for.
  template <class F>
  const Value* get(const Key& key, F read) {
    if (is_ready(job_)) {
      answer_.emplace(std::move(asked_), job_.get());
      answers_++;
      job_ = {};
    }
    if (job_.valid() && !(asked_ == key)) drop();
    const bool answered = answer_ && answer_->first == key;
    if (!job_.valid() && (!answered || again_)) {
      again_ = false;
      asked_ = key;
      stop_ = std::make_shared<JobStop>();
      if constexpr (std::is_invocable_v<F&, const Key&>)
        job_ = background().run(Job::ForFrame, [read = std::move(read), key]() mutable { return read(key); },
                                stop_);
      else
        job_ = background().run(Job::ForFrame, std::move(read), stop_);
    }
    return answered ? &answer_->second : nullptr;
  }
  template <class F>
  requires std::same_as<Key, std::monostate>
  const Value* get(F read) { return get(Key{}, std::move(read)); }
  // Reads again at the next get() (after the read under way, if any, answered).
  void again() { again_ = true; }
  // Whether a read is under way.
  bool reading() const { return job_.valid(); }
  // The answers taken so far: a copy the user edits is taken again from a new one.
  uint64_t answers() const { return answers_; }
  // Forgets the answer; a read under way answers no one.
  void forget() {
    drop();
    answer_.reset();
    again_ = false;
  }

 private:
  void drop() {
    if (job_.valid()) stop_->raise();
    job_ = {};
  }

  std::future<Value> job_;
  std::shared_ptr<JobStop> stop_;
  Key asked_{};  // what the read under way is for
  std::optional<std::pair<Key, Value>> answer_;
  bool again_ = false;
  uint64_t answers_ = 0;
};

// Records the frame reads from the cache alone (the window's thread fetches nothing, as main() tells the
// core: cache_fetch_on_miss_here), with one the cache lacks fetched on the background thread: meanwhile the
// frame shows a waiting text, then the record once the fetch has cached it (which moves the data's
// version), or that it is missing once the fetch found none. A key found missing is fetched again 30 s
// later, or once the kinds of data `reads` change (MissMemo).
//
//     vk::Handle<ProductionOrder> order(cache_get_order(cache, id));      // from the cache alone
//     if (!order && !fetches.missing(cache, id, [cache, id] {
//           return vk::Handle<ProductionOrder>(cache_get_order(cache, id)); }))  // off the frame
//       vk::LoadingText();
template <class Key>
class MissFetches {
 public:
  explicit MissFetches(Reads reads) : misses_(reads) {}

  // Whether the record of `key`, which the cache lacks, is missing: false while `fetch()` (the read that
  // fetches, run off the frame once at a time; what it hands out is released there) is under way, and
  // true once it answered and the cache still lacks the record. `fetch` takes what it reads by value.
  template <class F>
  bool missing(DataCache** cache, const Key& key, F fetch) {
    take(cache);
    if (misses_.known_missing(cache, key)) return true;
    if (!fetching_.contains(key))
      fetching_.emplace(key, background().run(Job::ForFrame, [fetch = std::move(fetch)]() mutable {
                          return static_cast<bool>(fetch());
                        }));
    return false;
  }
  // The record of `key` as `read(key)` hands it out (an owner: Handle...): in the frame, from the cache
  // alone; when the cache lacks it, `read` runs again off the frame (where it fetches, see missing()) and
  // `loading` is true meanwhile. Empty while loading and once missing; a key found missing is not read
  // again until the memo forgets it. `read` is copied for the fetch, so it takes what it reads by value.
  //
  //     bool loading = false;
  //     vk::Handle<Prj> prj = fetches.find(cache, ipn, [cache](int64_t i) {
  //       return vk::Handle<Prj>(cache_get_prj(cache, i)); }, loading);
  template <class Read>
  auto find(DataCache** cache, const Key& key, Read read, bool& loading) -> std::invoke_result_t<Read&, const Key&> {
    loading = false;
    take(cache);
    if (misses_.known_missing(cache, key)) return {};
    auto found = read(key);
    if (found) return found;
    loading = !missing(cache, key, [read, key]() mutable { return read(key); });
    return found;
  }
  // Whether the fetch of `key` is under way.
  bool fetching(const Key& key) const { return fetching_.contains(key); }
  void forget() {
    fetching_.clear();
    misses_.forget();
  }

 private:
  // Notes the fetches that answered: a record found is now in the cache, whose next read finds it; one not
  // found is not fetched again until the memo forgets it.
  void take(DataCache** cache) {
    for (auto it = fetching_.begin(); it != fetching_.end();) {
      if (!is_ready(it->second)) {
        ++it;
        continue;
      }
      if (!it->second.get()) misses_.note_missing(cache, it->first);
      it = fetching_.erase(it);
    }
  }

  MissMemo<Key> misses_;
  std::map<Key, std::future<bool>> fetching_;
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

// ---- choices --------------------------------------------------------------------------------------------

// What the user chose in a list that may change under it (a sync adds or removes records, a list is read
// again): kept by what was chosen (a name, a number, an MPN), never by its place in the list, so that a
// record added or removed before it never moves the choice to another. Checked against the list as it now
// is: once that no longer holds it, the choice is cleared and left() names it until the next choice, for
// the window to say so (LeftText).
//
//     g.mpn.keep_if([&](const std::string& m) { return mpns.holds(m); });
//     if (g.mpn.left()) vk::LeftText("Part number", *g.mpn.left(), "choose again");
template <class Key = std::string>
class Choice {
 public:
  // The choice; null when there is none.
  const Key* get() const { return chosen_ ? &*chosen_ : nullptr; }
  bool is(const Key& key) const { return chosen_ && *chosen_ == key; }
  void choose(Key key) {
    chosen_ = std::move(key);
    left_.reset();
  }
  void clear() {
    chosen_.reset();
    left_.reset();
  }
  // Clears the choice when the list as it now is does not hold it (`holds(choice)` false) and notes it.
  template <class Holds>
  void keep_if(Holds&& holds) {
    if (chosen_ && !std::forward<Holds>(holds)(std::as_const(*chosen_))) {
      left_ = std::move(chosen_);
      chosen_.reset();
    }
  }
  // What was chosen and has left the list since; none once another choice is made.
  const std::optional<Key>& left() const { return left_; }

 private:
  std::optional<Key> chosen_;
  std::optional<Key> left_;
};

// The line that says a choice left its list, in the warning colour: `What "name" is no longer in the list`,
// then ": " and `then` ("choose again", what is shown instead).
void LeftText(const char* what, const std::string& name, const char* then);

// A list of names read off the UI thread, with whether it came in byte order (the core hands its string
// lists out sorted), so that a frame finds a name in it without going through a list of a million.
struct NameList {
  StringList names;
  bool sorted = false;
  // Takes `names` and looks at their order: off the UI thread, for a long list.
  static NameList of(StringList names);
  bool holds(std::string_view name) const { return find(name).has_value(); }
  // Where the name is in the list (its first place); none when it is not there.
  std::optional<size_t> find(std::string_view name) const;
};

// ---- combos ---------------------------------------------------------------------------------------------

// Inside an open combo: one selectable per name of `names` (null entries skipped), the one equal to `value`
// drawn selected; a click copies its name into `value`. True in the frame of a click.
bool SelectableNames(const StringList& names, std::string& value);

// What a search popup says in place of a list that came up empty, naming what is looked for once (`one`)
// and as many (`many`): "No part types" when nothing was typed, else "No part type matches \"res\"".
std::string NothingFound(std::string_view one, std::string_view many, std::string_view typed);
// A line of a search popup in place of its list, greyed and wrapped within the popup; a popup as narrow as
// its combo grows to some words' width for it, rather than wrapping it a few letters a line.
void PopupNote(const std::string& text);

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
