// quillmere: the desktop client. Reads its settings, sets up logging, creates the core's cache, opens the
// window, starts the server-update thread and runs the frame loop until the window is closed; then stops
// the thread and the background jobs, writes the snapshot and frees the cache. Nothing here waits on the
// server: the update thread checks it, and the login runs as a background job.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/background.hpp"
#include "app/core_session.hpp"
#include "app/frame_pacer.hpp"
#include "app/update_thread.hpp"
#include "app/window_fit.hpp"
#include "imchart.h"
#include "platform/file_dialog.hpp"
#include "platform/log.hpp"
#include "platform/xdg.hpp"
#include "qm/qm_api.h"
#include "settings/settings.hpp"
#include "ui/ui_fonts.hpp"
#include "ui/ui_main.hpp"
#include "ui/ui_themes.hpp"
#include "ui/ui_toast.hpp"
#include "utils.hpp"

namespace {

// Cleared to end the program: by the root view's Quit, or at shutdown for the server-update thread.
std::atomic<bool> run_flag{true};

void glfw_error_callback(int code, const char* description) {
  qm_log(QM_LOG_ERROR, "GLFW Error %d: %s", code, description);
}

// When the frame loop draws: input through the window system's callbacks (installed before the GUI's own,
// which pass every event on to them), wakes from the other threads through an empty event.
FramePacer pacer;
std::atomic<bool> woken{false};

void wake_frame_loop() {
  woken.store(true);
  glfwPostEmptyEvent();
}

void note_input() {
  pacer.note_input(glfwGetTime());
}

void install_input_callbacks(GLFWwindow* window) {
  glfwSetKeyCallback(window, [](GLFWwindow*, int, int, int, int) { note_input(); });
  glfwSetCharCallback(window, [](GLFWwindow*, unsigned) { note_input(); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow*, int, int, int) { note_input(); });
  glfwSetCursorPosCallback(window, [](GLFWwindow*, double, double) { note_input(); });
  glfwSetScrollCallback(window, [](GLFWwindow*, double, double) { note_input(); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow*, int) { note_input(); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow*, int) { note_input(); });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int, int) { note_input(); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { note_input(); });
}

// Waits for the next frame as the pacer says; what the GUI shows decides part of it.
void wait_for_next_frame() {
  // A text field's cursor blinks.
  if (ImGui::GetIO().WantTextInput) request_frame_within(0.4);
  const double wait = pacer.wait_after_frame(glfwGetTime(), ImChart::IsAnimating());
  if (wait > 0)
    glfwWaitEventsTimeout(wait);
  else
    glfwPollEvents();
  if (woken.exchange(false)) pacer.note_wake();
}

// Reads the settings file in the settings folder, writing a default one first when there is none. Returns
// false (after logging why) when there is no settings folder.
bool load_settings(std::unique_ptr<QMSettings>& settings) {
  auto base = platform::xdg_base_dir("XDG_CONFIG_HOME", ".config");
  if (!base) {
    qm_log(QM_LOG_ERROR, base.error() == platform::BaseDirError::NotFound
                             ? "Could not get Application Support directory. Exiting"
                             : "Could not expand settings path. Exiting");
    return false;
  }
  settings = load_settings_in(platform::path_join(*base, "quillmere/"));
  return true;
}

// The window's usual first size, and the smallest it can be made.
constexpr int kWindowWidth = 1280, kWindowHeight = 720;
constexpr int kLeastWidth = 640, kLeastHeight = 480;

// A screen whose work area is smaller than the window's usual size gets a window cut to fit it.
void fit_to_screen(GLFWwindow* window) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return;
  ScreenRect work;
  glfwGetMonitorWorkarea(monitor, &work.x, &work.y, &work.width, &work.height);
  FrameEdges frame;
  glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
  const std::optional<ScreenRect> place =
      fit_window(work, frame, kWindowWidth, kWindowHeight, kLeastWidth, kLeastHeight);
  if (!place) return;
  qm_log(QM_LOG_DEBUG, "Window fitted to the screen's work area %dx%d: %dx%d", work.width, work.height,
         place->width, place->height);
  glfwSetWindowSize(window, place->width, place->height);
  glfwSetWindowPos(window, place->x, place->y);
}

