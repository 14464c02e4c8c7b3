#pragma once
// User records. Reader: json::from_text<User>(body) or json::from_text<std::vector<User>>(body).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::api {

enum class UserRole : int32_t { GuestRole = 0, DefaultRole = 1, AdminRole = 2, NumRoles = 3 };
// The role a caller chooses by number: 0 guest, 2 administrator, any other number a default user.
UserRole role_from_code(int32_t code);

// Written by name; read from the name or {"Name": null}.
bool json_read(json::Reader& r, json::Value& v, UserRole& out);
void json_write(json::Writer& w, const UserRole& x);

// JSON keys "username", "first_name", "last_name", "email", "role".
struct User {
  std::string username;
  std::string first_name;
  std::string last_name;
  std::string email;
  UserRole role = UserRole::GuestRole;
  bool operator==(const User&) const = default;
};
// Users are ordered by user name, byte by byte.
inline bool operator<(const User& a, const User& b) {
  return a.username < b.username;
}
bool json_read(json::Reader& r, json::Value& v, User& out);
bool json_read(json::Reader& r, json::Cursor& c, User& out);
void json_write(json::Writer& w, const User& x);

// The user creation body: keys "username", "email", "first_name", "last_name", "passwd", "role".
// `passwd` is the initial password in plain text; it is sent only in this body, never logged.
struct NewUser {
  std::string username;
  std::string email;
  std::string first_name;
  std::string last_name;
  std::string passwd;
  UserRole role = UserRole::GuestRole;
  bool operator==(const NewUser&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, NewUser& out);
bool json_read(json::Reader& r, json::Cursor& c, NewUser& out);
void json_write(json::Writer& w, const NewUser& x);

// The password change body: keys "old_password" and "new_password", plain text.
struct ChangePassword {
  std::string old_password;
  std::string new_password;
  bool operator==(const ChangePassword&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, ChangePassword& out);
bool json_read(json::Reader& r, json::Cursor& c, ChangePassword& out);
void json_write(json::Writer& w, const ChangePassword& x);

// The server's user accounts. Each call sends the session token; user names are path segments (encoded).
namespace user {

// GET users.
Result<std::vector<User>> get_all(const HttpClient& client, const Config& cfg, std::string_view token);
// GET users/<name>. The answer is not compared with the name asked for.
Result<User> get(const HttpClient& client, const Config& cfg, std::string_view token,
                 std::string_view username);
// POST users; 201 gives the created user.
Result<User> create(const HttpClient& client, const Config& cfg, std::string_view token, const NewUser& user);
// PUT users/<name> with the whole user.
Status edit(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view username,
            const User& user);
// PUT users/<name>/role with the role index as a bare JSON number, sent as given (not checked).
Status update_role(const HttpClient& client, const Config& cfg, std::string_view token,
                   std::string_view username, int32_t role);
// PUT users/<name>/passwd; 403 is "Old password is incorrect".
Status change_password(const HttpClient& client, const Config& cfg, std::string_view token,
                       std::string_view username, std::string_view old_password,
                       std::string_view new_password);

}  // namespace user
}  // namespace qm::api
