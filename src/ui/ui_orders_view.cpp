// The orders view: production orders and order sources on the left, the chosen one's details on the right,
// and the modals that create orders and sources.
#include "ui/ui_orders_view.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/background.hpp"
#include "platform/log.hpp"
#include "ui/json_text.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "utils.hpp"

namespace {

// One line of the order being built. The texts are kept whole, however long.
struct LineEntry {
  // Copied out of the chosen project when the line is added, so the line stands by itself once
  // another project is chosen. The create sends only pn, version and quantity; name is there to be
  // read in the table, and ipn to find the project again for its list of versions.
  std::string pn;
  std::string name;
  std::string version;
  int64_t ipn = 0;
  int quantity = 1;
};

// One order of a list, read once per change of the data.
struct OrderRow {
  int32_t id = 0;
  std::string requestor;
  int32_t status = 0;
  // Formatted once when the row is read, so that drawing the visible rows each frame costs no date
  // conversion.
  std::string created;
};

// The "New Order" form between frames. The project, version and quantity fields describe the line
// about to be added; "Add Line" copies them into lines, and only the requestor and lines are sent.
struct NewOrderState {
  // The order source chosen as requestor, kept by name: a source added or removed by a sync never moves
  // the choice to another.
  vk::Choice<> requestor;
  PrjChooser project;
  std::string selected_version;
  int line_quantity = 1;
  std::vector<LineEntry> lines;
  vk::Writes<> create;
  bool close = false;  // the create answered: the modal closes in its next frame
};

struct NewSourceState {
  std::string name;
  std::string contact_name;
  std::string contact_email;
  std::string contact_phone;
  std::string contact_account;
  vk::Writes<> create;  // reset with the form: a cancelled create is no longer waited for
  bool close = false;
};

// Everything the orders view keeps between frames. At most one of the two selections is set by a
// click: choosing an order empties the source name, and choosing a source sets the order back to
// -1. OrderDetailPanel relies on this to decide what the right side shows.
struct OrdersViewState {
  int selected_order_id = -1;
  std::string selected_source_name;
  // Set by the buttons inside the tabs and used up by show_orders_view at the start of its next
  // call, where the popup is opened at the same level as it is drawn.
  bool open_create_order_popup = false;
  bool open_create_source_popup = false;
  NewOrderState order;
  NewSourceState source;
  // An irreversible change waiting for the user's yes: the order cancelled, or deleted.
  int32_t confirm_order = -1;
  bool confirm_delete = false;
  bool open_confirm = false;
  // By order: a change of its status or its removal; by source: its removal.
  vk::Writes<int32_t> order_changes;
  vk::Writes<std::string> source_removals;
  vk::FrameMemo<std::vector<OrderRow>> orders{vk::kProduction};
  vk::FrameMemo<std::vector<std::string>> sources{vk::kProduction};
  vk::FrameMemo<std::vector<OrderRow>, std::string> source_orders{vk::kProduction};
  // Read from the cache in the frame; one the cache lacks is fetched off the frame ("Loading..."
  // meanwhile), and one the server lacks is not asked for again for a while.
  vk::MissFetches<int32_t> order_fetches{vk::kProduction};
  vk::MissFetches<std::string> source_fetches{vk::kProduction};
  // For the version lists of the new order's lines, looked up by ipn. It follows the projects'
  // data, where the other lookups here follow the production data.
  vk::MissFetches<int64_t> prj_fetches{vk::kProjects};
};

// The answers to writes come after the frame that sent them, so their callbacks ask for the state
// here again rather than capture a reference to a form or a row.
OrdersViewState& view() {
  static OrdersViewState state;
  return state;
}

// Status changes offered from each status; none from Completed, Cancelled or an unknown one.
constexpr int kFromDraft[] = {1, 5};
// The code 5 is the cancellation: OrderInfoTab sends it through ConfirmPopup, while 1 and 2 are
// applied as soon as they are chosen.
constexpr int kFromPending[] = {2, 5};
constexpr int kFromConfirmed[] = {5};

struct StatusChanges {
  const int* codes = nullptr;
  size_t count = 0;
};
// The result points into the constant arrays above, so it stays valid after the return. For
// example, status 0 offers 1 and 5, while statuses 2 and 3 both offer only 5. A count of 0 makes
// OrderInfoTab leave out the "Change..." combo.
StatusChanges OfferedChanges(int32_t status) {
  switch (status) {
    case 0:
      return {kFromDraft, std::size(kFromDraft)};
    case 1:
      return {kFromPending, std::size(kFromPending)};
    case 2:
    case 3:
      return {kFromConfirmed, std::size(kFromConfirmed)};
    default:
      return {};
  }
}

// Contact fields of a source in the order shown, with their labels and the most bytes shown of each.
struct ContactField {
  const char* key;
  const char* label;
  size_t limit;
};
constexpr ContactField kContactFields[] = {{"name", "Name:    ", 255},
                                           {"email", "Email:   ", 255},
                                           {"phone", "Phone:   ", 127},
                                           {"account", "Account: ", 127}};

const char* StatusLabel(int32_t status) {
  return vk::order_status_look(status).label;
}

float TextWidth(const char* text) {
  return ImGui::CalcTextSize(text).x;
}

// Measured over all labels and not just those in the list, so that the column keeps its width when
// the orders' statuses change.
float StatusLabelWidth() {
  float width = 0;
  for (const char* label : vk::ORDER_STATUS_LABELS) width = std::max(width, TextWidth(label));
  return width;
}

// A text the project hands out through a `char**` out-parameter, or empty.
std::string PrjText(size_t (*get)(Prj* const*, char**), Prj** prj) {
  // Starts as null so that a getter that hands nothing out leaves a defined value behind. The size
  // it returns is not used.
  char* out = nullptr;
  get(prj, &out);
  // The text is copied into the returned string before the temporary wrapper goes away at the end
  // of this statement; returning the bare pointer would leave it dangling.
  return vk::CString(out).c_str();
}

// With a null requestor every order is taken; otherwise only those whose requestor is exactly the
// same text, so "Lab" does not find the orders of "Lab 2". The rows own their texts and stay
// usable after the core's list is released.
std::vector<OrderRow> ReadOrders(DataCache** cache, const std::string* requestor) {
  auto list = vk::List<ProductionOrder>::from(
      [&](ProductionOrder**** out) { return cache_get_all_orders(cache, out); });
  std::vector<OrderRow> rows;
  rows.reserve(list.size());
  for (ProductionOrder** order : list) {
    if (order == nullptr) continue;
    vk::String req(production_order_get_requestor(order));
    if (requestor != nullptr && req.view() != *requestor) continue;
    rows.push_back(OrderRow{production_order_get_id(order), req.c_str(), production_order_get_status(order),
                            vk::format_local_time(production_order_get_time_created(order))});
  }
  return rows;
}

// The one list of names shared by the Sources tab and the requestor combo of a new order. Sources
// without a name are left out, so an index here is a position in this list and not in the core's.
// Callers use the reference within the frame and do not keep it.
const std::vector<std::string>& SourceNames(DataCache** cache) {
  return view().sources.get(cache, [&] {
    auto list = vk::List<OrderSource>::from(
        [&](OrderSource**** out) { return cache_get_all_order_sources(cache, out); });
    std::vector<std::string> names;
    names.reserve(list.size());
    for (OrderSource** source : list) {
      vk::String name(order_source_get_name(source));
      if (name.has_value()) names.emplace_back(name.c_str());
    }
    return names;
  });
}

// ---- left side ----------------------------------------------------------------------------------------

void OrdersTab(DataCache** cache, float date_width, float status_width, float id_width) {
  OrdersViewState& s = view();
  if (ImGui::Button("Create Order")) s.open_create_order_popup = true;
  ImGui::Separator();
  // Were this asked after the list was read, data arriving in between would pair an empty list
  // with "arrived", and the tab would show an empty table instead of saying that it is loading.
  const bool arrived = vk::DataArrived(cache);  // before the list (as the parts view's type list)
  const std::vector<OrderRow>& rows = s.orders.get(cache, [&] { return ReadOrders(cache, nullptr); });
  if (rows.empty() && !arrived) {
    vk::LoadingText();  // no orders yet is not no orders
    return;
  }
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                                ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_NoBordersInBody |
                                ImGuiTableFlags_ScrollY;
  const ImGuiStyle& style = ImGui::GetStyle();
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable("orders_list",
                          {{"ID", id_width + 2 * style.FramePadding.x, kFixed | ImGuiTableColumnFlags_NoHide},
                           {"Requestor", vk::CharsWidth(vk::kNameChars),
                            ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch},
                           {"Status", status_width + 12 + 2 * style.FramePadding.x, kFixed},
                           {"Date", date_width + 2 * style.FramePadding.x, kFixed}},
                          flags))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(rows.size(), [&](size_t i) {
    const OrderRow& row = rows[i];
    ImGui::TableNextColumn();
    char label[40];
    // ImGui shows only what stands before "##" and takes the whole label as the ID: order 42 gives
    // "42##order_42" and shows 42. Two numbers of at most 11 characters, the 8 between them and
    // the end mark need 31 bytes, so the label is never cut.
    std::snprintf(label, sizeof label, "%d##order_%d", row.id, row.id);
    if (vk::SelectableCut(label, row.id == s.selected_order_id,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap)) {
      // Both selections change together: with the source name left standing, the Sources tab would
      // still mark its row while the right side shows the order.
      s.selected_order_id = row.id;
      s.selected_source_name.clear();
    }
    ImGui::TableNextColumn();
    vk::CellText(row.requestor.c_str());
    ImGui::TableNextColumn();
    vk::OrderStatusBadge(row.status);
    ImGui::TableNextColumn();
    vk::CellText(row.created.c_str());
  });
  ImGui::EndTable();
}

