// A Dear ImGui context with a display and a built font atlas but no renderer, for driving frames in tests.
// Time advances by a fixed step per frame; mouse and keys are set directly on ImGuiIO (keys by the window
// system's key codes, as the GLFW backend reports them: letters are their upper-case characters).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

class ImGuiHeadless {
 public:
  explicit ImGuiHeadless(ImVec2 display = ImVec2(1280, 800)) {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    io.DeltaTime = kStep;
    io.IniFilename = nullptr;
    BuildFonts();
  }
  ~ImGuiHeadless() {
    ImGui::DestroyContext(context_);
    if (previous_ != nullptr) ImGui::SetCurrentContext(previous_);
  }
  ImGuiHeadless(const ImGuiHeadless&) = delete;
  ImGuiHeadless& operator=(const ImGuiHeadless&) = delete;

  static constexpr float kStep = 1.0f / 60.0f;

  ImGuiContext* context() const { return context_; }

  // Builds the atlas as it stands (the built-in font when nothing was added).
  static void BuildFonts() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }

  // One frame: `body` runs between NewFrame and Render, outside any window of its own. A template, so a
  // frame allocates nothing of its own (the chart tests count allocations per frame).
  template <class Body>
  void Frame(Body&& body) {
    ImGuiIO& io = ImGui::GetIO();
    const float step = io.DeltaTime;
    if (advance_ > 0.0f) io.DeltaTime = advance_;
    ImGui::NewFrame();
    io.DeltaTime = step;
    advance_ = 0.0f;
    body();
    ImGui::Render();
  }

  // One frame with a borderless window covering the display; `body` runs inside it.
  template <class Body>
  void WindowFrame(Body&& body, const char* name = "host",
                   ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration |
                                            ImGuiWindowFlags_NoSavedSettings) {
    Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin(name, nullptr, flags);
      body();
      ImGui::End();
    });
  }

  // Frames that draw nothing.
  void Idle(int frames) {
    for (int i = 0; i < frames; i++) Frame([] {});
  }

  // Lets `seconds` pass before the next frame, instead of the usual step.
  void Advance(float seconds) { advance_ = seconds; }

  static void SetMouse(ImVec2 pos) { ImGui::GetIO().MousePos = pos; }
  static void SetMouseDown(int button, bool down) { ImGui::GetIO().MouseDown[button] = down; }
  static void SetKey(int key, bool down) { ImGui::GetIO().KeysDown[key] = down; }
  static void SetCtrl(bool down) { ImGui::GetIO().KeyCtrl = down; }

  // A window of this frame or an earlier one, by name (null when there is none).
  static ImGuiWindow* FindWindow(const char* name) { return ImGui::FindWindowByName(name); }

 private:
  ImGuiContext* previous_ = nullptr;
  ImGuiContext* context_ = nullptr;
  float advance_ = 0.0f;
};
