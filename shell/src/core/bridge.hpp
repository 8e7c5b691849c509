#pragma once
// The command bridge: the page's invoke(command, args) arrives as one JSON
// message {key, id, command, args}; the answer settles the page's promise with
// a JSON result or a failure text.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"

namespace corvane {

inline constexpr std::size_t kMaxBridgeMessage = 64 * 1024;
inline constexpr int kMaxBridgeDepth = 16;

inline constexpr std::string_view kInvalidSecret = "invalid secret";
inline constexpr std::string_view kNotAllowed = "not allowed";

struct BridgeRequest {
  std::int64_t id = 0;
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

struct BridgeReply {
  std::int64_t id = 0;
  bool ok = false;
  nlohmann::json value;  // the result, or the failure text
};

// Where a message came from, as the engine reports it.
struct BridgeSender {
  bool main_frame = false;  // the window's top document, page world
  std::string origin;
};

// Reads a message. Errc::protocol when it is not one (no answer is possible),
// Errc::refused (with the id) when it is one but carries the wrong key.
struct ParsedMessage {
  std::optional<BridgeRequest> request;  // set when the message may run
  std::optional<BridgeReply> refusal;    // set when it is answered with a refusal
};
ParsedMessage parse_bridge_message(std::string_view payload, std::string_view key);

// Constant-time comparison of the message key.
bool same_key(std::string_view a, std::string_view b);

struct BridgeServices {
  CredentialStore& credentials;
  DataFolder& data_folder;
  UrlOpener& url_opener;
  RandomSource& random;
  WindowControl* window = nullptr;  // set once the window exists
};

class Bridge {
 public:
  Bridge(std::string key, const Config& config, BridgeServices services);

  const std::string& key() const { return key_; }
  void attach_window(WindowControl* window) { services_.window = window; }

  // One message in, at most one answer out. Messages from another frame or
  // origin get no answer at all: nothing is sent back into a foreign context.
  std::optional<BridgeReply> handle(std::string_view payload, const BridgeSender& sender);

  // Runs one command; failures come back as their text.
  BridgeReply dispatch(const BridgeRequest& request);

 private:
  std::string key_;
  const Config& config_;
  BridgeServices services_;
};

// The script placed in every document before the page's own: it defines
// window.__corvane.invoke and the hidden answer hook.
std::string bridge_script(std::string_view key, std::string_view binding_name);

// The expression that settles the page's promise for a reply.
std::string settle_expression(std::string_view key, const BridgeReply& reply);

}  // namespace corvane
