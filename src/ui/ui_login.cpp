// The login popup of the root view. The login itself runs as a background job: the popup shows that it is
// signing in, and the answer (signed in, the server not reachable, or the credentials refused) arrives in a
// later frame.
#include <imgui.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>

#include "app/background.hpp"
#include "app/core_session.hpp"
#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_main.hpp"
#include "ui/ui_utils.hpp"
#include "utils.hpp"

namespace {

void copy_text(char* out, size_t size, const std::string& text) {
  std::snprintf(out, size, "%s", text.c_str());
}

// The user name, once; the password field starts from the settings' token (empty: none is stored).
void fill_credentials(LoginForm& form, const QMSettings& settings) {
  copy_text(form.username, sizeof form.username, settings.get_user_username());
  copy_text(form.password, sizeof form.password, settings.get_user_token());
  form.filled = true;
}

// The login button (or Enter in the password field): what the user typed of the server goes to the
// settings, over what they hold (a port of 0, or none, keeps theirs); a field not typed in changes nothing.
// Writing the file, checking that server and the login are a background job, one that the program's end
// runs (it keeps the server typed, and wipes the password).
void submit(DataCache** cache, QMSettings& settings, LoginForm& form) {
  const std::string address = form.address_typed() ? form.address : settings.get_server_name();
  uint32_t port = settings.get_server_port();
  const int typed_port = std::atoi(form.port_text);
  if (form.port_typed() && typed_port != 0) port = static_cast<uint32_t>(typed_port);
  const bool https = form.https_typed() ? form.https : settings.get_server_https();
  set_server(settings, address, port, https);
  form.used(settings);
  form.signing_in_to =
      quote_outside(settings.get_server_name()) + ":" + std::to_string(settings.get_server_port());
  form.message.clear();
  form.pending = background().run(
      Job::Keeps, [cache, &settings, request = LoginRequest{form.username, form.password}]() mutable {
        return sign_in(cache, settings, app_flags(), request);
      });
}

// Takes the job's answer into the form once it has arrived.
void take_answer(LoginForm& form) {
  if (!is_ready(form.pending)) return;
  const LoginResult result = form.pending.get();
  switch (result.outcome) {
    case LoginOutcome::SignedIn:
      ui::WipeText(form.password, sizeof form.password);
      ui::ForgetInputText();
      break;
    case LoginOutcome::ServerUnreachable:
      form.message = "Server not reachable: " + result.server;
      break;
    case LoginOutcome::Refused:
      form.message = "Wrong user name or password";
      break;
  }
}

}  // namespace

LoginForm& login_form() {
  static LoginForm form;
  return form;
}

void login_popup(DataCache** cache, QMSettings* settings, bool* logged_in) {
  LoginForm& form = login_form();
  if (!form.filled) fill_credentials(form, *settings);
  form.follow(*settings);
  take_answer(form);
  if (cache_check_login(cache)) {
    *logged_in = true;
    return;
  }
  *logged_in = false;

  const bool waiting = form.pending.valid();
  ImGui::OpenPopup("Login");
  ImGui::SetNextWindowSizeConstraints(ImVec2(400, 0), ImVec2(400, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(30, 20));
  ui::PlaceFixedModal("Login");
  if (ImGui::BeginPopupModal("Login", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    // The first empty field of the credentials has the keyboard when the popup opens.
    const bool appearing = ImGui::IsWindowAppearing();
    ImGui::BeginDisabled(waiting);
    ImGui::PushItemWidth(-1);
    ui::SeparatorText("Server");
    ImGui::InputTextWithHint("##server_url", "server address", form.address, sizeof form.address,
                             ImGuiInputTextFlags_CharsNoBlank);
    ImGui::InputTextWithHint("##server_port", "server port", form.port_text, sizeof form.port_text,
                             ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsNoBlank);
    ImGui::Checkbox("Enable HTTPS", &form.https);
    ui::SeparatorText("Credentials");
    if (appearing && form.username[0] == '\0') ImGui::SetKeyboardFocusHere();
    ImGui::InputTextWithHint("##UsernameEntry", "username", form.username, sizeof form.username);
    if (appearing && form.username[0] != '\0') ImGui::SetKeyboardFocusHere();
    const bool enter =
        ImGui::InputTextWithHint("##PasswordEntry", "password", form.password, sizeof form.password,
                                 ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopItemWidth();
    ImGui::EndDisabled();

    ImGui::Spacing();
    if (waiting) {
      ImGui::TextUnformatted(("Signing in to " + form.signing_in_to + "...").c_str());
    } else if (!form.message.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_DANGER);
      ImGui::TextWrapped("%s", form.message.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - (160 + ImGui::GetStyle().ItemSpacing.x)) / 2);
    ImGui::BeginDisabled(waiting);
    if ((ImGui::Button("login", ImVec2(80, 0)) || enter) && !waiting) submit(cache, *settings, form);
    ImGui::SameLine();
    if (ImGui::Button("cancel", ImVec2(80, 0))) ImGui::CloseCurrentPopup();
    ImGui::EndDisabled();
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
}
