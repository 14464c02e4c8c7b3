/*
 * Sends the account requests and holds the JSON field lists of the two bodies that carry
 * passwords. Each function builds a path under users, gives `call` the one status it accepts and
 * the texts for refusals, and returns the outcome as it is. Nothing is kept between calls, so the
 * caller supplies the token each time.
 */
#include "api/call.hpp"
#include "api/user.hpp"

namespace qm::api {

template <class S, class V>
void new_user_fields(S& s, V& v) {
  v("username", s.username);
  v("email", s.email);
  v("first_name", s.first_name);
  v("last_name", s.last_name);
  v("passwd", s.passwd);
  v("role", s.role);
}
QM_JSON_RECORD(NewUser, new_user_fields)

template <class S, class V>
void change_password_fields(S& s, V& v) {
  v("old_password", s.old_password);
  v("new_password", s.new_password);
}
QM_JSON_RECORD(ChangePassword, change_password_fields)

namespace user {

// Every failure message below is fixed text: bodies that carry passwords never reach a message.

Result<std::vector<User>> get_all(const HttpClient& client, const Config& cfg, std::string_view token) {
  // An empty list is passed on as a success.
  return call<std::vector<User>>(client, cfg.get_uri("users"), token, Method::Get, std::nullopt, {200},
                                 {{403, "Client user is not allowed to list users"}}, kBare);
}

Result<User> get(const HttpClient& client, const Config& cfg, std::string_view token,
                 std::string_view username) {
  return call<User>(client, cfg.get_uri({"users", username}), token, Method::Get, std::nullopt, {200},
                    {{403, "Client user is not allowed to access user"}, {404, "User does not exist"}},
                    kWithStatus);
}

Result<User> create(const HttpClient& client, const Config& cfg, std::string_view token,
                    const NewUser& user) {
  // The request body holds the password, but the reply is read as a User, which has no such field,
  // so the result does not carry it.
  return call<User>(client, cfg.get_uri("users"), token, Method::Post, to_json(user), {201},
                    {{400, "Client sent incorrect data"},
                     {403, "Client user is not allowed to create users"},
                     {409, "User already exists"}},
                    kBare);
}

Status edit(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view username,
            const User& user) {
  // `username` picks the account in the path, while the body has its own user.username; the two
  // are not compared. The body also carries the role, so a User left at its defaults would send
  // GuestRole.
  return call<void>(client, cfg.get_uri({"users", username}), token, Method::Put, to_json(user), {200},
                    {{400, "Client sent incorrect data"},
                     {403, "Client user is not allowed to edit users"},
                     {404, "User does not exist"}},
                    kBare);
}

Status update_role(const HttpClient& client, const Config& cfg, std::string_view token,
                   std::string_view username, int32_t role) {
  // The decimal text is already valid JSON, so it needs no to_json. Role 2 goes out here as 2,
  // while a User body writes the same role as "AdminRole".
  return call<void>(client, cfg.get_uri({"users", username, "role"}), token, Method::Put,
                    std::to_string(role), {200},
                    {{400, "Client sent incorrect data"},
                     {403, "Client user is not allowed to update user roles"},
                     {404, "User does not exist"}},
                    kBare);
}

Status change_password(const HttpClient& client, const Config& cfg, std::string_view token,
                       std::string_view username, std::string_view old_password,
                       std::string_view new_password) {
  // ChangePassword owns its strings, so the views are copied. Old comes before new, and since both
  // have the same type, swapped arguments would still compile.
  const ChangePassword body{std::string(old_password), std::string(new_password)};
  // A 403 is worded as a wrong old password here, while in the other calls it means a missing
  // right.
  return call<void>(
      client, cfg.get_uri({"users", username, "passwd"}), token, Method::Put, to_json(body), {200},
      {{400, "Client sent incorrect data"}, {403, "Old password is incorrect"}, {404, "User does not exist"}},
      kBare);
}

}  // namespace user
}  // namespace qm::api
