/*
 * Works out where a user's files go and makes the folders for them. xdg_base_dir picks a root from
 * the environment, with expand_leading_tilde resolving a value that starts with a tilde;
 * cache_file_path builds on such a root with path_join, cleaning the parts that come from outside.
 * These functions only put text together, while make_private_dirs and make_parent_dirs touch the
 * disk. No state is kept between calls.
 */
#include "xdg.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "utils.hpp"

namespace platform {

tl::expected<std::string, BaseDirError> expand_leading_tilde(std::string_view path, const char* home) {
  if (path.empty() || path[0] != '~') return std::string(path);
  if (path.size() > 1 && path[1] != '/') return tl::unexpected(BaseDirError::ExpandFailed);  // "~user"
  if (home == nullptr || *home == '\0') return tl::unexpected(BaseDirError::ExpandFailed);
  return std::string(home) + std::string(path.substr(1));
}

tl::expected<std::string, BaseDirError> xdg_base_dir(const char* env_var, const char* home_relative) {
  const char* home = std::getenv("HOME");
  const char* value = std::getenv(env_var);
  if (value != nullptr && *value != '\0') {
    auto expanded = expand_leading_tilde(value, home);
    // A tilde that cannot be expanded ends the lookup with its error; unlike a relative value, it
    // does not fall through to HOME.
    if (!expanded) return expanded;
    // Relative values are invalid for these variables and are ignored.
    if (!expanded->empty() && (*expanded)[0] == '/') return expanded;
  }
  if (home == nullptr || *home == '\0') return tl::unexpected(BaseDirError::NotFound);
  return path_join(home, home_relative);
}

DirResult make_private_dirs(const std::string& path) {
  if (path.empty()) return tl::unexpected(std::string("empty folder name"));
  // Walk the components from the root so that every folder created gets 0700.
  size_t pos = 0;
  while (pos != std::string::npos) {
    // For "/a/b" the search starts at 1, past the root slash, so the parts are "/a" and then, with
    // pos at npos, the whole path, which ends the loop.
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), 0700) == 0) continue;
    // The stat below may overwrite errno, so mkdir's reason is saved first. A link to a folder
    // passes too, because stat follows it.
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return tl::unexpected(quote_outside(part) + ": " + std::strerror(err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

DirResult make_parent_dirs(const std::string& file_path) {
  const size_t slash = file_path.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  return make_private_dirs(file_path.substr(0, slash));
}

std::string path_join(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && out.back() != '/') out += '/';
  out += b;
  return out;
}

std::string replace_unsafe_path_chars(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
      case '\0':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

std::string safe_path_component(std::string_view name) {
  if (name == ".") return "_";
  if (name == "..") return "__";
  return replace_unsafe_path_chars(name);
}

std::string cache_file_path(std::string_view cache_home, std::string_view address, uint32_t port,
                            std::string_view user) {
  if (address.empty() || user.empty()) return {};
  std::string path = path_join(cache_home, "quillmere");
  // The address needs no check for dots: ".." with port 443 becomes ".._443", an ordinary name.
  // The user stands alone as a component, so it does need one.
  path = path_join(path, replace_unsafe_path_chars(address) + "_" + std::to_string(port));
  path = path_join(path, safe_path_component(user));
  return path_join(path, "cache.json");
}

}  // namespace platform
