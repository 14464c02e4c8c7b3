// The users view: an administrator lists the server's users, creates users and changes a user's names,
// e-mail address, role and password. Whether the user signed in is an administrator, and the list, are
// read from the server off the frame (the view says "Loading..." until they come); every change is sent
// off the frame too, and the list is read again after each successful one.
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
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
#include "utils.hpp"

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

// What the server says for the user signed in: whether they may manage users, and then the users.
struct UsersRead {
  bool admin = false;
  std::vector<UserRow> users;
};

// Whom the view is for: the login state and the user name.
using Who = std::pair<bool, std::string>;

struct UsersState {
  std::optional<Who> shown_for;  // whom what follows belongs to
  // Read off the frame for whom the view is for, and again after each change the front end made (the
  // edit generation): the list before stays in view meanwhile.
  vk::OffFrameMemo<UsersRead, Who> read{0};
  // The user whose row's button was pressed, by name: a list read again that adds or removes users before
  // it never moves it to another.
  vk::Choice<> selected;
  const char* open_request = nullptr;  // a row's modal to open after the table
  int edit_role = 0;
  int create_role = 1;
  char create_username[256] = "", create_email[256] = "", create_first[256] = "", create_last[256] = "";
  char create_password[256] = "";
  char edit_first[256] = "", edit_last[256] = "", edit_email[256] = "";
  char pw_old[256] = "", pw_new[256] = "", pw_confirm[256] = "";
  // The open modal's change, sent off the frame (one modal is open at a time); a change made closes the
  // modal in its next frame, a refused one is told in the modal (the Writes' failure), which stays.
  vk::Writes<> change;
  bool close = false;
};
UsersState st;

