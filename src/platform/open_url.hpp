#pragma once
// Opening a web address in the user's browser.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Whether `url` may be handed to the browser: an http:// or https:// address (scheme in any case) with
// something after the scheme and no control characters or blanks.
bool is_openable_url(std::string_view url);

// Starts `xdg-open` with `url` as its one argument (an argument vector, never a shell) on the program's one
// opening thread, which also waits for it: the caller never waits for a process to be made. At most four
// run at once. False for a URL that is not openable, or while four started before have not ended.
bool open_url(std::string_view url);

// The same, telling why the address was not opened: `failed` gets the reason, in words for the user, on
// this thread when false is returned, or on the opening thread when xdg-open could not be started or has
// ended with a failure. Nothing is told when it ends well.
using OpenFailed = std::function<void(const std::string& reason)>;
bool open_url(std::string_view url, OpenFailed failed);

}  // namespace platform
