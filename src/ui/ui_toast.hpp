#pragma once
// Short messages in the bottom-right corner that fade in, stay two seconds and fade out.
#include <cstdint>
#include <string>
#include <vector>

enum ToastType { TOAST_INFO = 0, TOAST_SUCCESS = 1, TOAST_WARNING = 2, TOAST_ERROR = 3 };

struct Toast {
  uint64_t id;        // names the toast's window; ids only grow
  int type;           // ToastType; other values are drawn as info
  std::string text;   // at most 255 bytes
  double created_ms;  // GUI time in milliseconds
};

inline constexpr double QM_TOAST_FADE_MS = 150.0;
inline constexpr double QM_TOAST_LIFETIME_MS = 2300.0;

// Queues a toast. The format is checked by the compiler: outside text goes through "%s". The message is cut
// to 255 bytes, never inside a UTF-8 sequence.
void ShowToast(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Draws the queued toasts, oldest lowest, and drops those older than the lifetime. Called once per frame
// after the main window has ended.
void RenderToasts();

// Opacity of a toast of this age: fading in over the first 150 ms, fully shown up to 2150 ms, fading out
// to 2300 ms.
float ToastOpacity(double age_ms);

// The queue, oldest first (for tests).
const std::vector<Toast>& QueuedToasts();
void ClearToasts();