// A password copied for a write: wiped when the write is done with it (run or dropped). Held in one place:
// a moved string may leave its bytes behind.
struct Secret {
  explicit Secret(const char* value) : text(value) {}
  ~Secret() { explicit_bzero(text.data(), text.capacity()); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  std::string text;
};

// What a change's answer does to its modal (the list is read again after a change that was made: it moved
// the edit generation): closes it when it waits for it, or tells why the change was refused.
void answer_modal(bool done, const vk::Answer& a, std::string what) {
  if (!done)
    a.refused(std::move(what));
  else if (a.waited)
    st.close = true;
}

// At the top of a modal: closes it when its change was made. The modal is drawn as it was in this last
// frame; what it held is cleared after it (true then).
bool follow_answer() {
  const bool closing = std::exchange(st.close, false);
  if (closing) ImGui::CloseCurrentPopup();
  return closing;
}

// A modal's Cancel (never while its change is under way).
void cancel_modal() {
  st.change.forget();
  st.close = false;
  ImGui::CloseCurrentPopup();
}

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

// On the background thread: whether `me` may manage users (any user may read their own record; only the
// role tells an administrator), and for an administrator the users.
UsersRead read_users(DataCache** cache, const std::string& me) {
  UsersRead read;
  vk::Handle<User> user(cache_get_user(cache, me.c_str()));
  read.admin = user && user_get_role(user.get()) == kAdminRole;
  if (!read.admin) return read;
  auto list = vk::List<User>::from([&](User**** out) { return cache_get_all_users(cache, out); });
  for (User** u : list) {
    if (u == nullptr) continue;
    read.users.push_back({vk::String(user_get_username(u)).c_str(), vk::String(user_get_first_name(u)).c_str(),
                          vk::String(user_get_last_name(u)).c_str(), vk::String(user_get_email(u)).c_str(),
                          user_get_role(u)});
  }
  return read;
}

// What the server said for whom the view is for: null while it is being read (and when nobody is signed
// in). Another login or user starts the view afresh.
const UsersRead* users_read(DataCache** cache, QMSettings* settings) {
  const bool logged_in = cache_check_login(cache);
  Who who(logged_in, settings != nullptr ? settings->get_user_username() : "");
  if (st.shown_for != who) {
    st.shown_for = who;
    st.selected.clear();
    st.change.forget();  // a change under way was someone else's
    st.close = false;
    wipe_passwords();
    clear_create_form();
  }
  if (!logged_in) return nullptr;
  return st.read.get(cache, who, [cache](const Who& asked) { return read_users(cache, asked.second); });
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
  follow_answer();
  const vk::Pending sending = st.change.pending();
  ImGui::BeginDisabled(sending);  // the user stays as sent until the change answers
  ImGui::InputText("First Name", st.edit_first, sizeof st.edit_first);
  ImGui::InputText("Last Name", st.edit_last, sizeof st.edit_last);
  RequiredInput("Email", st.edit_email, sizeof st.edit_email, "Email is required");
  ImGui::EndDisabled();
  ImGui::BeginDisabled(st.edit_email[0] == '\0');
  if (vk::WriteButton("Save", sending)) {
    vk::Handle<User> user(
        new_user_ffi(row.username.c_str(), st.edit_email, st.edit_first, st.edit_last, row.role));
    st.change.send(
        [cache, name = row.username, user = std::move(user)] {
          return vk::after_edit(cache_edit_user(cache, name.c_str(), user.get()));
        },
        [name = row.username](bool done, const vk::Answer& a) {
          answer_modal(done, a, "Could not save user " + quote_outside(name));
        });
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (vk::CancelButton(sending)) cancel_modal();
  vk::FailureText(st.change.failure());
  ImGui::EndPopup();
}

void change_role_modal(DataCache** cache, const UserRow& row) {
  if (!ui::BeginFittedModal("Change Role")) return;
  follow_answer();
  const vk::Pending sending = st.change.pending();
  ImGui::BeginDisabled(sending);
  RoleCombo("Role", &st.edit_role);
  ImGui::EndDisabled();
  if (vk::WriteButton("Save", sending)) {
    st.change.send(
        [cache, name = row.username, role = st.edit_role] {
          return vk::after_edit(cache_update_user_role(cache, name.c_str(), role));
        },
        [name = row.username](bool done, const vk::Answer& a) {
          answer_modal(done, a, "Could not change the role of user " + quote_outside(name));
        });
  }
  ImGui::SameLine();
  if (vk::CancelButton(sending)) cancel_modal();
  vk::FailureText(st.change.failure());
  ImGui::EndPopup();
}

void change_password_modal(DataCache** cache, const UserRow& row) {
  if (!ui::BeginFittedModal("Change Password")) return;
  const bool closing = follow_answer();
  const vk::Pending sending = st.change.pending();
  ImGui::BeginDisabled(sending);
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
  ImGui::EndDisabled();

  const bool ready = st.pw_old[0] != '\0' && !fresh.empty() && fresh == confirm;
  ImGui::BeginDisabled(!ready);
  if (vk::WriteButton("Save", sending)) {
    if (fresh == confirm) {
      st.change.send(
          [cache, name = row.username, old_pw = std::make_shared<Secret>(st.pw_old),
           new_pw = std::make_shared<Secret>(st.pw_new)] {
            const bool changed =
                cache_change_user_password(cache, name.c_str(), old_pw->text.c_str(), new_pw->text.c_str());
            if (changed) vk::note_edit();
            return changed;
          },
          [name = row.username](bool done, const vk::Answer& a) {
            answer_modal(done, a, "Could not change the password of user " + quote_outside(name));
          });
    }
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (vk::CancelButton(sending)) {
    wipe_passwords();
    cancel_modal();
  }
  vk::FailureText(st.change.failure());
  ImGui::EndPopup();
  if (closing) wipe_passwords();
}

void create_user_modal(DataCache** cache) {
  if (!ui::BeginFittedModal("Create User")) return;
  const bool closing = follow_answer();
  const vk::Pending sending = st.change.pending();
  ImGui::BeginDisabled(sending);
  RequiredInput("Username", st.create_username, sizeof st.create_username, "Username is required");
  RequiredInput("Email", st.create_email, sizeof st.create_email, "Email is required");
  ImGui::InputText("First Name", st.create_first, sizeof st.create_first);
  ImGui::InputText("Last Name", st.create_last, sizeof st.create_last);
  RequiredInput("Password", st.create_password, sizeof st.create_password, "Password is required",
                ImGuiInputTextFlags_Password);
  RoleCombo("Role", &st.create_role);
  ImGui::EndDisabled();

  const bool ready =
      st.create_username[0] != '\0' && st.create_email[0] != '\0' && st.create_password[0] != '\0';
  ImGui::BeginDisabled(!ready);
  if (vk::WriteButton("Create", sending)) {
    st.change.send(
        [cache, name = std::string(st.create_username), email = std::string(st.create_email),
         first = std::string(st.create_first), last = std::string(st.create_last),
         password = std::make_shared<Secret>(st.create_password), role = st.create_role] {
          return vk::after_edit(cache_create_user(cache, name.c_str(), email.c_str(), first.c_str(),
                                                  last.c_str(), password->text.c_str(), role));
        },
        [name = std::string(st.create_username)](bool done, const vk::Answer& a) {
          answer_modal(done, a, "Could not create user " + quote_outside(name));
        });
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (vk::CancelButton(sending)) {
    clear_create_form();
    cancel_modal();
  }
  vk::FailureText(st.change.failure());
  ImGui::EndPopup();
  // Emptied once it is gone, never in a frame that shows it.
  if (closing) clear_create_form();
}

void copy_text(char* buffer, size_t size, const std::string& text) {
  std::snprintf(buffer, size, "%s", text.c_str());
}

void user_table(const std::vector<UserRow>& users) {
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
  vk::ClippedTableRows(users.size(), [&](size_t i) {
    const UserRow& row = users[i];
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
      st.selected.choose(row.username);
      copy_text(st.edit_first, sizeof st.edit_first, row.first);
      copy_text(st.edit_last, sizeof st.edit_last, row.last);
      copy_text(st.edit_email, sizeof st.edit_email, row.email);
      st.open_request = "Edit User";
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Role##action")) {
      st.selected.choose(row.username);
      st.edit_role = row.role;
      st.open_request = "Change Role";
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Password")) {
      st.selected.choose(row.username);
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
  const UsersRead* read = cache != nullptr ? users_read(cache, settings) : nullptr;
  if (read == nullptr && cache != nullptr && st.shown_for->first) {
    vk::LoadingText();
    ImGui::EndChild();
    return;
  }
  if (read == nullptr || !read->admin) {
    ImGui::TextUnformatted("Insufficient Permissions");
    ImGui::TextWrapped("You must be an admin to manage users.");
    ImGui::EndChild();
    return;
  }
  const std::vector<UserRow>& users = read->users;
  const auto row_of = [&](const std::string& name) {
    return std::find_if(users.begin(), users.end(), [&](const UserRow& r) { return r.username == name; });
  };
  st.selected.keep_if([&](const std::string& name) { return row_of(name) != users.end(); });

  if (ImGui::Button("Create User")) ImGui::OpenPopup("Create User");
  ImGui::Spacing();
  ui::SeparatorText("Users");
  if (st.selected.left()) vk::LeftText("User", *st.selected.left(), "choose again");
  user_table(users);

  // The row modals, each in the scope of the user whose button opened it; once that user is no longer in
  // the list, the modal open for them closes.
  if (const std::string* name = st.selected.get()) {
    const UserRow row = *row_of(*name);
    ImGui::PushID(name->c_str());
    if (st.open_request != nullptr) ImGui::OpenPopup(st.open_request);
    edit_user_modal(cache, row);
    change_role_modal(cache, row);
    change_password_modal(cache, row);
    ImGui::PopID();
  } else if (st.selected.left()) {
    ImGui::PushID(st.selected.left()->c_str());
    for (const char* modal : {"Edit User", "Change Role", "Change Password"})
      if (ImGui::BeginPopupModal(modal)) {
        cancel_modal();
        ImGui::EndPopup();
      }
    ImGui::PopID();
  }
  st.open_request = nullptr;
  create_user_modal(cache);
  ImGui::EndChild();
}

void reset_users_view() {
  background().drain();  // a read under way answers no one
  writes().drain();
  st = UsersState{};
}
