// The BOM windows: a new BOM of a given project, and the BOM form with a part finder.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "utils.hpp"

// Gives the IPN of the first search result that matches, or 0 when a text is null or empty or
// nothing matches. With `picked` nonzero a result matches by that IPN; with 0 its MPN must equal
// `mpn` exactly: for "AB1", a result "AB10" is passed over.
int64_t find_part_ipn_exact(DataCache** cache, const char* ptype, const char* mpn, int64_t picked) {
  if (ptype == nullptr || mpn == nullptr || *ptype == '\0' || *mpn == '\0') return 0;
  // The core's search finds every MPN that holds the text; only the part with exactly this MPN is meant.
  auto parts =
      vk::List<Part>::from([&](Part**** out) { return cache_search_ptype_part_mpn(cache, ptype, mpn, out); });
  for (Part** part : parts) {
    const int64_t ipn = part_get_ipn(part);
    if (ipn == 0) continue;
    if (picked != 0 ? ipn == picked : vk::String(part_get_mpn(part)).view() == mpn) return ipn;
  }
  return 0;
}

namespace {

constexpr ImGuiWindowFlags kFormFlags =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// ---- new BOM of a project ---------------------------------------------------------------------------

struct NewBomForm {
  char name[1024] = "";
  char version[256] = "1.0.0";
  int nparts = 0;
  // One entry per line item in each of the three vectors, the same index for the same line; change
  // their length only through resize().
  std::vector<std::string> ptypes;
  std::vector<std::string> mpns;
  std::vector<int> quantities;

  // Keeps the three vectors the same length. Shrinking drops the last lines with what was typed in
  // them: from 3 to 2 and back to 3, the third line returns with empty texts and quantity 0.
  void resize(size_t n) {
    ptypes.resize(n);
    mpns.resize(n);
    quantities.resize(n, 0);
  }
  void clear(const char* why) {
    resize(0);
    name[0] = '\0';
    version[0] = '\0';
    nparts = 0;
    qm_log(QM_LOG_DEBUG, "%s", why);
  }
};
NewBomForm g_new_bom;

// The BOM's save, sent off the frame; the window closes when it is stored, handing the stored BOM's number
// to its caller then, and stays with what was typed when it is refused.
vk::Writes<> g_bom_save;
bool g_bom_saved = false;
int64_t g_bom_stored = 0;

// Starts the save of what g_new_bom holds and returns without its result. The first function
// builds and stores the BOM and gives its number, 0 on failure; the second passes that on through
// g_bom_saved and g_bom_stored, which new_bom_window_with_prj() reads on a later frame.
void store_bom(DataCache** cache, Prj** project) {
  NewBomForm& f = g_new_bom;
  // The form's contents and the project's number are copied here, as the job runs off the frame
  // and must not depend on the form or `project` staying as they are.
  g_bom_save.send(
      [cache, prj_ipn = static_cast<int32_t>(prj_get_ipn(project)), name = std::string(f.name),
       version = std::string(f.version), ptypes = f.ptypes, mpns = f.mpns, quantities = f.quantities] {
        vk::Handle<Bom> bom(new_bom(name.c_str(), prj_ipn));
        bom_new_version(bom.get(), version.c_str());
        // A line whose part is not found is left out.
        for (size_t i = 0; i < ptypes.size(); i++) {
          // An empty part type or MPN gives 0 here too, so a line item left blank does not stop
          // the save.
          const int64_t ipn = find_part_ipn_exact(cache, ptypes[i].c_str(), mpns[i].c_str());
          if (ipn != 0)
            bom_version_add_item(bom.get(), version.c_str(), ptypes[i].c_str(), ipn, quantities[i]);
        }
        const int64_t id = vk::after_edit(cache_add_bom(cache, bom.get()));
        if (id == 0) qm_log(QM_LOG_ERROR, "Could not add BOM to data storage");
        return id;
      },
      [name = std::string(f.name)](int64_t id, const vk::Answer& a) {
        if (id == 0) {
          a.refused("Could not save BOM '" + quote_outside(name) + "'");
          return;
        }
        // Nobody waits once the window has been closed; raising the flag then would clear and
        // close the form the next time it is opened.
        if (!a.waited) return;
        g_bom_saved = true;
        g_bom_stored = id;
      });
}

// ---- the BOM form ------------------------------------------------------------------------------------

const ImVec4 kStatusError(0.9f, 0.25f, 0.2f, 1.0f);
const ImVec4 kStatusNote(0.3f, 0.55f, 0.82f, 1.0f);

// What the BOM form keeps from one frame to the next. `found_ipn` means something only while
// `found` is true: a failed search leaves the old number in it.
struct BomForm {
  char name[256] = "";
  char version[256] = "1.0.0";
  PrjChooser project;
  char project_version[256] = "";
  char ptype[256] = "";
  char mpn[256] = "";
  int quantity = 1;
  bool found = false;
  int64_t found_ipn = 0;
  std::string status;
  ImVec4 status_colour;

