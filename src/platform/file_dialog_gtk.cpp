#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "file_dialog.hpp"
#include "platform/log.hpp"
#include "utils.hpp"

namespace platform {

namespace {

// GTK starts once per process, whichever dialogs object asks first; GLib's log goes to the program's before
// it is first tried.
bool g_gtk_started = false;
bool g_glib_log_taken = false;

std::string_view field_text(const GLogField& field) {
  const char* text = static_cast<const char*>(field.value);
  if (text == nullptr) return {};
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<size_t>(field.length));
}

// GTK, and what it loads (GIO's settings backend, the accessibility bridge, input and theme modules), tell
// through GLib's log about the desktop session they expect: on a machine without a session bus a file dialog
// gives a line for every setting it cannot store. Those lines go to the program's log instead of standard
// error, at debug level: they are about the desktop, not about the program's work, and a dialog that fails
// says so itself. A critical line (GTK used wrongly) is a warning, an error (GLib then ends the program) an
// error.
GLogWriterOutput to_program_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  std::string_view domain, message;
  for (gsize i = 0; i < n_fields; i++) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = field_text(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = field_text(fields[i]);
  }
  // Debug and info lines stay away unless G_MESSAGES_DEBUG asks for them, as with GLib's own writer.
  const std::string domain_name(domain);
  if ((level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) &&
      g_log_writer_default_would_drop(level, domain.empty() ? nullptr : domain_name.c_str()))
    return G_LOG_WRITER_HANDLED;
  const uint16_t ours = (level & G_LOG_LEVEL_ERROR)      ? QM_LOG_ERROR
                        : (level & G_LOG_LEVEL_CRITICAL) ? QM_LOG_WARNING
                                                         : QM_LOG_DEBUG;
  const std::string line = domain.empty() ? std::string(message) : domain_name + ": " + std::string(message);
  qm_log(ours, "GTK: %s", quote_outside(line).c_str());  // it may name the user's files
  return G_LOG_WRITER_HANDLED;
}

// Lets GTK finish unmapping a dialog that was just destroyed, so it does not stay on screen.
void drain_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

class GtkFileDialogs final : public FileDialogs {
 public:
  bool init() override {
    if (!g_gtk_started) {
      if (!std::exchange(g_glib_log_taken, true)) g_log_set_writer_func(to_program_log, nullptr, nullptr);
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