void SourcesTab(DataCache** cache) {
  OrdersViewState& s = view();
  if (ImGui::Button("Create Source")) s.open_create_source_popup = true;
  ImGui::Separator();
  const bool arrived = vk::DataArrived(cache);  // before the list
  const std::vector<std::string>& names = SourceNames(cache);
  if (names.empty() && !arrived) {
    vk::LoadingText();
    return;
  }
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                                ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_NoBordersInBody |
                                ImGuiTableFlags_ScrollY;
  if (!vk::BeginListTable("sources_list",
                          {{"Name", vk::CharsWidth(vk::kNameChars),
                            ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch}},
                          flags))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(names.size(), [&](size_t i) {
    ImGui::TableNextColumn();
    // The row's index keeps the IDs apart even if two sources have the same name.
    ImGui::PushID(static_cast<int>(i));
    if (vk::SelectableCut(names[i].c_str(), names[i] == s.selected_source_name,
                          ImGuiSelectableFlags_SpanAllColumns)) {
      // The order has to be unset as well, since OrderDetailPanel looks at it first and would go
      // on showing the old order.
      s.selected_source_name = names[i];
      s.selected_order_id = -1;
    }
    ImGui::PopID();
  });
  ImGui::EndTable();
}

// ---- modals -------------------------------------------------------------------------------------------

