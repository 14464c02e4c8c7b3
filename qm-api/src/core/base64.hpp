#pragma once
// Base64 (RFC 4648): the standard alphabet with padding (login credentials) and the URL-safe alphabet
// (the parts of a JSON Web Token).
#include <optional>
#include <string>
#include <string_view>

namespace qm::base64 {

// Standard alphabet, padded with "=" to a multiple of four characters.
std::string encode(std::string_view bytes);
// Standard alphabet; the text must be padded to a multiple of four characters. None for any other
// character, misplaced padding or a bad length.
std::optional<std::string> decode(std::string_view text);
// URL-safe alphabet ("-" and "_"), without padding.
std::string encode_url(std::string_view bytes);
// URL-safe alphabet ("-" and "_"), padding optional; none for any other character or a bad length.
std::optional<std::string> decode_url(std::string_view text);

}  // namespace qm::base64
