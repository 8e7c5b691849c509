#pragma once
// The argument rules of the native commands and the small encodings they use.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// A screen secret, or "acct:" followed by a token: 40 to 64 of A-Z a-z 0-9 - _.
bool valid_secret(std::string_view value);

// At most 199 bytes, the site root followed by "/", then only A-Z a-z 0-9 / - _ # ? = .
bool url_allowed(std::string_view url, std::string_view site_root);

// RFC 4648 Base64url without "=" padding.
std::string base64url(std::span<const std::uint8_t> bytes);

// Standard Base64 with padding (the engine's protocol carries bodies this way).
std::string base64(std::string_view bytes);

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view text);

// An install.id file's text, accepted if it is UTF-8 and, trimmed of white
// space at both ends, 16 to 64 characters long.
std::optional<std::string> accepted_install_id(std::string_view file_text);

}  // namespace corvane
