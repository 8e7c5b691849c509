/*
 * Turns a request path into an entry of the embedded table, names its MIME type and unpacks its
 * Brotli data. The path is decoded and trimmed to a bare name, which is tried in several spellings
 * before the page itself answers. Names are compared exactly, case included, and a lookup returns
 * a pointer into the caller's table, so the table has to outlive it.
 */
#include "core/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace corvane {
namespace {

// -1 marks a character that is no hex digit, so percent_decode can tell it from the valid digit 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

const EmbeddedAsset* exact(std::span<const EmbeddedAsset> table, std::string_view name) {
  for (const auto& a : table) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: for "%41" at i = 0, 2 < 3 holds and 4 * 16 + 1 = 65
    // gives "A", while a cut-off "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string request_name(std::string_view path) {
  std::string name = percent_decode(path);
  // Decoding has already happened, so an escaped slash at either end is dropped like a plain one.
  // One slash goes per end: "/a//" becomes "a/".
  if (!name.empty() && name.back() == '/') name.pop_back();
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  if (name.empty()) name = "index.html";
  return name;
}

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  const std::string name = request_name(path);
  for (const std::string& candidate : {name, name + ".html", name + "/index.html"}) {
    if (const auto* a = exact(table, candidate)) return a;
  }
  return exact(table, "index.html");
}

std::string_view mime_type(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".map", "application/json"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(name, ext)) return type;
  }
  return "application/octet-stream";
}

bool is_html(std::string_view name) { return ends_with(name, ".html"); }

Result<std::string> decompress(const EmbeddedAsset& asset) {
  // The buffer has exactly the recorded size: data that unpacks to more makes Brotli report a
  // failure, and the comparison of decoded catches data that unpacks to less.
  std::string out(asset.original_size, '\0');
  std::size_t decoded = out.size();
  const auto status =
      BrotliDecoderDecompress(asset.size, asset.data, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size) {
    return fail(Errc::config, "the embedded file \"" + std::string(asset.name) + "\" is damaged");
  }
  return out;
}

Result<void> validate_assets(std::span<const EmbeddedAsset> table) {
  // Only the page is checked here: unpacking the whole table would cost start-up time.
  const auto* page = exact(table, "index.html");
  if (page == nullptr) return fail(Errc::config, "the embedded interface has no index.html");
  auto body = decompress(*page);
  if (!body) return body.error();
  return {};
}

}  // namespace corvane
