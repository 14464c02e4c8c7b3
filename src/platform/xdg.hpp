#pragma once
// Per-user folders (XDG base directories), home-folder expansion and private folder creation.
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace platform {

enum class BaseDirError {
  NotFound,      // neither the XDG variable nor HOME is set
  ExpandFailed,  // a leading "~" with no HOME to put in its place
};

// Expands a leading "~" or "~/" with `home`; any other path is returned unchanged. No other expansion is
// done (no variables, no "~user", no shell). Fails for a leading "~" when `home` is null or empty.
tl::expected<std::string, BaseDirError> expand_leading_tilde(std::string_view path, const char* home);

// The folder named by the XDG variable `env_var` when it is set to an absolute path (after a leading "~" is
// expanded), else $HOME joined with `home_relative` (".config", ".cache", ".local/state").
tl::expected<std::string, BaseDirError> xdg_base_dir(const char* env_var, const char* home_relative);

using DirResult = tl::expected<void, std::string>;

// Creates `path` and its missing parents, each folder it creates with mode 0700; folders that exist are left
// as they are. The error is a message naming the folder that could not be made (quoted short).
DirResult make_private_dirs(const std::string& path);
// make_private_dirs for the folder that holds `file_path`.
DirResult make_parent_dirs(const std::string& file_path);

// `a` and `b` joined with one "/" between them (none added when `a` ends in one).
std::string path_join(std::string_view a, std::string_view b);

// `name` with each of " * / : < > ? \ | and NUL replaced by "_" (a NUL would cut the path short).
std::string replace_unsafe_path_chars(std::string_view name);
// Text from outside made safe as one whole file-name component: unsafe characters replaced as above, and a
// component that is exactly "." or ".." becomes "_" or "__", so it never names its folder or the parent.
std::string safe_path_component(std::string_view name);

// The snapshot file of one server and user below `cache_home`:
// <cache_home>/quillmere/<address>_<port>/<user>/cache.json, unsafe characters of the address replaced and
// the user made a safe component.
// Empty when the address or the user is empty.
std::string cache_file_path(std::string_view cache_home, std::string_view address, uint32_t port,
                            std::string_view user);

}  // namespace platform
