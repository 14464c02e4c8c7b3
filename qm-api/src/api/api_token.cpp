/*
 * Lists the JSON keys of a listed token and of a token creation reply, one field function per
 * record, from which QM_JSON_RECORD makes the record's JSON functions; keys match the member
 * names.
 */
#include "api/api_token.hpp"

#include "json/record.hpp"

namespace qm::api {

template <class S, class V>
void api_token_info_fields(S& s, V& v) {
  v("label", s.label);
  v("tokenType", s.tokenType);
  v("createdAt", s.createdAt);
  v("expires", s.expires);
  v("revoked", s.revoked, json::defaulted);
  v("revokedAt", s.revokedAt, json::defaulted);
}
QM_JSON_RECORD(ApiTokenInfo, api_token_info_fields)

template <class S, class V>
void create_api_token_response_fields(S& s, V& v) {
  v("token", s.token);
  v("label", s.label);
  v("createdAt", s.createdAt);
  v("expires", s.expires);
}
QM_JSON_RECORD(CreateApiTokenResponse, create_api_token_response_fields)

}  // namespace qm::api