void ResetNewOrder(NewOrderState& o) {
  o.requestor.clear();
  o.project.reset();
  o.selected_version.clear();
  o.line_quantity = 1;
  o.lines.clear();
  // Lets go of a create still under way and of its failure text. Its answer then finds nobody
  // waiting and does not close a form opened later.
  o.create.forget();
  o.close = false;
}

// The steps are 1, and 100 with Ctrl held. Whatever is typed, a value below 1 becomes 1 at once,
// so a 0 or -5 never reaches a line. Both the field for a new line and those in the table go
// through here, which keeps every quantity sent at 1 or more.
void QuantityInput(const char* id, int* quantity) {
  ImGui::InputInt(id, quantity, 1, 100);
  if (*quantity < 1) *quantity = 1;
}

void NewOrderLines(DataCache** cache) {
  OrdersViewState& s = view();
  NewOrderState& o = s.order;
  ImGui::Separator();
  ImGui::Text("Order Lines (%zu):", o.lines.size());
  const ImGuiTableFlags flags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersOuterV;
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable("##new_order_lines",
                          {{"Project", vk::CharsWidth(vk::kNameChars),
                            ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch},
                           {"Version", 140, kFixed},
                           {"Qty", 100, kFixed},
                           {"##rm", 60, kFixed}},
                          flags))
    return;
  ImGui::TableHeadersRow();
  // The size stands for "no line to remove", as no index can equal it. With three lines it starts
  // at 3, and a click on the second row's button makes it 1.
  size_t remove = o.lines.size();
  for (size_t i = 0; i < o.lines.size(); i++) {
    LineEntry& line = o.lines[i];
    ImGui::PushID(static_cast<int>(i));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    vk::CellText(line.name.c_str());
    ImGui::TableNextColumn();
    // Three cases follow: the project is still being fetched, it was found and the version can be
    // changed, or it was not found and the version is shown as plain text. In the last case the
    // line keeps the version it was added with and is still sent.
    bool loading = false;
    vk::Handle<Prj> prj = s.prj_fetches.find(
        cache, line.ipn,
        [cache](int64_t ipn) { return vk::Handle<Prj>(cache_get_prj(cache, static_cast<uint64_t>(ipn))); },
        loading);
    if (loading) {
      vk::LoadingText();
    } else if (prj) {
      ImGui::SetNextItemWidth(-FLT_MIN);
      if (ImGui::BeginCombo("##ver", line.version.c_str())) {
        vk::SelectableNames(
            vk::StringList::from([&](char*** out) { return prj_get_version_names(prj.get(), out); }),
            line.version);
        ImGui::EndCombo();
      }
    } else {
      vk::CellText(line.version.c_str());
    }
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    QuantityInput("##qty", &line.quantity);
    ImGui::TableNextColumn();
    if (ImGui::SmallButton("Remove")) remove = i;
    ImGui::PopID();
  }
  ImGui::EndTable();
  // Erased only after the loop: doing it at the button would shift the following lines under the
  // running index and leave the reference to the current line pointing at another one.
  if (remove < o.lines.size()) o.lines.erase(o.lines.begin() + static_cast<std::ptrdiff_t>(remove));
}

