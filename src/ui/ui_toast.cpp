#include "ui_toast.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "app/frame_pacer.hpp"
#include "ui_element.hpp"
#include "utils.hpp"

namespace {

std::vector<Toast> g_toasts;
uint64_t g_next_toast_id = 1;

double NowMs() {
  return ImGui::GetTime() * 1000.0;
}

struct ToastLook {
  const ImVec4* color;
  const char* glyph;
};

ToastLook LookOf(int type) {
  switch (type) {
    case TOAST_SUCCESS:
      return {&QM_STATUS_SUCCESS, ICON_SUCCESS " "};
    case TOAST_WARNING:
      return {&QM_STATUS_WARNING, ICON_WARNING " "};
    case TOAST_ERROR:
      return {&QM_STATUS_DANGER, ICON_WARNING " "};
    default:
      return {&QM_STATUS_INFO, ICON_INFO " "};
  }
}

}  // namespace

void ShowToast(int type, const char* format, ...) {
  // One byte past the limit is kept, so that a character cut at the limit can be seen and dropped whole.
  constexpr size_t kMax = 255;
  char buf[kMax + 2];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return;
  const std::string_view formatted(buf, std::min(static_cast<size_t>(n), kMax + 1));
  const std::string_view text = formatted.substr(0, utf8_floor(formatted, kMax));
  g_toasts.push_back(Toast{g_next_toast_id++, type, std::string(text), NowMs()});
}

float ToastOpacity(double age_ms) {
  if (age_ms < QM_TOAST_FADE_MS) return static_cast<float>(age_ms / QM_TOAST_FADE_MS);
  const double fade_out_at = QM_TOAST_LIFETIME_MS - QM_TOAST_FADE_MS;
  if (age_ms <= fade_out_at) return 1.0f;
  return static_cast<float>(1.0 - (age_ms - fade_out_at) / QM_TOAST_FADE_MS);
}

void RenderToasts() {
  if (g_toasts.empty()) return;
  request_frame_within(0);  // they fade in and out: full frame rate while one shows
  const double now = NowMs();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  float offset_y = 10.0f;
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  for (size_t i = 0; i < g_toasts.size();) {
    const Toast& toast = g_toasts[i];
    const double age = now - toast.created_ms;
    if (age > QM_TOAST_LIFETIME_MS) {
      g_toasts.erase(g_toasts.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const float opacity = ToastOpacity(age);
    ImGui::SetNextWindowBgAlpha(0.9f * opacity);
    ImGui::SetNextWindowPos(
        ImVec2(vp->WorkPos.x + vp->WorkSize.x - 10.0f, vp->WorkPos.y + vp->WorkSize.y - offset_y),
        ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity);
    char name[40];
    std::snprintf(name, sizeof name, "##toast_%llu", static_cast<unsigned long long>(toast.id));
    if (ImGui::Begin(name, nullptr, flags)) {
      // A window that is never brought to the front on focus is created behind the others, under the main
      // window that covers the display: raise it every frame.
      ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
      const ToastLook look = LookOf(toast.type);
      ImGui::TextColored(*look.color, "%s", look.glyph);
      ImGui::SameLine(0.0f, 0.0f);
      ImGui::TextUnformatted(toast.text.c_str());
      offset_y += ImGui::GetWindowHeight() + 10.0f;
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
    i++;
  }
}

const std::vector<Toast>& QueuedToasts() {
  return g_toasts;
}

void ClearToasts() {
  g_toasts.clear();
}