void frame_loop(GLFWwindow* window, DataCache** cache, QMSettings* settings, qm_flags_t& flags) {
  glfwPollEvents();
  while (!glfwWindowShouldClose(window)) {
    if (!run_flag.load()) {
      qm_log(QM_LOG_DEBUG, "Quit button pressed");
      glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("Root", nullptr, QM_ROOT_WINDOW_FLAGS);
    const float menu_bar_bottom = ImGui::GetCurrentWindow()->MenuBarRect().Max.y;
    PushFontSize(FontSize::Root);
    run_flag.store(root_view(&cache, settings, flags.server_state()), std::memory_order_release);
    ImGui::PopFont();
    ImGui::End();
    if (flags.snapshot_write_failed.exchange(false))
      ShowToast(TOAST_ERROR, "The local cache could not be saved; the last saved copy is kept (see the log)");
    RenderToasts(menu_bar_bottom);

    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.45f, 0.55f, 0.60f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    wait_for_next_frame();
  }
}

}  // namespace

int main() {
  log_start();
  std::unique_ptr<QMSettings> settings;
  if (!load_settings(settings)) {
    log_close();
    return -1;
  }
  qm_log(QM_LOG_INFO, "Server connection from settings: %s:%u",
         quote_outside(settings->get_server_name()).c_str(), settings->get_server_port());
  log_restart(resolve_log_setup(settings->get_log_level(), settings->get_log_output()));

  qm_flags_t& flags = app_flags();
  DataCache** data_cache = start_core(*settings);
  // Without a window nothing ran: the cache is freed and no snapshot is written.
  auto end_without_window = [&] {
    free_cache(data_cache);
    log_close();
    return 1;
  };

  glfwSetErrorCallback(glfw_error_callback);
  if (!glfwInit()) return end_without_window();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown once it fits the screen
  GLFWwindow* window = glfwCreateWindow(kWindowWidth, kWindowHeight, "quillmere", nullptr, nullptr);
  if (window == nullptr) {
    glfwTerminate();
    return end_without_window();
  }
  glfwMakeContextCurrent(window);
  glfwSetWindowSizeLimits(window, kLeastWidth, kLeastHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
  fit_to_screen(window);
  glfwShowWindow(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImChart::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ImGui::StyleColorsLight();
  StyleColorsTarnwell();
  StyleColorsTarnwellChart();
  install_input_callbacks(window);
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 150");
  if (!LoadFonts(io.Fonts)) {
    qm_log(QM_LOG_ERROR, "Could not load the fonts, using the built-in font");
    io.Fonts->Clear();
    io.Fonts->AddFontDefault();
  }

  set_ui_waker(wake_frame_loop);
  std::thread update_thread(thread_srv_update, &data_cache, settings.get(), &flags, std::cref(run_flag),
                            std::ref(static_cast<UpdateClock&>(system_update_clock())));

  // The frames read the cache and fetch nothing: a record the cache lacks is fetched by a view's job off
  // the frame (vk::MissFetches).
  cache_fetch_on_miss_here(false);
  qm_log(QM_LOG_INFO, "Start thread_ui");
  std::unique_ptr<platform::FileDialogs> dialogs = platform::make_gtk_file_dialogs();
  if (dialogs->init()) {
    platform::set_file_dialogs(dialogs.get());
    frame_loop(window, data_cache, settings.get(), flags);
    dialogs->shutdown();
    platform::set_file_dialogs(nullptr);
  } else {
    qm_log(QM_LOG_ERROR, "Could not initialise the file dialogs: %s", dialogs->error().c_str());
  }
  // The window closes: the update thread stops, and whatever the server is still being asked (a pass, a
  // check, a login, a view's job) ends now, so that nothing holds the program up; the snapshot is written
  // below from what the cache holds.
  end_server_work(run_flag, flags);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImChart::DestroyContext();
  ImGui::DestroyContext();
  set_ui_waker(nullptr);
  glfwDestroyWindow(window);
  glfwTerminate();
  qm_log(QM_LOG_INFO, "Exit thread_ui");

  update_thread.join();
  // A login, a server check or a view's job under way ends before the cache goes; of the jobs not started,
  // the views' counts are dropped, and the writes (failing at once, each logged) and a save of the settings
  // run.
  stop_core(data_cache, *settings);
  log_close();
  return 0;
}
