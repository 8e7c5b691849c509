#include "core/page_answer.hpp"

namespace corvane {

std::optional<std::string> own_request_path(std::string_view url, std::string_view origin) {
  // The origin followed by a "/", or the origin alone: "http://corvane.localhost.evil"
  // starts with the origin's text too.
  if (url != origin && !(url.starts_with(origin) && url.substr(origin.size()).starts_with('/'))) {
    return std::nullopt;
  }
  std::string_view path = url.substr(origin.size());
  path = path.substr(0, path.find_first_of("?#"));
  return path.empty() ? std::string("/") : std::string(path);
}

AnswerHead answer_head(const EmbeddedAsset* asset, bool unpacked, std::string_view policy) {
  AnswerHead head;
  const bool ok = asset != nullptr && unpacked;
  head.status = asset == nullptr ? 404 : ok ? 200 : 500;
  head.headers.push_back({"Content-Type", ok ? std::string(mime_type(asset->name)) : "text/plain"});
  if (ok && is_html(asset->name)) head.headers.push_back({"Content-Security-Policy", std::string(policy)});
  // index.html keeps its name from build to build, and the engine's profile
  // (with its cache) outlives the build.
  head.headers.push_back({"Cache-Control", "no-cache"});
  return head;
}

}  // namespace corvane