  // Formats into 1024 bytes, so a longer message is cut to 1023. The attribute counts the hidden
  // `this` as argument 1, which makes `format` the third and the variable arguments start at the
  // fourth.
  void set_status(const ImVec4& colour, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    status = text;
    status_colour = colour;
  }
};
BomForm g_bom_form;

// Looks up the typed part type and MPN during the frame of the click and leaves the outcome in
// `found`, `found_ipn` and the status line. With either field empty the earlier outcome stays.
void find_part(DataCache** cache) {
  BomForm& f = g_bom_form;
  if (f.ptype[0] == '\0' || f.mpn[0] == '\0') {
    qm_log(QM_LOG_DEBUG, "Find Part button clicked but missing part type or MPN");
    return;
  }
  qm_log(QM_LOG_DEBUG, "Searching for part: MPN='%s', Part Type='%s'", f.mpn, f.ptype);
  vk::Handle<Part> part(cache_get_part_from_mpn(cache, f.ptype, f.mpn));
  f.found = static_cast<bool>(part);
  if (f.found) {
    f.found_ipn = part_get_ipn(part.get());
    qm_log(QM_LOG_DEBUG, "Part found: MPN='%s', IPN=%" PRId64, f.mpn, f.found_ipn);
    f.set_status(QM_STATUS_SUCCESS, "Part found: IPN %" PRId64, f.found_ipn);
  } else {
    qm_log(QM_LOG_DEBUG, "Part not found: MPN='%s', Part Type='%s'", f.mpn, f.ptype);
    f.set_status(QM_STATUS_DANGER, "Part not found: %s (%s)", quote_outside(f.mpn).c_str(),
                 quote_outside(f.ptype).c_str());
  }
}

}  // namespace

// Draws the window for one frame and sends the BOM through store_bom() when Save is pressed.
// Returns 0 except on the call that finds the save stored, which returns the BOM's number once,
// clears the form and sets `*open` to false.
int64_t new_bom_window_with_prj(bool* open, DataCache** cache, Prj** project) {
  if (open == nullptr || !*open) {
    g_bom_save.forget();  // closed by its opener: a refusal is told in a toast
    return 0;
  }
  NewBomForm& f = g_new_bom;
  // Handled before the window is begun, so returning here leaves no End() owed.
  if (g_bom_saved) {
    g_bom_saved = false;
    f.clear("Cleared out BOM, finished writing");
    *open = false;
    return std::exchange(g_bom_stored, 0);
  }
  const vk::Pending sending = g_bom_save.pending();
  // No closing while the save is under way: it lands whatever the window does.
  if (ui::BeginFittedWindow("New BOM Window", sending ? nullptr : open, kFormFlags)) {
    ImGui::BeginDisabled(sending);  // the BOM stays as it was sent until it answers
    ImGui::TextUnformatted("Enter BOM details below");
    ImGui::Separator();
    RequiredLabel("BOM Name", f.name[0] == '\0', "BOM name is required");
    ImGui::SameLine();
    ImGui::InputText("##newbom_name", f.name, sizeof f.name);
    RequiredLabel("Version", f.version[0] == '\0', "Version is required");
    ImGui::SameLine();
    ImGui::InputText("##newbom_version", f.version, sizeof f.version, ImGuiInputTextFlags_CharsNoBlank);
    ImGui::TextUnformatted("Number of Line Items");
    ImGui::SameLine();
    ImGui::InputInt("##newbom_lineitems", &f.nparts, 1, 100);
    // Clamped before the cast: -1 as a size_t would be the largest value there is, and resize()
    // would ask for that many lines.
    if (f.nparts < 0) f.nparts = 0;
    f.resize(static_cast<size_t>(f.nparts));
    for (size_t i = 0; i < f.ptypes.size(); i++) {
      // The rows use the same labels; the index on the ID stack keeps their inputs apart.
      ImGui::PushID(static_cast<int>(i));
      ImGui::Text("#%zu", i + 1);
      ImGui::TextUnformatted("Part Type");
      ImGui::SameLine();
      ImGui::InputText("##line_ptype", &f.ptypes[i], ImGuiInputTextFlags_CharsNoBlank);
      ImGui::TextUnformatted("Manufacturer Part Number");
      ImGui::SameLine();
      ImGui::InputText("##line_mpn", &f.mpns[i], ImGuiInputTextFlags_CharsNoBlank);
      ImGui::TextUnformatted("Quantity");
      ImGui::SameLine();
      ImGui::InputInt("##line_q", &f.quantities[i], 1, 100);
      ImGui::PopID();
    }
    ImGui::EndDisabled();
    ImGui::BeginDisabled(f.name[0] == '\0' || f.version[0] == '\0');
    const bool save = vk::WriteButton("Save", sending);
    ImGui::EndDisabled();
    ImGui::SetItemDefaultFocus();
    ImGui::SameLine();
    // Cancel drops what was typed, while closing by the title bar keeps it in g_new_bom for the
    // next opening.
    if (vk::CancelButton(sending)) {
      f.clear("Cleared out BOM, exiting window");
      *open = false;
    } else if (save) {
      store_bom(cache, project);
    }
    vk::FailureText(g_bom_save.failure());
  }
  ImGui::End();
  if (!*open) g_bom_save.forget();  // closed: a save under way is no longer waited for
  return 0;
}

