#pragma once
// The engine's DevTools pipe: JSON messages, each ended by a NUL byte, going
// out on one pipe and coming back on another. The same on every system; only
// the transport under it differs.
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/devtools/pipe_transport.hpp"

namespace corvane::devtools {

using nlohmann::json;

class DevToolsPipe {
 public:
  explicit DevToolsPipe(std::unique_ptr<PipeTransport> transport);

  bool closed() const { return closed_; }

  // Sends a command without waiting; returns its id. With keep_answer, its
  // answer comes back through next_event() like an event (with "id", no "method").
  Result<int> send(const std::string& method, json params = json::object(), const std::string& session = {},
                   bool keep_answer = false);

  // Sends a command and waits for its answer; events that arrive meanwhile
  // are kept, in order, for next_event().
  Result<json> call(const std::string& method, json params = json::object(), const std::string& session = {},
                    int timeout_ms = 15000);

  struct Command {
    std::string method;
    json params = json::object();
    std::string session = {};
  };
  // Sends the commands back to back and waits until every one has answered;
  // the results come in the commands' order. One round trip instead of many.
  Result<std::vector<json>> call_all(const std::vector<Command>& commands, int timeout_ms = 15000);

  // Sends a command whose params get one more text member, written straight
  // into the message: large bodies are not copied through a JSON value.
  Result<int> send_with_text(const std::string& method, const json& params, const std::string& session,
                             std::string_view name, std::string_view text);

  // The next event (a message with a "method"), or a kept answer, waiting up
  // to timeout_ms. Other answers to send() are dropped. nullopt on timeout.
  Result<std::optional<json>> next_event(int timeout_ms);

  // Whether a complete message is already buffered or queued.
  bool has_pending() const;

 private:
  Result<std::optional<json>> next_message(int timeout_ms);
  Result<void> write_all(std::string_view body);
  Result<void> write_part(std::string_view text);
  std::optional<json> pop_buffered();
  Result<void> fill(int timeout_ms);

  std::unique_ptr<PipeTransport> transport_;
  std::string in_;
  std::deque<json> events_;
  std::set<int> kept_;
  int next_id_ = 0;
  bool closed_ = false;
};

}  // namespace corvane::devtools
