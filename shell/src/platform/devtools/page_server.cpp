#include "platform/devtools/page_server.hpp"

#include "core/page_answer.hpp"
#include "core/rules.hpp"

namespace corvane::devtools {
namespace {

// Asset bodies ready to send (Base64 of the decompressed file), so serving
// one is only a pipe write. Source maps are left out: only developer tools
// ask for them.
std::map<std::string, std::string, std::less<>> prepare_bodies(std::span<const EmbeddedAsset> assets) {
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& a : assets) {
    if (a.name.ends_with(".map")) continue;
    if (auto body = decompress(a)) out.emplace(std::string(a.name), base64(*body));
  }
  return out;
}

}  // namespace

PageServer::PageServer(DevToolsPipe& pipe, const AppContext& context)
    : pipe_(pipe), context_(context), prepared_(std::async(std::launch::async, [assets = context.assets] {
        return prepare_bodies(assets);
      })) {}

json PageServer::patterns() const {
  return json::array({
      {{"urlPattern", context_.config.shell_origin + "/*"}},
      // Every document outside the shell's origin is refused, so the window never leaves it.
      {{"urlPattern", "*"}, {"resourceType", "Document"}},
  });
}

Result<void> PageServer::serve(const json& params, const std::string& session) {
  const std::string request_id = params.value("requestId", "");
  const json empty = json::object();
  const json& request = params.contains("request") ? params["request"] : empty;
  const auto path = own_request_path(request.value("url", ""), context_.config.shell_origin);
  if (!path) {
    // Aborted, not blocked: an aborted navigation leaves the current page in
    // place instead of replacing it with an error page.
    auto r =
        pipe_.send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}}, session);
    if (!r) return r.error();
    return {};
  }

  const EmbeddedAsset* asset = find_asset(context_.assets, *path);
  if (prepared_.valid()) ready_ = prepared_.get();
  bool unpacked = true;
  std::string encoded;
  if (asset != nullptr) {
    if (auto it = ready_.find(asset->name); it != ready_.end()) {
      encoded = std::move(it->second);
      ready_.erase(it);
    } else if (auto data = decompress(*asset)) {
      encoded = base64(*data);
    } else {
      unpacked = false;
      encoded = base64(data.error().message);
    }
  }
  const AnswerHead head = answer_head(asset, unpacked, context_.policy);
  json headers = json::array();
  for (const auto& [name, value] : head.headers) headers.push_back({{"name", name}, {"value", value}});
  auto r = pipe_.send_with_text(
      "Fetch.fulfillRequest",
      {{"requestId", request_id}, {"responseCode", head.status}, {"responseHeaders", headers}}, session,
      "body", encoded);
  if (!r) return r.error();
  return {};
}

}  // namespace corvane::devtools
