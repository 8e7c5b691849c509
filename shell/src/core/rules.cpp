/*
 * Decides which secrets, URLs and stored ids are acceptable, and encodes bytes as text. The
 * functions keep no state and work on their arguments alone. The UTF-8 helpers depend on order:
 * decode_at does no checking, so its callers first establish that the bytes are well formed.
 */
#include "core/rules.hpp"

#include <vector>

namespace corvane {
namespace {

// These are the 64 characters of the base64url alphabet below.
bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Percent signs, ampersands and colons end in the default branch and are refused, so a URL with
// escapes or with parameters joined by "&" does not pass.
bool url_char(char c) {
  switch (c) {
    case '/':
    case '-':
    case '_':
    case '#':
    case '?':
    case '=':
    case '.':
      return true;
    default:
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  }
}

// Decodes one code point of valid UTF-8 at text[i]; returns its length.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The mask strips the length bits of the lead byte, and each later byte adds six bits: C3 A9
  // gives 3, then 3 * 64 + 41 = 233, which is U+00E9.
  cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return len;
}

bool white_space(char32_t cp) {
  // Unicode White_Space.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

bool valid_secret(std::string_view value) {
  std::string_view part = value;
  if (value.size() >= 5 && value.substr(0, 5) == "acct:") part = value.substr(5);
  // The prefix does not count towards the length, so "acct:" with 40 characters, 45 in all,
  // passes.
  if (part.size() < 40 || part.size() > 64) return false;
  for (char c : part) {
    if (!id_char(c)) return false;
  }
  return true;
}

bool url_allowed(std::string_view url, std::string_view site_root) {
  if (url.size() > 199 || site_root.empty()) return false;
  const std::string prefix = std::string(site_root) + "/";
  if (url.substr(0, prefix.size()) != prefix) return false;
  // Only the part behind the prefix is tested, since the colon of the scheme would fail url_char.
  for (char c : url.substr(prefix.size())) {
    if (!url_char(c)) return false;
  }
  return true;
}

std::string base64url(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Rounds up without padding: 32 bytes reserve 130 / 3 = 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read off as four groups of six: 4D 61 6E gives 19, 22, 5, 46, or
    // "TWFu".
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte fills two characters, the second padded with zero bits: FF gives 63 and 48,
  // or "_w".
  if (rest == 1) {
    const std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // char may be signed; without the step through unsigned char, a byte such as FF would spread
  // ones over the upper bits of n.
  auto at = [&bytes](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = at(i) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t min;
    // C0 and C1 could only begin overlong forms, F5 and above would exceed U+10FFFF, and 80 to BF
    // cannot start a character.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, min = 0x10000;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    char32_t cp;
    // Length and continuation bytes are established by now, as decode_at requires.
    decode_at(text, i, cp);
    // min catches overlong forms: E0 80 80 decodes to 0, below 0x800. The other tests refuse
    // surrogates and values such as F4 90 80 80, which is 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Trims white space at both ends and measures the rest in code points, not bytes.
std::optional<std::string> accepted_install_id(std::string_view file_text) {
  if (!valid_utf8(file_text)) return std::nullopt;
  struct Char {
    std::size_t at, len;
    bool space;
  };
  std::vector<Char> chars;
  for (std::size_t i = 0; i < file_text.size();) {
    char32_t cp;
    const std::size_t len = decode_at(file_text, i, cp);
    chars.push_back({i, len, white_space(cp)});
    i += len;
  }
  std::size_t first = 0;
  std::size_t last = chars.size();
  while (first < last && chars[first].space) ++first;
  while (last > first && chars[last - 1].space) --last;
  const std::size_t count = last - first;
  // This also stops a blank or empty file, whose count is 0, before chars[last - 1] is read.
  if (count < 16 || count > 64) return std::nullopt;
  const std::size_t begin = chars[first].at;
  // Offsets go back to bytes here: 32 ASCII characters and a newline give begin 0 and end 32.
  const std::size_t end = chars[last - 1].at + chars[last - 1].len;
  return std::string(file_text.substr(begin, end - begin));
}

}  // namespace corvane
