#pragma once
// The interface's files, compiled into the executable Brotli-compressed, and
// the rules that map a request path onto them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvane {

struct EmbeddedAsset {
  std::string_view name;  // path without the leading "/", e.g. "assets/index-x.js"
  const std::uint8_t* data;
  std::size_t size;           // compressed
  std::size_t original_size;  // decompressed
};

// The table produced at build time from the interface's build output.
std::span<const EmbeddedAsset> embedded_assets();

// Decodes %XX escapes; malformed escapes stay as they are.
std::string percent_decode(std::string_view text);

// The file name a request path names: decoded, one trailing "/" and the
// leading "/" dropped, empty meaning "index.html".
std::string request_name(std::string_view path);

// The asset answering a request path: the name itself, then name + ".html",
// then name + "/index.html", then the page. Null only if the table has no page.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// MIME type by file name.
std::string_view mime_type(std::string_view name);
bool is_html(std::string_view name);

// The asset's original bytes.
Result<std::string> decompress(const EmbeddedAsset& asset);

// Checks the table once at start-up: the page exists and decompresses.
Result<void> validate_assets(std::span<const EmbeddedAsset> table);

}  // namespace corvane
