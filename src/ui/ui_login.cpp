// The login popup of the root view.
#include <imgui.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>

#include "app/core_session.hpp"
#include "platform/log.hpp"
#include "ui/ui_main.hpp"
#include "ui/ui_utils.hpp"

namespace {

void copy_text(char* out, size_t size, const std::string& text) {
  std::snprintf(out, size, "%s", text.c_str());
}

void fill_form(LoginForm& form, const QMSettings& settings) {
  copy_text(form.username, sizeof form.username, settings.get_user_username());
  copy_text(form.password, sizeof form.password, settings.get_user_token());
  form.port = settings.get_server_port();
  std::snprintf(form.port_text, sizeof form.port_text, "%u", form.port);
  copy_text(form.address, sizeof form.address, settings.get_server_name());
  form.https = settings.get_server_https();
  form.filled = true;
}

// The login button: the server as typed goes to the settings (and to the cache when it answers), then the
// credentials to the server. The password is wiped once it has served.
void submit(DataCache** cache, QMSettings& settings, LoginForm& form) {
  const int typed_port = std::atoi(form.port_text);
  if (typed_port != 0) form.port = static_cast<uint32_t>(typed_port);
  switch_server(cache, settings, form.address, form.port, form.https);
  form.port = settings.get_server_port();
  if (cache_login(cache, form.username, form.password)) {
    settings.set_user_username(form.username);
    settings.write();
    explicit_bzero(form.password, sizeof form.password);
  } else {
    qm_log(QM_LOG_WARNING, "Was not able to login to server connection. Check your credentials");
  }
}

}  // namespace

LoginForm& login_form() {
  static LoginForm form;
  return form;
}

void login_popup(DataCache** cache, QMSettings* settings, bool* logged_in) {
  LoginForm& form = login_form();
  if (!form.filled) fill_form(form, *settings);
  if (cache_check_login(cache)) {
    *logged_in = true;
    return;
  }
  *logged_in = false;

  ImGui::OpenPopup("Login");
  ImGui::SetNextWindowSizeConstraints(ImVec2(400, 0), ImVec2(400, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(30, 20));
  if (ImGui::BeginPopupModal("Login", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    ImGui::PushItemWidth(-1);
    ui::SeparatorText("Server");
    ImGui::InputTextWithHint("##server_url", "server address", form.address, sizeof form.address,
                             ImGuiInputTextFlags_CharsNoBlank);
    ImGui::InputTextWithHint("##server_port", "server port", form.port_text, sizeof form.port_text,
                             ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsNoBlank);
    ImGui::Checkbox("Enable HTTPS", &form.https);
    ui::SeparatorText("Credentials");
    ImGui::InputTextWithHint("##UsernameEntry", "username", form.username, sizeof form.username);
    ImGui::InputTextWithHint("##PasswordEntry", "password", form.password, sizeof form.password,
                             ImGuiInputTextFlags_Password);
    ImGui::PopItemWidth();
    ImGui::Spacing();
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - (160 + ImGui::GetStyle().ItemSpacing.x)) / 2);
    if (ImGui::Button("login", ImVec2(80, 0))) {
      submit(cache, *settings, form);
      ImGui::CloseCurrentPopup();
      *logged_in = cache_check_login(cache);
    }
    ImGui::SameLine();
    if (ImGui::Button("cancel", ImVec2(80, 0))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
}
