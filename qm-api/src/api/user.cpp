/*
 * Converts users and their roles to and from JSON, with roles written by name from a table indexed
 * by the enum's number.
 */
#include "api/user.hpp"

#include <array>

#include "json/record.hpp"

namespace qm::api {
namespace {
// The order must follow the numbers of UserRole, because json_write uses the value as the index:
// AdminRole is 2 and picks the third name.
constexpr std::array<std::string_view, 4> kRoleNames = {"GuestRole", "DefaultRole", "AdminRole", "NumRoles"};
}

UserRole role_from_code(int32_t code) {
  if (code == 0) return UserRole::GuestRole;
  if (code == 2) return UserRole::AdminRole;
  return UserRole::DefaultRole;
}

bool json_read(json::Reader& r, json::Value& v, UserRole& out) {
  return json::read_enum(r, v, kRoleNames, out);
}

void json_write(json::Writer& w, const UserRole& x) {
  // A negative role becomes a huge size_t, so it too takes the number branch.
  auto i = static_cast<size_t>(x);
  if (i < kRoleNames.size()) {
    w.string(kRoleNames[i]);
  } else {
    w.integer(static_cast<int64_t>(x));  // not a named role: its number, never an exception
  }
}

template <class S, class V>
void user_fields(S& s, V& v) {
  v("username", s.username);
  v("first_name", s.first_name);
  v("last_name", s.last_name);
  v("email", s.email);
  v("role", s.role);
}
QM_JSON_RECORD(User, user_fields)

}  // namespace qm::api
