#include "ui/view_kit.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_toast.hpp"
#include "utils.hpp"

namespace vk {

namespace {

int64_t system_unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double system_steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Clock& current_clock() {
  static Clock clock = system_clock();
  return clock;
}

std::atomic<uint64_t> g_edit_generation{0};

// The writes sent whose answers the frames have not taken, in the order they were sent (UI thread only).
std::vector<std::unique_ptr<detail::SentWrite>>& sent_writes() {
  static std::vector<std::unique_ptr<detail::SentWrite>> sent;
  return sent;
}

// A colour no status uses: the look of an unknown order state.
const ImVec4 kUnknownStatusColour(0.99f, 0.99f, 0.98f, 1.0f);

void DrawLook(const StatusLook& look) {
  if (look.plain)
    CellText(look.label);
  else
    StatusBadge(look.label, look.colour);
}

}  // namespace

namespace detail {

void queue_answer(std::unique_ptr<SentWrite> sent) {
  sent_writes().push_back(std::move(sent));
}

uint64_t next_write_ticket() {
  static uint64_t ticket = 0;
  return ++ticket;
}

namespace {
uint64_t g_writes_sent = 0;               // UI thread
std::atomic<uint64_t> g_writes_ended{0};  // the write thread's jobs, run or dropped
uint64_t g_answer_round = 0;              // UI thread
}  // namespace

uint64_t answer_round() {
  return g_answer_round;
}

uint64_t next_write_sequence() {
  return ++g_writes_sent;
}

bool write_ahead(uint64_t sequence) {
  // The writes run one at a time in the order sent: those before this one have all ended when as many
  // writes ended.
  return g_writes_ended.load(std::memory_order_acquire) + 1 < sequence;
}

WriteEnd::~WriteEnd() {
  g_writes_ended.fetch_add(1, std::memory_order_acq_rel);
  wake_ui();
}

namespace {
// The reason the running job gave itself (refuse_write); none: the core's (write thread only).
thread_local std::optional<std::string> t_own_reason;
}  // namespace

void begin_write_job() {
  t_own_reason.reset();
}

std::string write_job_reason() {
  if (t_own_reason) return *std::exchange(t_own_reason, std::nullopt);
  return core_write_reason();
}

}  // namespace detail

void refuse_write(std::string reason) {
  detail::t_own_reason = std::move(reason);
}

void refuse_missing_record(DataCache** cache, std::string gone) {
  refuse_write(cache_check_login(cache) ? std::move(gone) : "Not signed in");
}

std::string core_write_reason() {
  const String reason(cache_get_write_error());
  return std::string(reason.view());
}

std::string Failure::text() const {
  return reason.empty() ? what : what + ": " + reason;
}

void Answer::refused(std::string what) const {
  Failure failure{std::move(what), reason};
  qm_log(QM_LOG_ERROR, "%s", failure.text().c_str());
  if (!waited || !shown) ShowToast(TOAST_ERROR, "%s", failure.text().c_str());
  if (waited) note_(std::move(failure));
}

void Answer::refused_in_toast(std::string what) const {
  Failure failure{std::move(what), reason};
  qm_log(QM_LOG_ERROR, "%s", failure.text().c_str());
  ShowToast(TOAST_ERROR, "%s", failure.text().c_str());
  note_(std::move(failure));
}

const char* PendingLabel(const Pending& pending, const char* running) {
  return pending.queued ? kQueuedLabel : running;
}

void TakeWriteAnswers() {
  std::vector<std::unique_ptr<detail::SentWrite>>& sent = sent_writes();
  // Taken out first: an answer may send another write.
  std::vector<std::unique_ptr<detail::SentWrite>> answered;
  for (auto it = sent.begin(); it != sent.end();) {
    if ((*it)->answered()) {
      answered.push_back(std::move(*it));
      it = sent.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& write : answered) write->take();
  detail::g_answer_round++;
}

size_t WritesUnanswered() {
  return sent_writes().size();
}

void ForgetWrites() {
  sent_writes().clear();
}

namespace {
// The label of a pending write's button, keeping the button's ID.
std::string PendingButtonLabel(const char* label, const Pending& pending, const char* pending_label) {
  return std::string(PendingLabel(pending, pending_label)) + "###" + label;
}
}  // namespace

bool WriteButton(const char* label, const Pending& pending, const ImVec2& size, const char* pending_label) {
  if (!pending) return ImGui::Button(label, size);
  const std::string shown = PendingButtonLabel(label, pending, pending_label);
  ImVec2 fitted = size;
  if (fitted.x > 0.0f)
    fitted.x = std::max(fitted.x, ImGui::CalcTextSize(shown.c_str(), nullptr, true).x +
                                      2.0f * ImGui::GetStyle().FramePadding.x);
  ImGui::BeginDisabled();
  ImGui::Button(shown.c_str(), fitted);
  ImGui::EndDisabled();
  return false;
}

bool SmallWriteButton(const char* label, const Pending& pending, const char* pending_label) {
  if (!pending) return ImGui::SmallButton(label);
  ImGui::BeginDisabled();
  ImGui::SmallButton(PendingButtonLabel(label, pending, pending_label).c_str());
  ImGui::EndDisabled();
  return false;
}

bool CancelButton(const Pending& pending, const ImVec2& size, const char* label) {
  ImGui::BeginDisabled(pending);
  const bool clicked = ImGui::Button(label, size);
  ImGui::EndDisabled();
  if (pending && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", "Sent: it cannot be called back. Its answer comes here.");
  return clicked;
}

void FailureText(const Failure& failure) {
  if (failure.empty()) return;
  // Wrapped within the form or pane. A window that sizes itself to what it holds is given a few words' width
  // at least, so that it grows for the text rather than staying as narrow as it was before.
  const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  const bool sizes_itself =
      (window->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0 || window->AutoFitFramesX > 0;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float width = sizes_itself ? std::max(avail, CharsWidth(40)) : std::max(avail, 1.0f);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_DANGER);
  ImGui::TextWrapped("%s", failure.reason.empty() ? failure.what.c_str() : (failure.what + ":").c_str());
  if (!failure.reason.empty()) ImGui::TextWrapped("%s", failure.reason.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

Handle<Prj> copy_prj(Prj** prj) {
  char* json = nullptr;
  if (prj_to_json(prj, &json) == 0) return {};
  Handle<Prj> copy(prj_from_json(&json));  // takes the text over
  free_cstring(json);                      // null unless it was not taken
  if (copy && *copy.get() == nullptr) copy.reset();
  return copy;
}

bool set_part_text(bool (*set)(Part**, char**), Part** part, const char* text) {
  char* copy = strdup(text != nullptr ? text : "");
  if (copy == nullptr) return false;
  const bool ok = set(part, &copy);
  std::free(copy);  // null when taken over
  return ok;
}

StringList dist_names(Part** part) {
  const size_t n = part_dist_get_len(part);
  char** names = part_dist_get_names(part);
  return StringList::from([&](char*** out) {
    *out = names;
    return names != nullptr ? n : size_t{0};
  });
}

bool PartChanges::apply(Part** part) const {
  bool built = (!ptype || set_part_text(part_set_ptype, part, ptype->c_str())) &&
               (!mpn || set_part_text(part_set_mpn, part, mpn->c_str())) &&
               (!mfg || set_part_text(part_set_mfg, part, mfg->c_str())) &&
               (!status || part_set_status(part, *status));
  for (const std::string& key : info_removed)
    if (built) built = part_rm_info(part, key.c_str());
  for (const auto& [key, value] : info)
    if (built) built = part_add_info(part, key.c_str(), value.c_str());
  for (const std::string& name : dists_removed)
    if (built) built = part_rm_dist(part, name.c_str());
  for (const auto& dist : dists) {
    if (!built) break;
    const char* name = dist.first.c_str();
    if (String(part_get_dist_pn(part, name)).view() == dist.second) continue;
    auto quantities =
        U64List::from([&](uint64_t** out) { return part_dist_get_pb_quantities(part, name, out); });
    std::vector<std::pair<uint64_t, double>> breaks;
    for (const uint64_t q : quantities) breaks.emplace_back(q, part_dist_get_pb(part, name, q));
    built = part_add_dist(part, name, dist.second.c_str());
    for (const auto& [q, price] : breaks) part_dist_add_pb(part, name, q, price);
  }
  return built;
}

Clock system_clock() {
  return Clock{&system_unix_seconds, &system_steady_seconds};
}

const Clock& clock() {
  return current_clock();
}

ScopedClock::ScopedClock(Clock clock) : previous_(current_clock()) {
  current_clock() = clock;
}

ScopedClock::~ScopedClock() {
  current_clock() = previous_;
}

uint64_t edit_generation() {
  return g_edit_generation.load(std::memory_order_acquire);
}

void note_edit() {
  g_edit_generation.fetch_add(1, std::memory_order_acq_rel);
}

DataAge data_age(DataCache** cache, Reads reads) {
  DataAge age;
  age.cache = cache;
  age.edits = edit_generation();
  // The versions first, then the lists' flags, as one state: a list turns not read before the versions
  // move.
  DataVersionsFfi v{};
  if (cache_get_data_versions(cache, &v)) {
    const uint64_t all[5] = {v.catalogue, v.projects, v.inventory, v.production, v.distributors};
    for (size_t k = 0; k < age.versions.size(); k++)
      if ((reads & (1u << k)) != 0) age.versions[k] = all[k];
  }
  if ((reads & kInventory) != 0)
    age.lists_read = (cache_containers_read(cache) ? 1u : 0u) | (cache_sensors_read(cache) ? 2u : 0u);
  return age;
}

namespace detail {

void ask_for(const std::shared_ptr<OffFrameJob>& job) {
  if (ImGui::GetCurrentContext() == nullptr) return;  // no frame is drawn: nothing is left undrawn
  // The jobs of memos asked for lately; each is let go once it is stopped or gone.
  static std::vector<std::weak_ptr<OffFrameJob>> listed;
  const int frame = ImGui::GetFrameCount();
  job->asked_frame = frame;
  if (!job->listed) {
    job->listed = true;
    listed.push_back(job);
  }
  std::erase_if(listed, [&](const std::weak_ptr<OffFrameJob>& entry) {
    const std::shared_ptr<OffFrameJob> other = entry.lock();
    if (other == nullptr || other->raised()) return true;
    if (other->asked_frame >= frame - 1) return false;
    other->raise();  // a whole frame went by without asking for it
    return true;
  });
}

}  // namespace detail

void CellText(const char* text) {
  const float left = ImGui::GetCursorScreenPos().x;
  ImGui::TextUnformatted(text);
  TooltipWhenCut(text, left);
}

void CellText(const ImVec4& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  CellText(text);
  ImGui::PopStyleColor();
}

void CellTextF(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  CellText(text);
}

namespace {

// A disabled line in place of what will fill `height`.
void PlaceholderText(const char* text, float height) {
  const float top = ImGui::GetCursorPosY();
  ImGui::TextDisabled("%s", text);
  // The space up to `height` below the line's spacing: what follows starts where it starts after an item
  // of that height.
  const float rest = top + height - ImGui::GetCursorPosY();
  if (rest > 0.0f) ImGui::Dummy(ImVec2(0.0f, rest));
}

// The cache the views were last asked about, and whether it was seen filled.
struct Arrival {
  DataCache** cache = nullptr;
  bool filled = false;
};
Arrival g_arrival;

}  // namespace

void CountingText(float height) {
  PlaceholderText("Counting...", height);
}

void SearchingText(float height) {
  PlaceholderText("Searching...", height);
}

bool DataArrived(DataCache** cache) {
  if (g_arrival.cache != cache) g_arrival = Arrival{cache, false};
  if (!g_arrival.filled && cache != nullptr) g_arrival.filled = cache_get_status(cache);
  return g_arrival.filled;
}

void LoadingText(float height) {
  PlaceholderText("Loading...", height);
}

bool ListRead(DataCache** cache, InvList list) {
  if (cache == nullptr) return false;
  return list == InvList::Containers ? cache_containers_read(cache) : cache_sensors_read(cache);
}

namespace {

uint64_t catalogue_version(DataCache** cache) {
  DataVersionsFfi v{};
  return cache != nullptr && cache_get_data_versions(cache, &v) ? v.catalogue : 0;
}

}  // namespace

// The version first, then the flag, each time: a download (or a snapshot) tells a list not read before it
// moves the versions, so a flag read after a version is never the replaced data's.
ListWatch::ListWatch(DataCache** cache, InvList list) : cache_(cache), list_(list) {
  catalogue_before_ = catalogue_version(cache);
  read_before_ = ListRead(cache, list);
}

bool ListWatch::held() const {
  if (!read_before_) return false;
  const uint64_t catalogue = catalogue_version(cache_);
  return ListRead(cache_, list_) && catalogue == catalogue_before_;
}

std::string ListFailure(DataCache** cache, InvList list) {
  if (cache == nullptr || ListRead(cache, list)) return {};
  const bool containers = list == InvList::Containers;
  const String why(containers ? cache_get_containers_error(cache) : cache_get_sensors_error(cache));
  if (!why.has_value()) return {};
  return std::string(containers ? "The containers" : "The sensors") + " cannot be read: " + why.c_str();
}

void FailureText(const std::string& line) {
  ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_DANGER);
  ImGui::TextWrapped("%s", line.c_str());
  ImGui::PopStyleColor();
}

void NotReadText(DataCache** cache, InvList list, float height) {
  const std::string failure = ListFailure(cache, list);
  if (failure.empty()) {
    LoadingText(height);
    return;
  }
  const float top = ImGui::GetCursorPosY();
  FailureText(failure);
  const float rest = top + height - ImGui::GetCursorPosY();
  if (rest > 0.0f) ImGui::Dummy(ImVec2(0.0f, rest));
}

void ForgetDataArrived() {
  g_arrival = Arrival{};
}

float CharsWidth(int chars) {
  return static_cast<float>(chars) * ImGui::CalcTextSize("A").x;
}

bool BeginListTable(const char* id, std::span<const ListColumn> columns, ImGuiTableFlags flags,
                    ImVec2 outer_size) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiTable* last = ImGui::TableFindByID(ImGui::GetID(id));
  // A stretching column's weight is its least width, or its label's width when that is more; once the table
  // was laid out, the weights are the table's (as the user may have dragged them). The room the stretching
  // columns need is that in which each gets its least width.
  auto first_weight = [&](size_t i) {
    return std::max(columns[i].width, ImGui::CalcTextSize(columns[i].label, nullptr, true).x);
  };
  auto weight = [&](size_t i) {
    const bool laid_out =
        last != nullptr && static_cast<int>(i) < last->ColumnsCount && last->Columns[i].StretchWeight > 0;
    return laid_out ? last->Columns[i].StretchWeight : first_weight(i);
  };
  auto stretches = [&](size_t i) { return !(columns[i].flags & ImGuiTableColumnFlags_WidthFixed); };
  float fixed = 0.0f, weights = 0.0f, stretched = 0.0f;
  for (size_t i = 0; i < columns.size(); i++) {
    if (stretches(i))
      weights += weight(i);
    else
      fixed += columns[i].width;
  }
  for (size_t i = 0; i < columns.size(); i++)
    if (stretches(i)) stretched = std::max(stretched, columns[i].width * weights / weight(i));
  // With each column's cell padding and border, and the table's outer borders.
  const float needed =
      fixed + stretched + static_cast<float>(columns.size()) * (2.0f * style.CellPadding.x + 1.0f) + 2.0f;
  const bool scrolls_y = (flags & ImGuiTableFlags_ScrollY) != 0;
  const float room = ImGui::GetContentRegionAvail().x - (scrolls_y ? style.ScrollbarSize : 0.0f);
  float inner_width = 0.0f;
  if (needed > room) {
    // A table that scrolls is a region of its own, as high as it is told.
    flags |= ImGuiTableFlags_ScrollX;
    inner_width = needed;
    if (!scrolls_y && outer_size.y > 0.0f) {
      flags |= ImGuiTableFlags_ScrollY;  // the rows beyond the given height stay within reach
    } else if (!scrolls_y) {
      // The height its rows took when last drawn, and the sideways scrollbar below them.
      const float rows = last != nullptr && last->RowPosY2 > last->OuterRect.Min.y
                             ? last->RowPosY2 - last->OuterRect.Min.y
                             : 2.0f * ImGui::GetFrameHeightWithSpacing();
      outer_size.y = rows + style.ScrollbarSize + 2.0f;
    }
  }
  if (!ImGui::BeginTable(id, static_cast<int>(columns.size()), flags, outer_size, inner_width)) return false;
  for (size_t i = 0; i < columns.size(); i++)
    ImGui::TableSetupColumn(columns[i].label, columns[i].flags,
                            stretches(i) ? first_weight(i) : columns[i].width);
  return true;
}

namespace {

// Where a tree node's label starts: past the arrow and its padding.
float TreeLabelLeft(ImGuiTreeNodeFlags flags) {
  const float paddings = (flags & ImGuiTreeNodeFlags_Framed) ? 3.0f : 2.0f;
  return ImGui::GetCursorScreenPos().x + ImGui::GetFontSize() + paddings * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

bool TreeNodeCut(const char* id, ImGuiTreeNodeFlags flags, const char* label) {
  const float left = TreeLabelLeft(flags);
  const bool open = ImGui::TreeNodeEx(id, flags, "%s", label);
  TooltipWhenCut(label, left);
  return open;
}

bool TreeNodeCut(const void* id, ImGuiTreeNodeFlags flags, const char* label) {
  const float left = TreeLabelLeft(flags);
  const bool open = ImGui::TreeNodeEx(id, flags, "%s", label);
  TooltipWhenCut(label, left);
  return open;
}

bool SelectableCut(const char* label, bool selected, ImGuiSelectableFlags flags) {
  const float left = ImGui::GetCursorScreenPos().x;
  const bool clicked = ImGui::Selectable(label, selected, flags);
  TooltipWhenCut(label, left);
  return clicked;
}

const ShownTexts::Texts& ShownTexts::of(DataCache** cache, const PartRows& rows, size_t i) {
  const DataAge age = data_age(cache, kCatalogue);
  if (age != age_) {
    known_.clear();
    age_ = age;
  }
  if (auto it = known_.find(i); it != known_.end()) return it->second;
  // The rows from i on not read yet, as many as a batch holds.
  const size_t end = std::min(rows.size(), i + kBatch);
  std::vector<PartIdFfi> ids;
  for (size_t j = i; j < end && !known_.contains(j); j++)
    ids.push_back({const_cast<char*>(rows[j].ptype), rows[j].ipn});
  const auto found = PartRows::from(
      [&](PartRowFfi** out) { return cache_get_part_rows_of(cache, ids.data(), ids.size(), out); });
  // In the order asked, the parts the cache lacks left out.
  size_t next = 0;
  for (size_t j = i; j < i + ids.size(); j++) {
    Texts& t = known_[j];
    if (next < found.size() && found[next].ipn == rows[j].ipn &&
        std::string_view(found[next].ptype) == rows[j].ptype) {
      t.mpn = found[next].mpn != nullptr ? found[next].mpn : "";
      t.mfg = found[next].mfg != nullptr ? found[next].mfg : "";
      next++;
    }
  }
  return known_[i];
}

void LeftText(const char* what, const std::string& name, const char* then) {
  ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_WARNING);
  ImGui::TextWrapped("%s \"%s\" is no longer in the list: %s", what, name.c_str(), then);
  ImGui::PopStyleColor();
}

NameList NameList::of(StringList names) {
  NameList list;
  list.sorted = std::is_sorted(names.begin(), names.end(), [](const char* a, const char* b) {
    return b != nullptr && (a == nullptr || std::strcmp(a, b) < 0);
  });
  list.names = std::move(names);
  return list;
}

std::optional<size_t> NameList::find(std::string_view name) const {
  auto same = [&](const char* entry) { return entry != nullptr && name == entry; };
  char* const* at = names.end();
  if (!sorted)
    at = std::find_if(names.begin(), names.end(), same);
  else  // in byte order, a null entry (none is handed out) first
    at = std::lower_bound(names.begin(), names.end(), name, [](const char* entry, std::string_view n) {
      return entry == nullptr || std::string_view(entry) < n;
    });
  if (at == names.end() || !same(*at)) return std::nullopt;
  return static_cast<size_t>(at - names.begin());
}

bool SelectableNames(const StringList& names, std::string& value) {
  bool clicked = false;
  for (size_t i = 0; i < names.size(); i++) {
    if (names[i] == nullptr) continue;
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(names[i], value == names[i])) {
      value = names[i];
      clicked = true;
    }
    ImGui::PopID();
  }
  return clicked;
}

std::string NothingFound(std::string_view one, std::string_view many, std::string_view typed) {
  if (typed.empty()) return "No " + std::string(many);
  return "No " + std::string(one) + " matches \"" + quote_outside(typed) + "\"";
}

void PopupNote(const std::string& text) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 18.0f * ImGui::GetFontSize());
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

const char* lifecycle_label(int64_t lifecycle) {
  return lifecycle >= 0 && lifecycle < 5 ? LIFECYCLE_LABELS[lifecycle] : "Unknown";
}

StatusLook lifecycle_look(int64_t lifecycle, bool spell_out) {
  switch (lifecycle) {
    case 1:
      return {"Production", ImVec4(), true};
    case 2:
      return {spell_out ? "Not Recommended for New Designs" : "NRND", QM_STATUS_DANGER, false};
    case 3:
      return {"Last Time Buy", QM_STATUS_DANGER, false};
    case 4:
      return {"Obsolete", QM_STATUS_DANGER, false};
    default:
      return {"Unknown", QM_STATUS_WARNING, false};
  }
}

void LifecycleBadge(int64_t lifecycle, bool spell_out) {
  DrawLook(lifecycle_look(lifecycle, spell_out));
}

StatusLook order_status_look(int64_t status) {
  static const ImVec4* const colours[6] = {&QM_STATUS_DRAFT,   &QM_STATUS_WARNING,  &QM_STATUS_INFO,
                                           &QM_STATUS_SUCCESS, &QM_STATUS_COMPLETE, &QM_STATUS_DANGER};
  if (status < 0 || status > 5) return {"Unknown", kUnknownStatusColour, false};
  return {ORDER_STATUS_LABELS[status], *colours[status], false};
}

void OrderStatusBadge(int64_t status) {
  DrawLook(order_status_look(status));
}

std::string format_local_time(int64_t unix_seconds, const char* format, const char* none) {
  if (unix_seconds == 0) return none;
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  char text[64];
  const size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

std::string formatTimeDuration(int64_t seconds) {
  constexpr int64_t kNever = 1754780208;
  char text[64];
  if (seconds == 0) return "Just Now";
  if (seconds >= kNever) return "Never";
  if (seconds < 60)
    std::snprintf(text, sizeof text, "%" PRId64 " sec", seconds);
  else if (seconds < 3600)
    std::snprintf(text, sizeof text, "%" PRId64 " min", seconds / 60);
  else if (seconds < 86400)
    std::snprintf(text, sizeof text, "%" PRId64 " hr, %" PRId64 " min", seconds / 3600, seconds % 3600 / 60);
  else
    std::snprintf(text, sizeof text, "%" PRId64 " days, %" PRId64 " hr", seconds / 86400,
                  seconds % 86400 / 3600);
  return text;
}

}  // namespace vk
