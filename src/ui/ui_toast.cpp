#include "ui_toast.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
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

void RenderToasts(float below_y) {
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
  const float right = std::floor(vp->WorkPos.x + vp->WorkSize.x - kMargin);
  const float bottom = std::floor(vp->WorkPos.y + vp->WorkSize.y - kMargin);
  // The stack stays in the lower half of the window; the newest alone may go higher, up to the menu bar.
  const float half_way = vp->WorkPos.y + 0.5f * vp->WorkSize.y;
  const float highest = std::max(vp->WorkPos.y, below_y) + kMargin;
  // The text wraps where a toast as wide as the window, less its margins, ends.
  const float wrap_at = vp->WorkSize.x - 2.0f * kMargin - style.WindowPadding.x;
  // A toast's window is as large as its glyph and its wrapped text, with the window's padding around them.
  auto size_of = [&](const Toast& t) {
    const float glyph = ImGui::CalcTextSize(LookOf(t.type).glyph).x;
    const ImVec2 text = ImGui::CalcTextSize(t.text.c_str(), nullptr, false,
                                            std::max(wrap_at - style.WindowPadding.x - glyph, 1.0f));
    const ImVec2 size(glyph + text.x + 2.0f * style.WindowPadding.x,
                      std::max(text.y, ImGui::GetTextLineHeight()) + 2.0f * style.WindowPadding.y);
    // In whole pixels, as the window takes it, rounded up so that no line is cut.
    return ImMax(ImVec2(std::ceil(size.x), std::ceil(size.y)), style.WindowMinSize);
  };
  // The newest first find room upwards from the corner, in the lower half of the window (the newest always,
  // cut at the menu bar should it alone be taller); the oldest that find none wait.
  size_t first_shown = g_toasts.size();
  for (float top = bottom + kMargin; first_shown > 0; first_shown--) {
    top -= size_of(g_toasts[first_shown - 1]).y + kMargin;
    if (first_shown < g_toasts.size() && top < half_way) break;
  }
  // Placed oldest lowest. A toast put where it was not in the last frame (come, or moved up or down) stands
  // still from now on.
  float y = bottom;
  for (size_t i = 0; i < g_toasts.size(); i++) {
    Toast& t = g_toasts[i];
    t.held = i < first_shown;
    float place[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!t.held) {
      ImVec2 size = size_of(t);
      size.y = std::min(size.y, std::max(y - highest, style.WindowMinSize.y));
      place[0] = right - size.x;
      place[1] = y - size.y;
      place[2] = right;
      place[3] = y;
      y -= size.y + kMargin;
    }
    if (!std::equal(place, place + 4, t.place)) {
      std::copy(place, place + 4, t.place);
      t.placed_ms = now;
    }
  }

  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
      ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  double next_change_ms = std::numeric_limits<double>::infinity();
  std::optional<size_t> clicked;
  for (size_t i = first_shown; i < g_toasts.size(); i++) {
    const Toast& toast = g_toasts[i];
    const ImRect place(toast.place[0], toast.place[1], toast.place[2], toast.place[3]);
    const double age = now - toast.created_ms;
    const double lifetime = ToastLifetimeMs(toast);
    // Frames while it fades; none while it is fully shown, until its fade-out begins.
    const double fade_out_at = lifetime - QM_TOAST_FADE_MS;
    next_change_ms =
        std::min(next_change_ms, age < QM_TOAST_FADE_MS || age >= fade_out_at ? 0.0 : fade_out_at - age);
    const float opacity = ToastOpacity(age, lifetime);
    ImGui::SetNextWindowBgAlpha(0.9f * opacity);
    // Placed and sized here, not measured by the window, so that it is where the stack needs it from its
    // first frame on.
    ImGui::SetNextWindowPos(place.Min, ImGuiCond_Always);
    ImGui::SetNextWindowSize(place.GetSize(), ImGuiCond_Always);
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
      ImGui::PushTextWrapPos(wrap_at);
      ImGui::TextUnformatted(toast.text.c_str());
      ImGui::PopTextWrapPos();
      // An error is clicked away (also while a modal window keeps the pointer from the others), once it has
      // stood still under the pointer for a moment.
      if (toast.type == TOAST_ERROR && ImGui::IsMouseHoveringRect(place.Min, place.Max, false)) {
        const double still_for = now - toast.placed_ms;
        if (still_for >= QM_TOAST_STILL_MS) {
          ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
          if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clicked = i;
        } else {
          next_change_ms = std::min(next_change_ms, QM_TOAST_STILL_MS - still_for);  // the hand then
        }
      }
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
  }
  if (clicked) g_toasts.erase(g_toasts.begin() + static_cast<std::ptrdiff_t>(*clicked));
  request_frame_within(next_change_ms / 1000.0);
}

const std::vector<Toast>& QueuedToasts() {
  return g_toasts;
}

void ClearToasts() {
  g_toasts.clear();
  g_drawn_at.reset();
}
