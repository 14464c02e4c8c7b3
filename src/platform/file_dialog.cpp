/*
 * Holds one process-wide pointer, null until set; it never frees the object.
 */
#include "file_dialog.hpp"

namespace platform {

namespace {
FileDialogs* g_dialogs = nullptr;
}

FileDialogs* file_dialogs() {
  return g_dialogs;
}
void set_file_dialogs(FileDialogs* dialogs) {
  g_dialogs = dialogs;
}

}  // namespace platform