// Draws the form and sends it. The path is: choose a requestor, add lines, press Create; the job
// runs off the frame while the form is disabled; its answer sets close; the next call closes the
// popup and empties the form. A refused create leaves everything in place with the failure text
// below the buttons, so that it can be sent again.
void CreateOrderPopup(DataCache** cache) {
  OrdersViewState& s = view();
  NewOrderState& o = s.order;
  if (!ui::BeginFittedModal("New Order")) return;
  // Closed as it was in its last frame, emptied once it is gone.
  const bool closing = std::exchange(o.close, false);
  if (closing) ImGui::CloseCurrentPopup();
  const vk::Pending sending = o.create.pending();
  ImGui::BeginDisabled(sending);  // the order stays as it was sent until it answers

  const std::vector<std::string>& sources = SourceNames(cache);
  ImGui::TextUnformatted("Requestor:");
  ImGui::SameLine();
  // Checked on every frame against the current names, before the choice is read, so that Create
  // cannot send a requestor that a sync has taken away. The name that was lost is shown below the
  // combo instead.
  o.requestor.keep_if([&](const std::string& name) {
    return std::find(sources.begin(), sources.end(), name) != sources.end();
  });
  const std::string* requestor = o.requestor.get();
  if (ImGui::BeginCombo("##requestor", requestor == nullptr ? "Select source..." : requestor->c_str())) {
    for (size_t i = 0; i < sources.size(); i++) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(sources[i].c_str(), o.requestor.is(sources[i]))) o.requestor.choose(sources[i]);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (o.requestor.left()) vk::LeftText("Source", *o.requestor.left(), "choose again");

  ImGui::Separator();
  ImGui::TextUnformatted("Add Line Item:");
  {
    // The ipn is compared because choosing the same project again should not throw away the
    // version picked for it.
    const uint64_t before = prj_get_ipn(o.project.chosen());
    // Another project: its own latest version is filled in below.
    if (prj_search_dropdown(cache, o.project) && prj_get_ipn(o.project.chosen()) != before)
      o.selected_version.clear();
  }
  Prj** const chosen = o.project.chosen();
  ImGui::SameLine();
  // An empty version means "not chosen yet" and is filled with the project's latest one. This
  // happens after a change of project and also in the frame after "Add Line", which empties the
  // version but leaves the project chosen.
  if (chosen != nullptr && o.selected_version.empty())
    o.selected_version = PrjText(&prj_get_latest_version_name, chosen);
  ImGui::SetNextItemWidth(150);
  if (ImGui::BeginCombo("##version", o.selected_version.c_str())) {
    vk::SelectableNames(vk::StringList::from([&](char*** out) { return prj_get_version_names(chosen, out); }),
                        o.selected_version);
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(100);
  QuantityInput("##qty", &o.line_quantity);
  ImGui::SameLine();
  if (ImGui::Button("Add Line") && chosen != nullptr) {
    Prj** prj = chosen;
    // Always appended: adding the same project and version twice gives two lines and does not
    // raise the first one's quantity.
    o.lines.push_back(LineEntry{PrjText(&prj_get_pn, prj), PrjText(&prj_get_name, prj), o.selected_version,
                                static_cast<int64_t>(prj_get_ipn(prj)), o.line_quantity});
    o.selected_version.clear();
    o.line_quantity = 1;
  }

  if (!o.lines.empty()) NewOrderLines(cache);
  ImGui::EndDisabled();

  ImGui::Separator();
  // Evaluated after the lines were drawn, so removing the last one disables Create in the same
  // frame. The condition also guards the code below, which dereferences the requestor without a
  // check of its own.
  ImGui::BeginDisabled(o.requestor.get() == nullptr || o.lines.empty());
  if (vk::WriteButton("Create", sending, ImVec2(120, 0))) {
    // The job and its answer get copies of the requestor and the lines, because both run after
    // this function has returned and the form may have been emptied by a cancel in the meantime.
    o.create.send(
        [cache, requestor = *o.requestor.get(), lines = o.lines] {
          // The core takes parallel arrays: entry i of each describes line i. The pointers lead
          // into the strings of the job's own copy of the lines, which lives until the call has
          // returned; the arrays must not outlive it.
          std::vector<const char*> pns, versions;
          std::vector<int> quantities;
          for (const LineEntry& line : lines) {
            pns.push_back(line.pn.c_str());
            versions.push_back(line.version.c_str());
            quantities.push_back(line.quantity);
          }
          return vk::after_edit(cache_create_order(cache, requestor.c_str(), pns.data(), versions.data(),
                                                   quantities.data(), lines.size()));
        },
        [count = o.lines.size(), requestor = *o.requestor.get()](bool created, const vk::Answer& a) {
          if (created) {
            qm_log(QM_LOG_INFO, "Created production order with %zu line items", count);
            // Only a form that still waits for this answer is closed. After a cancel the order may
            // have been created all the same, and the form open by then would be a different one.
            // Only the flag is set here, since closing a popup has to happen while it is being
            // drawn.
            if (a.waited) view().order.close = true;
          } else {
            a.refused("Could not create the production order of " + quote_outside(requestor));
          }
        });
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (vk::CancelButton(sending, ImVec2(120, 0))) {
    ResetNewOrder(o);
    ImGui::CloseCurrentPopup();
  }
  vk::FailureText(o.create.failure());
  ImGui::EndPopup();
  // The form was drawn once more with its old contents while closing. Emptying it before that
  // would show a blank form for one frame.
  if (closing) ResetNewOrder(o);
}

void CreateSourcePopup(DataCache** cache) {
  NewSourceState& src = view().source;
  if (!ui::BeginFittedModal("New Source")) return;
  // Replaces the whole state, the create included, so a pending answer is let go together with the
  // fields.
  auto reset = [&] { src = NewSourceState{}; };
  const bool closing = std::exchange(src.close, false);
  if (closing) ImGui::CloseCurrentPopup();
  const vk::Pending sending = src.create.pending();
  ImGui::BeginDisabled(sending);

  // Taken once before the input is drawn, so the label, the tooltips and the Create button agree
  // within a frame. The first character typed counts from the next frame on.
  const bool missing = src.name.empty();
  if (missing) {
    ImGui::TextColored(QM_STATUS_DANGER, "Source Name:");
    ErrorTooltip("Source name is required");
  } else {
    ImGui::TextUnformatted("Source Name:");
  }
  ImGui::InputText("##src_name", &src.name);
  if (missing) ErrorTooltip("Source name is required");
  ImGui::Spacing();
  ImGui::TextUnformatted("Contact Information:");
  ImGui::InputTextWithHint("Name", "Contact name", &src.contact_name);
  ImGui::InputTextWithHint("Email", "contact@example.com", &src.contact_email);
  ImGui::InputTextWithHint("Phone", "+1 555-0100", &src.contact_phone);
  ImGui::InputTextWithHint("Account", "Account number", &src.contact_account);
  ImGui::EndDisabled();
  ImGui::Separator();

  ImGui::BeginDisabled(missing);
  if (vk::WriteButton("Create", sending, ImVec2(120, 0))) {
    // Empty when no contact field is filled in; the job then passes null, so that the core gets no
    // contact information rather than an empty text.
    std::string contact =
        contact_info_json(src.contact_name, src.contact_email, src.contact_phone, src.contact_account);
    src.create.send(
        [cache, name = src.name, contact = std::move(contact)] {
          return vk::after_edit(
              cache_create_order_source(cache, name.c_str(), contact.empty() ? nullptr : contact.c_str()));
        },
        [name = src.name](bool created, const vk::Answer& a) {
          if (created) {
            qm_log(QM_LOG_INFO, "Created order source: %s", quote_outside(name).c_str());
            if (a.waited) view().source.close = true;
          } else {
            a.refused("Could not create order source " + quote_outside(name));
          }
        });
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (vk::CancelButton(sending, ImVec2(120, 0))) {
    reset();
    ImGui::CloseCurrentPopup();
  }
  vk::FailureText(src.create.failure());
  ImGui::EndPopup();
  if (closing) reset();
}

// ---- right side ---------------------------------------------------------------------------------------

// A change of the order's status, sent off the frame; a failure names the order in a toast, whichever order
// is shown by then, and stays beside that order's status until its next change.
void ChangeStatus(DataCache** cache, int32_t id, int next) {
  // The id is the key under which the write is pending and under which its failure is kept.
  // DeleteOrder uses the same set, so OrderInfoTab sees either of them as the one change under way
  // for that order.
  view().order_changes.send(
      id,
      [cache, id, next] {
        return vk::after_edit(cache_update_order_status(cache, id, static_cast<uint32_t>(next)));
      },
      [id, next](bool changed, const vk::Answer& a) {
        if (changed)
          qm_log(QM_LOG_INFO, "Updated order #%d status to %s", id, StatusLabel(next));
        else
          a.refused_in_toast("Could not change order #" + std::to_string(id) + " to " + StatusLabel(next));
      });
}

void DeleteOrder(DataCache** cache, int32_t id) {
  view().order_changes.send(
      id, [cache, id] { return vk::after_edit(cache_delete_order(cache, id)); },
      [id](bool deleted, const vk::Answer& a) {
        if (deleted) {
          qm_log(QM_LOG_WARNING, "Deleted production order #%d", id);
          OrdersViewState& v = view();
          // By the time the answer comes the user may have selected another order, which must stay
          // selected.
          if (v.selected_order_id == id) v.selected_order_id = -1;
        } else {
          a.refused_in_toast("Could not delete production order #" + std::to_string(id));
        }
      });
}

// Asks before an order is cancelled or deleted; neither can be undone.
void ConfirmPopup(DataCache** cache) {
  // Drawn from OrderInfoTab, but acts on the id stored by AskToConfirm and not on the order being
  // shown, so the question and the action always concern the order that was asked about.
  OrdersViewState& s = view();
  constexpr const char* kName = "Confirm Order Change";
  // The popup is opened here and not where the change was chosen, because ImGui derives a popup's
  // ID from the windows and IDs around the call. Opened from inside the status combo, it would not
  // be found by the modal below.
  if (s.open_confirm) {
    ImGui::OpenPopup(kName);
    s.open_confirm = false;
  }
  if (!ui::BeginFittedModal(kName)) return;
  const int32_t id = s.confirm_order;
  ImGui::Text(s.confirm_delete ? "Delete production order #%d?" : "Cancel production order #%d?", id);
  ImGui::TextUnformatted("This cannot be undone.");
  ImGui::Spacing();
  if (ImGui::Button(s.confirm_delete ? "Delete Order" : "Cancel Order", ImVec2(120, 0))) {
    if (s.confirm_delete)
      DeleteOrder(cache, id);
    else
      ChangeStatus(cache, id, 5);
    s.confirm_order = -1;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Keep Order", ImVec2(120, 0))) {
    s.confirm_order = -1;
    ImGui::CloseCurrentPopup();
  }
  // Applies to the item just before it, so the keyboard focus starts on "Keep Order" and not on
  // the button that cannot be undone.
  ImGui::SetItemDefaultFocus();
  ImGui::EndPopup();
}

// Only notes the question; ConfirmPopup opens it. Asked from the status combo it opens in the same
// frame, since ConfirmPopup is called after that; asked from "Delete Order" at the end of the tab
// it opens in the next.
void AskToConfirm(int32_t id, bool remove) {
  OrdersViewState& s = view();
  s.confirm_order = id;
  s.confirm_delete = remove;
  s.open_confirm = true;
}

void OrderInfoTab(DataCache** cache, ProductionOrder** order) {
  const int32_t id = production_order_get_id(order);
  vk::String requestor(production_order_get_requestor(order));
  const int32_t status = production_order_get_status(order);
  const size_t line_count = production_order_get_line_count(order);

  ImGui::Text("Order #%d", id);
  ImGui::Separator();
  vk::CellTextF("Requestor: %s", requestor.has_value() ? requestor.c_str() : "-");
  ImGui::Text("Created:   %s", vk::format_local_time(production_order_get_time_created(order)).c_str());
  ImGui::Text("Completed: %s", vk::format_local_time(production_order_get_time_completed(order)).c_str());
  ImGui::Spacing();
  ImGui::TextUnformatted("Status:");
  ImGui::SameLine();
  vk::OrderStatusBadge(status);
  // A change or removal sent for this order: nothing more is offered until it answers.
  const vk::Pending changing = view().order_changes.pending(id);
  const StatusChanges changes = OfferedChanges(status);
  if (changing) {
    ImGui::SameLine();
    ImGui::TextDisabled("%s", vk::PendingLabel(changing));
  } else if (changes.count > 0) {
    ImGui::SameLine();
    if (ui::BeginComboFitPreview("##change_status", "Change...")) {
      for (size_t i = 0; i < changes.count; i++) {
        const int next = changes.codes[i];
        if (!ImGui::Selectable(StatusLabel(next), false)) continue;
        // A cancellation goes through the question first; the other changes are sent straight
        // away.
        if (next == 5)
          AskToConfirm(id, false);
        else
          ChangeStatus(cache, id, next);
      }
      ImGui::EndCombo();
    }
  }
  ConfirmPopup(cache);
  vk::FailureText(view().order_changes.failure(id));

  ImGui::Spacing();
  ImGui::Separator();
  // Summed in 64 bits, so that many large lines do not overflow. Lines of 10 ordered with 4
  // completed and 5 ordered with 5 completed give 15, 9 and 6 remaining. The remainder is not held
  // at 0: completing more than was ordered makes it negative.
  int64_t ordered = 0, completed = 0;
  for (size_t i = 0; i < line_count; i++) {
    ordered += production_order_get_line_q_ordered(order, i);
    completed += production_order_get_line_q_completed(order, i);
  }
  vk::CellTextF("Total Ordered: %" PRId64 "  |  Total Completed: %" PRId64 "  |  Remaining: %" PRId64,
                ordered, completed, ordered - completed);
  ImGui::Spacing();

  // Only an order in status 0 can be deleted here; the button is not drawn for any other status.
  if (status == 0 && vk::WriteButton("Delete Order", changing)) AskToConfirm(id, true);
}

void OrderLinesTab(ProductionOrder** order) {
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                                ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_SizingStretchProp |
                                ImGuiTableFlags_ScrollY;
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable("OrderLines",
                          {{"#", 30, kFixed},
                           {"Project MPN", vk::CharsWidth(vk::kNameChars),
                            ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch},
                           {"Version", 70, kFixed},
                           {"Ordered", 70, kFixed},
                           {"Completed", 80, kFixed},
                           {"Deficit", 70, kFixed}},
                          flags))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(production_order_get_line_count(order), [&](size_t i) {
    vk::String mpn(production_order_get_line_project_mpn(order, i));
    vk::String version(production_order_get_line_project_version(order, i));
    const int32_t q_ordered = production_order_get_line_q_ordered(order, i);
    const int32_t q_completed = production_order_get_line_q_completed(order, i);
    // Widened before subtracting, as the difference of two 32-bit numbers may not fit in 32. With
    // 10 ordered and 12 completed it is -2, shown in the success colour like 0.
    const int64_t deficit = int64_t{q_ordered} - int64_t{q_completed};
    ImGui::TableNextColumn();
    vk::CellTextF("%zu", i + 1);
    ImGui::TableNextColumn();
    vk::CellText(mpn.has_value() ? mpn.c_str() : "-");
    ImGui::TableNextColumn();
    vk::CellText(version.has_value() ? version.c_str() : "-");
    ImGui::TableNextColumn();
    vk::CellTextF("%d", q_ordered);
    ImGui::TableNextColumn();
    vk::CellTextF("%d", q_completed);
    ImGui::TableNextColumn();
    vk::CellText(deficit > 0 ? QM_STATUS_WARNING : QM_STATUS_SUCCESS, std::to_string(deficit).c_str());
  });
  ImGui::EndTable();
}

void OrderPanel(DataCache** cache, int32_t id) {
  OrdersViewState& s = view();
  bool loading = false;
  vk::Handle<ProductionOrder> order = s.order_fetches.find(
      cache, id, [cache](int32_t i) { return vk::Handle<ProductionOrder>(cache_get_order(cache, i)); }, loading);
  // Has to be asked before the handle is tested: the handle is also empty while the order is being
  // fetched, and the panel would say "not found" for a moment.
  if (loading) {
    vk::LoadingText();
    return;
  }
  if (!order) {
    ImGui::Text("Order %d not found.", id);
    return;
  }
  if (!ImGui::BeginTabBar("Order Info", ImGuiTabBarFlags_FittingPolicyScroll)) return;
  if (ImGui::BeginTabItem("Info")) {
    OrderInfoTab(cache, order.get());
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Order Lines")) {
    OrderLinesTab(order.get());
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

// Falls back in steps: no text at all gives a notice, a JSON object gives its known fields, and
// anything else is shown as it is stored. The last step also covers an object that holds none of
// the known fields, or only empty ones.
void ContactLines(const vk::String& contact) {
  if (!contact.has_value()) {
    ImGui::TextDisabled("No contact information.");
    return;
  }
  int shown = 0;
  if (const auto members = json_object_strings(contact.view())) {
    for (const ContactField& field : kContactFields) {
      const auto it = members->find(field.key);
      if (it == members->end() || it->second.empty()) continue;
      // The limit counts bytes, and utf8_floor moves the cut back to the start of a character. If
      // a two-byte character begins at the 127th byte of a phone text, 126 bytes are shown instead
      // of half a character.
      const std::string value = it->second.substr(0, utf8_floor(it->second, field.limit));
      vk::CellTextF("%s%s", field.label, value.c_str());
      ++shown;
    }
  }
  if (shown == 0) ImGui::TextWrapped("%s", contact.c_str());
}

void SourceOrdersTab(DataCache** cache, const std::string& name) {
  OrdersViewState& s = view();
  const std::vector<OrderRow>& rows =
      s.source_orders.get(cache, name, [&] { return ReadOrders(cache, &name); });
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_BordersOuterV |
                                ImGuiTableFlags_ScrollY;
  const ImGuiStyle& style = ImGui::GetStyle();
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable("SourceOrders",
                          {{"ID", TextWidth("00000") + 2 * style.FramePadding.x, kFixed},
                           {"Status", StatusLabelWidth() + 12 + 2 * style.FramePadding.x, kFixed},
                           {"Date", vk::CharsWidth(16),  // "%Y-%m-%d %H:%M"
                            ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch}},
                          flags))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  // The click is only noted while the rows are drawn and applied once the table has ended, so all
  // rows of a frame are compared with the same selection.
  int32_t clicked = -1;
  vk::ClippedTableRows(rows.size(), [&](size_t i) {
    const OrderRow& row = rows[i];
    ImGui::TableNextColumn();
    ImGuiTreeNodeFlags node =
        ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanFullWidth;
    if (row.id == s.selected_order_id) node |= ImGuiTreeNodeFlags_Selected;
    // The order's id serves as the node's ID and the last argument as its text. As a leaf with
    // NoTreePushOnOpen it pushes nothing, so no TreePop may follow.
    ImGui::TreeNodeEx(reinterpret_cast<void*>(static_cast<intptr_t>(row.id)), node, "%d", row.id);
    if (ImGui::IsItemClicked()) clicked = row.id;
    ImGui::TableNextColumn();
    vk::OrderStatusBadge(row.status);
    ImGui::TableNextColumn();
    vk::CellText(row.created.c_str());
  });
  ImGui::EndTable();
  if (clicked >= 0) {
    s.selected_order_id = clicked;
    s.selected_source_name.clear();
  }
}

void SourcePanel(DataCache** cache) {
  OrdersViewState& s = view();
  // A copy: deleting the source or choosing one of its orders empties the selection.
  const std::string name = s.selected_source_name;
  bool loading = false;
  vk::Handle<OrderSource> source = s.source_fetches.find(
      cache, name,
      [cache](const std::string& n) { return vk::Handle<OrderSource>(cache_get_order_source(cache, n.c_str())); },
      loading);
  if (loading) {
    vk::LoadingText();
    return;
  }
  if (!source) {
    ImGui::Text("Source \"%s\" not found.", name.c_str());
    return;
  }
  vk::String source_name(order_source_get_name(source.get()));
  vk::String contact(order_source_get_contact_info(source.get()));
  if (!ImGui::BeginTabBar("Source Info", ImGuiTabBarFlags_FittingPolicyScroll)) return;
  if (ImGui::BeginTabItem("Info")) {
    vk::CellTextF("Source: %s", source_name.has_value() ? source_name.c_str() : "-");
    ImGui::Separator();
    ContactLines(contact);
    ImGui::Spacing();
    if (vk::WriteButton("Delete Source", s.source_removals.pending(name), ImVec2(0, 0), "Deleting...")) {
      s.source_removals.send(
          name, [cache, name] { return vk::after_edit(cache_delete_order_source(cache, name.c_str())); },
          [name](bool deleted, const vk::Answer& a) {
            if (deleted) {
              qm_log(QM_LOG_WARNING, "Deleted order source: %s", quote_outside(name).c_str());
              OrdersViewState& v = view();
              // Cleared only if the deleted source is still the chosen one; the panel then goes
              // back to its hint.
              if (v.selected_source_name == name) v.selected_source_name.clear();
            } else {
              a.refused_in_toast("Could not delete order source " + quote_outside(name));
            }
          });
    }
    vk::FailureText(s.source_removals.failure(name));
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Orders")) {
    SourceOrdersTab(cache, name);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

void OrderDetailPanel(DataCache** cache) {
  const OrdersViewState& s = view();
  // An id of 0 or more wins over a source name, and with neither set the hint is shown. The
  // clicked rows keep the two from being set together.
  if (s.selected_order_id >= 0)
    OrderPanel(cache, s.selected_order_id);
  else if (s.selected_source_name.empty())
    ImGui::TextWrapped("%s", "Select an order or source from the left panel.");  // within a narrow pane
  else
    SourcePanel(cache);
}

}  // namespace

std::string contact_info_json(const std::string& name, const std::string& email, const std::string& phone,
                              const std::string& account) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"name", &name}, {"email", &email}, {"phone", &phone}, {"account", &account}};
  std::string json;
  for (const auto& [key, value] : fields) {
    if (value->empty()) continue;
    // The first field that is written opens the object, and each later one puts a comma before
    // itself, so skipped fields leave no stray commas. A name "Ann" and a phone "5" give
    // {"name":"Ann","phone":"5"}.
    json += json.empty() ? '{' : ',';
    json += json_quote(key);
    json += ':';
    json += json_quote(*value);
  }
  // With no field written the result stays "" and does not become "{}"; CreateSourcePopup relies
  // on that to pass null.
  if (!json.empty()) json += '}';
  return json;
}

void reset_orders_view() {
  background().drain();  // a fetch under way answers no one
  writes().drain();  // a write under way answers no one
  // Comes last, since the answers of jobs still running reach into this state: emptied first, it
  // could be changed again by one of them.
  view() = OrdersViewState{};
}

void show_orders_view(DataCache** cache, int table_flags, ImVec2 size) {
  if (cache == nullptr) return;
  OrdersViewState& s = view();
  // Opened at the same level at which CreateOrderPopup draws the modal. Opened by the button
  // inside the tab and its child window, the popup would get another ID and never appear.
  if (s.open_create_order_popup) {
    ImGui::OpenPopup("New Order");
    s.open_create_order_popup = false;
  }
  if (s.open_create_source_popup) {
    ImGui::OpenPopup("New Source");
    s.open_create_source_popup = false;
  }
  CreateOrderPopup(cache);
  CreateSourcePopup(cache);

  const ImGuiStyle& style = ImGui::GetStyle();
  // The current time serves as a sample of how wide a date gets in the present font.
  const float date_width = TextWidth(vk::format_local_time(vk::clock().unix_seconds()).c_str());
  const float status_width = StatusLabelWidth();
  const float id_width = TextWidth("00000");
  if (!ImGui::BeginTable("orders_view_split", 2, table_flags, ImVec2(0, 0))) return;
  // Both sums hold the three fixed columns of the orders list: ID, status with its extra 12, and
  // date. The first adds room for 25 characters of the requestor and the frame padding of a fourth
  // column; the second leaves these out and is cut to whole pixels. A change of the columns in
  // OrdersTab has to be followed here.
  SetupSplitColumns(date_width + status_width + 12 + id_width + 8 * style.FramePadding.x +
                        25 * TextWidth("A") + 8 * style.CellPadding.x,
                    static_cast<float>(static_cast<int>(id_width + status_width + 12 + date_width +
                                                        6 * style.FramePadding.x + 8 * style.CellPadding.x)));
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::BeginChild("Order Selector", ImVec2(ImGui::GetContentRegionAvail().x - style.WindowPadding.x,
                                             size.y - style.WindowPadding.y));
  if (ImGui::BeginTabBar("Order Selectors", ImGuiTabBarFlags_FittingPolicyScroll)) {
    if (ImGui::BeginTabItem("Orders")) {
      OrdersTab(cache, date_width, status_width, id_width);
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Sources")) {
      SourcesTab(cache);
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  ImGui::EndChild();
  ImGui::TableNextColumn();
  ImGui::BeginChild("Order Information", ImVec2(ImGui::GetContentRegionAvail().x - style.WindowPadding.x,
                                                size.y - style.WindowPadding.y));
  OrderDetailPanel(cache);
  ImGui::EndChild();
  ImGui::EndTable();
}
