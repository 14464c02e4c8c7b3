#include "ui_toast.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <optional>

#include "app/frame_pacer.hpp"
#include "ui_element.hpp"
#include "utils.hpp"

namespace {

std::vector<Toast> g_toasts;
uint64_t g_next_toast_id = 1;
std::optional<double> g_drawn_at;  // when the toasts were last drawn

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
  const size_t max = type == TOAST_ERROR ? QM_ERROR_TOAST_MAX_BYTES : QM_TOAST_MAX_BYTES;
  // One byte past the limit is kept, so that a character cut at the limit can be seen and dropped whole.
  std::string buf(max + 2, '\0');
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf.data(), buf.size(), format, args);
  va_end(args);
  if (n < 0) return;
  buf.resize(std::min(static_cast<size_t>(n), max + 1));
  buf.resize(utf8_floor(buf, max));
  g_toasts.push_back(Toast{g_next_toast_id++, type, std::move(buf), NowMs()});
}

double ToastLifetimeMs(const Toast& toast) {
  if (toast.type != TOAST_ERROR) return QM_TOAST_LIFETIME_MS;
  return std::max(QM_ERROR_TOAST_LIFETIME_MS,
                  QM_ERROR_TOAST_MS_PER_BYTE * static_cast<double>(toast.text.size()));
}

float ToastOpacity(double age_ms, double lifetime_ms) {
  if (age_ms < QM_TOAST_FADE_MS) return static_cast<float>(age_ms / QM_TOAST_FADE_MS);
  const double fade_out_at = lifetime_ms - QM_TOAST_FADE_MS;
  if (age_ms <= fade_out_at) return 1.0f;
  return static_cast<float>(1.0 - (age_ms - fade_out_at) / QM_TOAST_FADE_MS);
}

void RenderToasts() {
  const double now = NowMs();
  // A toast held back for want of room keeps its age: its time stands still until it is drawn.
  const double since_last = g_drawn_at ? now - *g_drawn_at : 0.0;
  g_drawn_at = now;
  for (Toast& t : g_toasts)
    if (t.held) t.created_ms += since_last;
  std::erase_if(g_toasts, [&](const Toast& t) { return now - t.created_ms > ToastLifetimeMs(t); });
  if (g_toasts.empty()) return;

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImGuiStyle& style = ImGui::GetStyle();
  constexpr float kMargin = 10.0f;
  // The text wraps where a toast as wide as the window, less its margins, ends.
  const float wrap_at = vp->WorkSize.x - 2.0f * kMargin - style.WindowPadding.x;
  auto height_of = [&](const Toast& t) {
    const float text_width = wrap_at - style.WindowPadding.x - ImGui::CalcTextSize(LookOf(t.type).glyph).x;
    return ImGui::CalcTextSize(t.text.c_str(), nullptr, false, std::max(text_width, 1.0f)).y +
           2.0f * style.WindowPadding.y;
  };
  // The newest first find their room upwards from the corner; the oldest that find none wait.
  size_t first_shown = g_toasts.size();
  for (float used = kMargin; first_shown > 0; first_shown--) {
    const float height = height_of(g_toasts[first_shown - 1]);
    if (first_shown < g_toasts.size() && used + height > vp->WorkSize.y) break;
    used += height + kMargin;
  }
  for (size_t i = 0; i < g_toasts.size(); i++) g_toasts[i].held = i < first_shown;

  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  float offset_y = kMargin;
  double next_change_ms = std::numeric_limits<double>::infinity();
  for (size_t i = first_shown; i < g_toasts.size();) {
    const Toast& toast = g_toasts[i];
    const double age = now - toast.created_ms;
    const double lifetime = ToastLifetimeMs(toast);
    // Frames while it fades; none while it is fully shown, until its fade-out begins.
    const double fade_out_at = lifetime - QM_TOAST_FADE_MS;
    next_change_ms =
        std::min(next_change_ms, age < QM_TOAST_FADE_MS || age >= fade_out_at ? 0.0 : fade_out_at - age);
    const float opacity = ToastOpacity(age, lifetime);
    ImGui::SetNextWindowBgAlpha(0.9f * opacity);
    ImGui::SetNextWindowPos(
        ImVec2(vp->WorkPos.x + vp->WorkSize.x - kMargin, vp->WorkPos.y + vp->WorkSize.y - offset_y),
        ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity);
    char name[40];
    std::snprintf(name, sizeof name, "##toast_%llu", static_cast<unsigned long long>(toast.id));
    bool dismissed = false;
    if (ImGui::Begin(name, nullptr, flags)) {
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      // A window that is never brought to the front on focus is created behind the others, under the main
      // window that covers the display: raise it every frame.
      ImGui::BringWindowToDisplayFront(window);
      const ToastLook look = LookOf(toast.type);
      ImGui::TextColored(*look.color, "%s", look.glyph);
      ImGui::SameLine(0.0f, 0.0f);
      ImGui::PushTextWrapPos(wrap_at);
      ImGui::TextUnformatted(toast.text.c_str());
      ImGui::PopTextWrapPos();
      offset_y += ImGui::GetWindowHeight() + kMargin;
      // An error is clicked away (also while a modal window keeps the pointer from the others).
      const ImRect rect = window->Rect();
      if (toast.type == TOAST_ERROR && ImGui::IsMouseHoveringRect(rect.Min, rect.Max, false)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dismissed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
      }
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
    if (dismissed)
      g_toasts.erase(g_toasts.begin() + static_cast<std::ptrdiff_t>(i));
    else
      i++;
  }
  request_frame_within(next_change_ms / 1000.0);
}

const std::vector<Toast>& QueuedToasts() {
  return g_toasts;
}

void ClearToasts() {
  g_toasts.clear();
  g_drawn_at.reset();
}
