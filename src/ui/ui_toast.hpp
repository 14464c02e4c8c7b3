#pragma once
// Short messages in the bottom-right corner that fade in, stay a while and fade out. An info, success or
// warning toast stays two seconds; an error toast stays until it is clicked away, or long enough to be read
// (8 s at least, longer for a long text). Each is wrapped within the window, newer ones stacked above older
// ones in the lower half of the window, so that the rest of the program can still be reached; an older one
// that finds no room there is held back (its time standing still) until room is made. The newest is always
// shown: when it alone is taller than half the window it goes up to the menu bar, never over it, and what
// does not fit there scrolls with the mouse wheel.
//
// One click takes away one error toast. A toast that has just moved (into the place of one taken away or
// ended) or just come takes no click until it has stood still for QM_TOAST_STILL_MS, so that a double click,
// or a click aimed at the toast that was there, is not taken by the toast that slid under the pointer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum ToastType { TOAST_INFO = 0, TOAST_SUCCESS = 1, TOAST_WARNING = 2, TOAST_ERROR = 3 };

struct Toast {
  uint64_t id;        // names the toast's window; ids only grow
  int type;           // ToastType; other values are drawn as info
  std::string text;   // at most QM_TOAST_MAX_BYTES, or QM_ERROR_TOAST_MAX_BYTES for an error
  double created_ms;  // GUI time in milliseconds (moved on while the toast is held back)
  bool held = false;  // it found no room in the last frame
  // Where it was drawn in the last frame (left, top, right, bottom; all 0 while it was not), and since when
  // it has been drawn there (GUI time in milliseconds).
  float place[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  double placed_ms = 0.0;
};

inline constexpr double QM_TOAST_FADE_MS = 150.0;
inline constexpr double QM_TOAST_LIFETIME_MS = 2300.0;
// An error toast stays at least this long, and QM_ERROR_TOAST_MS_PER_BYTE for each byte of its text when
// that is more (a 255-byte text stays about 15 s).
inline constexpr double QM_ERROR_TOAST_LIFETIME_MS = 8000.0;
inline constexpr double QM_ERROR_TOAST_MS_PER_BYTE = 60.0;
inline constexpr size_t QM_TOAST_MAX_BYTES = 255;
// Room for a failure told whole: what failed, naming its record, and the core's reason (which quotes at most
// 200 bytes of the server's answer).
inline constexpr size_t QM_ERROR_TOAST_MAX_BYTES = 1024;
// A toast takes clicks once it has stood this long where it is: longer than a double click.
inline constexpr double QM_TOAST_STILL_MS = 500.0;

// Queues a toast. The format is checked by the compiler: outside text goes through "%s". The message is cut
// to its type's most bytes, never inside a UTF-8 sequence.
void ShowToast(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Draws the queued toasts, oldest lowest, drops those older than their lifetime and an error toast that was
// clicked. Called once per frame after the main window has ended, with the bottom edge of its menu bar
// (screen y), above which no toast is drawn; asks for the frames that its fades and expiries need, and no
// others.
void RenderToasts(float below_y = 0.0f);

// How long the toast stays.
double ToastLifetimeMs(const Toast& toast);
// Opacity of a toast of this age and lifetime: fading in over the first 150 ms, fully shown up to 150 ms
// before its end, fading out to its end.
float ToastOpacity(double age_ms, double lifetime_ms = QM_TOAST_LIFETIME_MS);

// The queue, oldest first (for tests).
const std::vector<Toast>& QueuedToasts();
void ClearToasts();
