#include <gtk/gtk.h>

#include "file_dialog.hpp"

namespace platform {

namespace {

// GTK starts once per process, whichever dialogs object asks first.
bool g_gtk_started = false;

// Lets GTK finish unmapping a dialog that was just destroyed, so it does not stay on screen.
void drain_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

class GtkFileDialogs final : public FileDialogs {
 public:
  bool init() override {
    if (!g_gtk_started) {
      // GTK would otherwise switch the process to the user's locale, and printf would then write "1,5".
      gtk_disable_setlocale();
      if (!gtk_init_check(nullptr, nullptr)) {
        error_ = "GTK could not be initialised (no display?)";
        return false;
      }
      g_gtk_started = true;
    }
    ready_ = true;
    return true;
  }

  void shutdown() override { drain_events(); }

  std::string error() const override { return error_; }

  DialogResult open_file(const FileFilter& filter) override {
    return run(GTK_FILE_CHOOSER_ACTION_OPEN, "Open File", "_Open", &filter);
  }
  DialogResult save_file(const FileFilter& filter) override {
    return run(GTK_FILE_CHOOSER_ACTION_SAVE, "Save File", "_Save", &filter);
  }
  DialogResult pick_folder() override {
    return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Select Folder", "_Select", nullptr);
  }

 private:
  DialogResult fail(std::string message) {
    error_ = message;
    return DialogResult{DialogStatus::Failed, {}, std::move(message)};
  }

  DialogResult run(GtkFileChooserAction action, const char* title, const char* accept,
                   const FileFilter* filter) {
    if (!ready_) return fail("file dialogs are not initialised");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    accept, GTK_RESPONSE_ACCEPT, nullptr);
    if (dialog == nullptr) return fail("could not create the file dialog");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (filter != nullptr) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter->name.c_str());
      gtk_file_filter_add_pattern(f, ("*." + filter->extension).c_str());
      gtk_file_chooser_add_filter(chooser, f);  // the chooser takes the filter
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    DialogResult result;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      gchar* name = gtk_file_chooser_get_filename(chooser);
      if (name == nullptr) {
        result = fail("the chosen item is not a local file");
      } else {
        GError* err = nullptr;
        gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, &err);
        if (utf8 != nullptr) {
          result = DialogResult{DialogStatus::Chosen, utf8, {}};
          g_free(utf8);
        } else {
          result = fail(std::string("the chosen path is not valid text: ") + (err ? err->message : "?"));
          if (err != nullptr) g_error_free(err);
        }
        g_free(name);
      }
    }
    gtk_widget_destroy(dialog);
    drain_events();
    return result;
  }

  bool ready_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<FileDialogs> make_gtk_file_dialogs() {
  return std::make_unique<GtkFileDialogs>();
}

}  // namespace platform
