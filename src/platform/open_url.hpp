#pragma once
// Opening a web address in the user's browser.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Whether `url` may be handed to the browser: an http:// or https:// address (scheme in any case) with
// something after the scheme and no control characters or blanks.
bool is_openable_url(std::string_view url);

// Starts `xdg-open` with `url` as its one argument (an argument vector, never a shell) and reaps the child
// on a background thread. False for a URL that is not openable or when the program cannot be started.
bool open_url(std::string_view url);

// The same, telling why the address was not opened: `failed` gets the reason, in words for the user, on
// this thread when xdg-open was not started (false is returned), or on the reaping thread once xdg-open
// has ended with a failure. Nothing is told when it ends well.
using OpenFailed = std::function<void(const std::string& reason)>;
bool open_url(std::string_view url, OpenFailed failed);

}  // namespace platform
