// Request paths of any shape: decoding never grows the text, and every path
// yields an asset (the page at worst).
#include <cstdlib>
#include <string_view>

#include "core/assets.hpp"

namespace {

const corvane::EmbeddedAsset kTable[] = {
    {"index.html", nullptr, 0, 0},           {"assets/index-abc.js", nullptr, 0, 0},
    {"assets/index-abc.css", nullptr, 0, 0}, {"docs/index.html", nullptr, 0, 0},
    {"about.html", nullptr, 0, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  if (corvane::percent_decode(path).size() > path.size()) std::abort();
  if (corvane::find_asset(kTable, path) == nullptr) std::abort();
  (void)corvane::mime_type(corvane::request_name(path));
  return 0;
}
