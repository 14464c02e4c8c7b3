/*
 * Signs in through external providers, one exchange with the server per function: build a root
 * address, send without a token, then turn the status into a typed result. In the browser flow,
 * oidc_login_init yields the state that oidc_callback sends back; in the device flow,
 * oidc_device_init yields the code that oidc_device_poll repeats while the outcome is Pending.
 * Nothing is kept here between calls, so the caller carries the state or the device code.
 */
#include "api/call.hpp"
#include "api/oidc.hpp"
#include "core/quote.hpp"

namespace qm::api {

template <class S, class V>
void callback_request_fields(S& s, V& v) {
  // The order of these two calls is the key order the header promises.
  v("code", s.code);
  v("state", s.state);
}
QM_JSON_RECORD(CallbackRequest, callback_request_fields)

template <class S, class V>
void device_token_request_fields(S& s, V& v) {
  v("deviceCode", s.deviceCode);
}
QM_JSON_RECORD(DeviceTokenRequest, device_token_request_fields)

namespace oidc {
namespace {

// A success body read as T; `what` names it in the message when it cannot be read.
template <class T>
Result<T> read(const Response& res, std::string_view what) {
  auto out = json::from_text<T>(res.body);
  // The reader's message is kept behind the name, as in "Failed to parse auth methods: ...".
  if (!out) return fail("Failed to parse " + std::string(what) + ": " + out.error().message);
  return out;
}

// Used once no branch has claimed the status. `from` is a label for the message, not necessarily a
// path.
Error unexpected_status(std::string_view from, int status) {
  return Error("Unexpected status from " + std::string(from) + ": " + status_text(status));
}

// The provider calls report 404 this way; get_auth_methods names no provider, so a 404 there is an
// unexpected status.
Error unknown_provider(std::string_view provider) {
  return Error("Unknown OIDC provider: " + quote_outside(provider));
}

// A token answer: the body is one JSON string, the token, whose claims give its expiry. Neither the body
// nor the token is put into a message.
Result<AuthToken> read_token(const Response& res, std::string_view what) {
  auto text = read<std::string>(res, what);
  // This failure names `what`; one from from_jwt is passed on as it stands.
  if (!text) return tl::unexpected(std::move(text.error()));
  return AuthToken::from_jwt(*text);
}

}  // namespace

Result<AuthMethodsResponse> get_auth_methods(const HttpClient& client, const Config& cfg) {
  auto res = send(client, cfg.get_base_uri("auth/methods"), std::nullopt, Method::Get);
  if (!res) return tl::unexpected(std::move(res.error()));
  if (res->status == 200) return read<AuthMethodsResponse>(*res, "auth methods");
  return tl::unexpected(unexpected_status("auth/methods", res->status));
}

Result<LoginInitResponse> oidc_login_init(const HttpClient& client, const Config& cfg,
                                          std::string_view provider) {
  // The provider is a list element of its own, so its name is encoded as one segment.
  auto res = send(client, cfg.get_base_uri({"auth", "oidc", provider, "login"}), std::nullopt, Method::Get);
  if (!res) return tl::unexpected(std::move(res.error()));
  if (res->status == 200) return read<LoginInitResponse>(*res, "login init response");
  if (res->status == 404) return tl::unexpected(unknown_provider(provider));
  return tl::unexpected(unexpected_status("oidc login init", res->status));
}

Result<AuthToken> oidc_callback(const HttpClient& client, const Config& cfg, std::string_view provider,
                                std::string_view code, std::string_view state) {
  const CallbackRequest body{std::string(code), std::string(state)};
  auto res = send(client, cfg.get_base_uri({"auth", "oidc", provider, "callback"}), std::nullopt,
                  Method::Post, to_json(body));
  if (!res) return tl::unexpected(std::move(res.error()));
  // Success is 201 here: a 200 ends as an unexpected status, even with a token in its body.
  if (res->status == 201) return read_token(*res, "callback token");
  if (res->status == 403) return fail("OIDC callback rejected (invalid or expired state)");
  if (res->status == 404) return tl::unexpected(unknown_provider(provider));
  return tl::unexpected(unexpected_status("oidc callback", res->status));
}

Result<DeviceInitResponse> oidc_device_init(const HttpClient& client, const Config& cfg,
                                            std::string_view provider) {
  // No body is given, so the client sends Content-Length: 0.
  auto res = send(client, cfg.get_base_uri({"auth", "oidc", provider, "device"}), std::nullopt, Method::Post);
  if (!res) return tl::unexpected(std::move(res.error()));
  if (res->status == 200) return read<DeviceInitResponse>(*res, "device init response");
  if (res->status == 400)
    return fail("Provider '" + quote_outside(provider) + "' does not support device flow");
  if (res->status == 404) return tl::unexpected(unknown_provider(provider));
  return tl::unexpected(unexpected_status("oidc device init", res->status));
}

// A caller can switch on the kind alone, since transport failures also become Error. Just their
// message is kept, not the error's kind or its maybe_done mark.
DevicePollResult oidc_device_poll(const HttpClient& client, const Config& cfg, std::string_view provider,
                                  std::string_view device_code) {
  using Kind = DevicePollResult::Kind;
  auto error = [](std::string message) {
    return DevicePollResult{Kind::Error, std::nullopt, std::move(message)};
  };
  const DeviceTokenRequest body{std::string(device_code)};
  auto res = send(client, cfg.get_base_uri({"auth", "oidc", provider, "device", "token"}), std::nullopt,
                  Method::Post, to_json(body));
  if (!res) return error(std::move(res.error().message));
  switch (res->status) {
    case 202:
      return {Kind::Pending, std::nullopt, {}};
    case 410:
      return {Kind::Expired, std::nullopt, {}};
    // The braces end the scope of `token`; without them the jump to `default` would cross its
    // initialisation and not compile.
    case 201: {
      auto token = read_token(*res, "device token");
      // A 201 whose token cannot be read is an Error, never a Success without a token.
      if (!token) return error(std::move(token.error().message));
      return {Kind::Success, std::move(*token), {}};
    }
    default:
      return error("Device poll failed with status: " + status_text(res->status));
  }
}

}  // namespace oidc
}  // namespace qm::api
