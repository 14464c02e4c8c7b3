// The users view: an administrator lists the server's users, creates users and changes a user's names,
// e-mail address, role and password. Every change goes straight to the server; the list is read again
// after each successful one.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/settings.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"

namespace {

constexpr const char* kRoleNames[3] = {"Guest", "Default", "Admin"};
constexpr int32_t kAdminRole = 2;

const char* role_name(int32_t role) {
  return role >= 0 && role < 3 ? kRoleNames[role] : "Unknown";
}

struct UserRow {
  std::string username, first, last, email;
  int32_t role = -1;
};

struct UsersState {
  // Whom the administrator check was made for: the login state and the user name.
  std::optional<std::pair<bool, std::string>> checked_for;
  int admin_state = 0;  // 0 not yet checked, 1 administrator, 2 not an administrator
  bool list_loaded = false;
  std::vector<UserRow> users;
  int selected = -1;
  const char* open_request = nullptr;  // a row's modal to open after the table
  int edit_role = 0;
  int create_role = 1;
  char create_username[256] = "", create_email[256] = "", create_first[256] = "", create_last[256] = "";
  char create_password[256] = "";
  char edit_first[256] = "", edit_last[256] = "", edit_email[256] = "";
  char pw_old[256] = "", pw_new[256] = "", pw_confirm[256] = "";
};
UsersState st;

// The password fields and the GUI's own copy of the field edited last.
void wipe_passwords() {
  ui::WipeText(st.pw_old, sizeof st.pw_old);
  ui::WipeText(st.pw_new, sizeof st.pw_new);
  ui::WipeText(st.pw_confirm, sizeof st.pw_confirm);
  ui::ForgetInputText();
}

void clear_create_form() {
  st.create_username[0] = st.create_email[0] = st.create_first[0] = st.create_last[0] = '\0';
  ui::WipeText(st.create_password, sizeof st.create_password);
  ui::ForgetInputText();
  st.create_role = 1;
}

void load_users(DataCache** cache) {
  st.users.clear();
  auto list = vk::List<User>::from([&](User**** out) { return cache_get_all_users(cache, out); });
  for (User** u : list) {
    if (u == nullptr) continue;
    st.users.push_back({vk::String(user_get_username(u)).c_str(), vk::String(user_get_first_name(u)).c_str(),
                        vk::String(user_get_last_name(u)).c_str(), vk::String(user_get_email(u)).c_str(),
                        user_get_role(u)});
  }
  st.list_loaded = true;
}

// Whether the logged-in user may manage users: checked again whenever the login or the user changes.
bool check_admin(DataCache** cache, QMSettings* settings) {
  const bool logged_in = cache_check_login(cache);
  std::pair<bool, std::string> who(logged_in, settings != nullptr ? settings->get_user_username() : "");
  if (st.checked_for != who) {
    st.checked_for = std::move(who);
    st.admin_state = 0;
    st.list_loaded = false;
    st.users.clear();
    st.selected = -1;
    wipe_passwords();
    clear_create_form();
  }
  if (st.admin_state == 0 && logged_in) {
    // Any user may read their own record; only the role tells an administrator.
    vk::Handle<User> me(cache_get_user(cache, st.checked_for->second.c_str()));
    st.admin_state = me && user_get_role(me.get()) == kAdminRole ? 1 : 2;
  }
  return st.admin_state == 1;
}

// The line above a required field: its message (null: none) in the danger colour. The line is kept while
// there is no message, so that the fields stay where they are as the user types.
void MessageLine(const char* message) {
  if (message != nullptr)
    ImGui::TextColored(QM_STATUS_DANGER, "%s", message);
  else
    ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
}

// A text field whose `message` (null: none) stands above it and is its tooltip.
void InputWithMessage(const char* label, char* buffer, size_t size, const char* message,
                      ImGuiInputTextFlags flags = 0) {
  MessageLine(message);
  ImGui::InputText(label, buffer, size, flags);
  if (message != nullptr) ErrorTooltip(message);
}

// A required text field: while it is empty its message stands above it and is its tooltip.
void RequiredInput(const char* label, char* buffer, size_t size, const char* message,
                   ImGuiInputTextFlags flags = 0) {
  InputWithMessage(label, buffer, size, buffer[0] == '\0' ? message : nullptr, flags);
}

void ErrorModal(const char* name, const char* title, const char* text) {
  // Wide enough for its text to wrap into a few lines.
  if (ui::BeginFittedModal(name, ImGuiWindowFlags_AlwaysAutoResize, 400.0f)) {
    ImGui::TextUnformatted(title);
    ImGui::TextWrapped("%s", text);
    if (ImGui::Button("OK")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

bool RoleCombo(const char* label, int* role) {
  bool changed = false;
  if (ImGui::BeginCombo(label, role_name(*role))) {
    for (int i = 0; i < 3; i++) {
      if (ImGui::Selectable(kRoleNames[i], *role == i)) {
        *role = i;
        changed = true;
      }
      if (*role == i) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  return changed;
}

void edit_user_modal(DataCache** cache, const UserRow& row) {
  if (!ui::BeginFittedModal("Edit User")) return;
  ImGui::InputText("First Name", st.edit_first, sizeof st.edit_first);
  ImGui::InputText("Last Name", st.edit_last, sizeof st.edit_last);
  RequiredInput("Email", st.edit_email, sizeof st.edit_email, "Email is required");
  ImGui::BeginDisabled(st.edit_email[0] == '\0');
  if (ImGui::Button("Save")) {
    vk::Handle<User> user(
        new_user_ffi(row.username.c_str(), st.edit_email, st.edit_first, st.edit_last, row.role));
    if (vk::after_edit(cache_edit_user(cache, row.username.c_str(), user.get()))) {
      st.list_loaded = false;
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::OpenPopup("Edit Error");
    }
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
  ErrorModal("Edit Error", "Failed to save user changes.",
             "The server rejected the edit. Check that the server is reachable.");
  ImGui::EndPopup();
}

void change_role_modal(DataCache** cache, const UserRow& row) {
  if (!ui::BeginFittedModal("Change Role")) return;
  RoleCombo("Role", &st.edit_role);
  if (ImGui::Button("Save")) {
    if (vk::after_edit(cache_update_user_role(cache, row.username.c_str(), st.edit_role))) {
      st.list_loaded = false;
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::OpenPopup("Role Error");
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
  ErrorModal("Role Error", "Failed to change user role.",
             "The server rejected the role change. Check that the server is reachable.");
  ImGui::EndPopup();
}

void change_password_modal(DataCache** cache, const UserRow& row) {
  if (!ui::BeginFittedModal("Change Password")) return;
  RequiredInput("Old Password", st.pw_old, sizeof st.pw_old, "Old password is required",
                ImGuiInputTextFlags_Password);
  RequiredInput("New Password", st.pw_new, sizeof st.pw_new, "New password is required",
                ImGuiInputTextFlags_Password);
  const std::string_view fresh(st.pw_new), confirm(st.pw_confirm);
  const char* confirm_message = nullptr;
  if (confirm.empty())
    confirm_message = "Confirm password is required";
  else if (!fresh.empty() && fresh != confirm)
    confirm_message = "Passwords do not match";
  InputWithMessage("Confirm Password", st.pw_confirm, sizeof st.pw_confirm, confirm_message,
                   ImGuiInputTextFlags_Password);

  const bool ready = st.pw_old[0] != '\0' && !fresh.empty() && fresh == confirm;
  ImGui::BeginDisabled(!ready);
  if (ImGui::Button("Save")) {
    if (fresh != confirm) {
      ImGui::OpenPopup("Password Error");
    } else if (cache_change_user_password(cache, row.username.c_str(), st.pw_old, st.pw_new)) {
      vk::note_edit();
      st.list_loaded = false;
      wipe_passwords();
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::OpenPopup("Password Error");
    }
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) {
    wipe_passwords();
    ImGui::CloseCurrentPopup();
  }
  ErrorModal(
      "Password Error", "Failed to change password.",
      "Either the passwords do not match, the old password is incorrect, or the server is unreachable.");
  ImGui::EndPopup();
}

void create_user_modal(DataCache** cache) {
  if (!ui::BeginFittedModal("Create User")) return;
  RequiredInput("Username", st.create_username, sizeof st.create_username, "Username is required");
  RequiredInput("Email", st.create_email, sizeof st.create_email, "Email is required");
  ImGui::InputText("First Name", st.create_first, sizeof st.create_first);
  ImGui::InputText("Last Name", st.create_last, sizeof st.create_last);
  RequiredInput("Password", st.create_password, sizeof st.create_password, "Password is required",
                ImGuiInputTextFlags_Password);
  RoleCombo("Role", &st.create_role);

  const bool ready =
      st.create_username[0] != '\0' && st.create_email[0] != '\0' && st.create_password[0] != '\0';
  ImGui::BeginDisabled(!ready);
  if (ImGui::Button("Create")) {
    if (vk::after_edit(cache_create_user(cache, st.create_username, st.create_email, st.create_first,
                                         st.create_last, st.create_password, st.create_role))) {
      st.list_loaded = false;
      clear_create_form();
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::OpenPopup("Create Error");
    }
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) {
    clear_create_form();
    ImGui::CloseCurrentPopup();
  }
  ErrorModal(
      "Create Error", "Failed to create user.",
      "The server rejected the request. Check that the username is unique and the server is reachable.");
  ImGui::EndPopup();
}

void copy_text(char* buffer, size_t size, const std::string& text) {
  std::snprintf(buffer, size, "%s", text.c_str());
}

void user_table() {
  const ImGuiTableFlags flags =
      ImGuiTableFlags_Resizable | ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_RowBg |
      ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
      ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float fp = style.FramePadding.x;
  const float actions = ImGui::CalcTextSize("Edit").x + ImGui::CalcTextSize("Role").x +
                        ImGui::CalcTextSize("Password").x + 6.0f * fp + 2.0f * style.ItemSpacing.x;
  const float text = vk::CharsWidth(vk::kTextChars);
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable("##user_table",
                          {{"Username", vk::CharsWidth(vk::kNameChars)},
                           {"First Name", text},
                           {"Last Name", text},
                           {"Email", vk::CharsWidth(vk::kNameChars)},
                           {"Role", ImGui::CalcTextSize("Default").x + 2.0f * fp, kFixed},
                           {"Actions", actions, kFixed}},
                          flags))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(st.users.size(), [&](size_t i) {
    const UserRow& row = st.users[i];
    ImGui::TableNextColumn();
    vk::CellText(row.username.c_str());
    ImGui::TableNextColumn();
    vk::CellText(row.first.c_str());
    ImGui::TableNextColumn();
    vk::CellText(row.last.c_str());
    ImGui::TableNextColumn();
    vk::CellText(row.email.c_str());
    ImGui::TableNextColumn();
    vk::CellText(role_name(row.role));
    ImGui::TableNextColumn();
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::SmallButton("Edit")) {
      st.selected = static_cast<int>(i);
      copy_text(st.edit_first, sizeof st.edit_first, row.first);
      copy_text(st.edit_last, sizeof st.edit_last, row.last);
      copy_text(st.edit_email, sizeof st.edit_email, row.email);
      st.open_request = "Edit User";
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Role##action")) {
      st.selected = static_cast<int>(i);
      st.edit_role = row.role;
      st.open_request = "Change Role";
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Password")) {
      st.selected = static_cast<int>(i);
      wipe_passwords();
      st.open_request = "Change Password";
    }
    // No "Delete": the core offers no way to remove a user.
    ImGui::PopID();
  });
  ImGui::EndTable();
}

}  // namespace

void show_users_view(DataCache** cache, QMSettings* settings, ImVec2 size) {
  ImGui::BeginChild("Users", size, true,
                    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                        ImGuiWindowFlags_NoCollapse);
  if (cache == nullptr || !check_admin(cache, settings)) {
    ImGui::TextUnformatted("Insufficient Permissions");
    ImGui::TextWrapped("You must be an admin to manage users.");
    ImGui::EndChild();
    return;
  }
  if (!st.list_loaded) load_users(cache);

  if (ImGui::Button("Create User")) ImGui::OpenPopup("Create User");
  ImGui::Spacing();
  ui::SeparatorText("Users");
  user_table();

  // The row modals, each in the scope of the row whose button opened it.
  if (st.selected >= 0 && static_cast<size_t>(st.selected) < st.users.size()) {
    const UserRow row = st.users[static_cast<size_t>(st.selected)];
    ImGui::PushID(st.selected);
    if (st.open_request != nullptr) ImGui::OpenPopup(st.open_request);
    edit_user_modal(cache, row);
    change_role_modal(cache, row);
    change_password_modal(cache, row);
    ImGui::PopID();
  }
  st.open_request = nullptr;
  create_user_modal(cache);
  ImGui::EndChild();
}
