#pragma once
// Native file dialogs behind a small interface of our own: open one file, save one file, pick a folder.
// Paths are UTF-8. A dialog blocks the calling (UI) thread until the user answers.
#include <memory>
#include <string>

namespace platform {

// One filter: a display name and an extension without the dot ({"JSON", "json"}).
struct FileFilter {
  std::string name;
  std::string extension;
};

enum class DialogStatus { Chosen, Cancelled, Failed };

struct DialogResult {
  DialogStatus status = DialogStatus::Cancelled;
  std::string path;   // Chosen: the UTF-8 path
  std::string error;  // Failed: what went wrong
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Starts the dialog facility; false with error() telling why.
  virtual bool init() = 0;
  virtual void shutdown() = 0;
  virtual std::string error() const = 0;
  virtual DialogResult open_file(const FileFilter& filter) = 0;
  virtual DialogResult save_file(const FileFilter& filter) = 0;
  virtual DialogResult pick_folder() = 0;
};

// GTK 3 dialogs. init() keeps the process locale as it is (numbers stay formatted the "C" way).
std::unique_ptr<FileDialogs> make_gtk_file_dialogs();

// The dialogs the views use; set once by main (or a test) before the first frame.
FileDialogs* file_dialogs();
void set_file_dialogs(FileDialogs* dialogs);

}  // namespace platform
