#pragma once
// Base64 (RFC 4648): standard alphabet with padding for encoding, URL-safe alphabet for decoding JWTs.
#include <optional>
#include <string>
#include <string_view>

namespace qm::base64 {

// Standard alphabet, padded with "=" to a multiple of four characters.
std::string encode(std::string_view bytes);
// URL-safe alphabet ("-" and "_"), padding optional; none for any other character or a bad length.
std::optional<std::string> decode_url(std::string_view text);

}  // namespace qm::base64