// Returns both windows to their initial state; a stored number not yet handed over is lost with
// it.
void forget_bom_forms() {
  writes().drain();  // a save under way answers no one
  g_bom_save = vk::Writes<>{};
  g_bom_saved = false;
  g_bom_stored = 0;
  g_new_bom = NewBomForm{};
  g_bom_form = BomForm{};
}

void new_bom_window(bool* open, DataCache** cache) {
  if (open == nullptr || !*open) return;
  BomForm& f = g_bom_form;
  ImGui::SetNextWindowSize(ImVec2(600, 500), ImGuiCond_FirstUseEver);
  if (ui::BeginFittedWindow("New BOM Window", open, ImGuiWindowFlags_NoCollapse)) {
    ui::SeparatorText("BOM Information");
    ImGui::InputText("BOM Name", f.name, sizeof f.name);
    ImGui::InputText("BOM Version", f.version, sizeof f.version);

    ui::SeparatorText("Project Selection");
    // When the dropdown returns true, the chosen project's latest version replaces whatever the
    // version field held; the user can still change it afterwards.
    if (prj_search_dropdown(cache, f.project)) {
      char* latest = nullptr;
      prj_get_latest_version_name(f.project.chosen(), &latest);
      const vk::CString version(latest);
      std::snprintf(f.project_version, sizeof f.project_version, "%s", version.c_str());
    }
    if (f.project.chosen() != nullptr)
      ImGui::InputText("Project Version", f.project_version, sizeof f.project_version);

    ui::SeparatorText("BOM Items");
    ImGui::TextUnformatted("Add BOM Item:");
    ImGui::InputText("Part Type", f.ptype, sizeof f.ptype);
    ImGui::InputText("MPN", f.mpn, sizeof f.mpn);
    ImGui::InputInt("Quantity", &f.quantity, 1, 100);
    ImGui::SameLine();
    if (ImGui::Button("Find Part")) find_part(cache);
    if (f.found) ImGui::TextColored(QM_STATUS_SUCCESS, "Part IPN: %" PRId64, f.found_ipn);

    if (ImGui::Button("Create & Import BOM")) {
      qm_log(QM_LOG_DEBUG, "Create & Import BOM button clicked");
      if (f.name[0] != '\0') {
        qm_log(QM_LOG_DEBUG, "BOM creation failed: No project selected");
        f.set_status(kStatusError, "Please select a project");
      } else {
        qm_log(QM_LOG_DEBUG, "BOM creation failed: BOM name is empty");
        f.set_status(kStatusError, "Please enter a BOM name");
      }
    }
    ImGui::SameLine();
    // Needs a successful search first, since the click reads `found_ipn`.
    ImGui::BeginDisabled(!f.found);
    if (ImGui::Button("Add Item to BOM")) {
      qm_log(QM_LOG_DEBUG, "Add Item to BOM clicked - MPN='%s', IPN=%" PRId64 ", quantity=%d", f.mpn,
             f.found_ipn, f.quantity);
      f.set_status(kStatusNote, "Item adding feature - would add %s (IPN: %" PRId64 ") qty: %d",
                   quote_outside(f.mpn).c_str(), f.found_ipn, f.quantity);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Close")) *open = false;
    if (!f.status.empty()) ImGui::TextColored(f.status_colour, "%s", f.status.c_str());
  }
  ImGui::End();
}
