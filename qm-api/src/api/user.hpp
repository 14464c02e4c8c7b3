#pragma once
// User records. Reader: json::from_text<User>(body) or json::from_text<std::vector<User>>(body).
#include <cstdint>
#include <string>

#include "json/fwd.hpp"

namespace qm::api {

enum class UserRole : int32_t { GuestRole = 0, DefaultRole = 1, AdminRole = 2, NumRoles = 3 };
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
bool json_read(json::Reader& r, json::Value& v, User& out);
void json_write(json::Writer& w, const User& x);

}  // namespace qm::api
