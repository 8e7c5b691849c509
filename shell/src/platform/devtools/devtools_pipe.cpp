/*
 * Frames JSON commands and messages with NUL bytes over a transport and pairs answers with
 * commands by a rising id. Outgoing text passes through write_all; incoming bytes gather in in_
 * until pop_buffered can cut a whole message from them. Two readers share that stream: call_all
 * takes the answers it waits for and queues events in events_, and next_event empties that queue
 * before reading more. Ids in kept_ mark answers that must travel with the events instead of being
 * dropped. Once the transport reports its end, closed_ stays set and further reads fail at once.
 */
#include "platform/devtools/devtools_pipe.hpp"

#include <algorithm>
#include <chrono>

namespace corvane::devtools {
namespace {

// Far above any answer we ask for; a runaway stream must not eat the memory.
constexpr std::size_t kMaxMessage = 512u * 1024u * 1024u;

Error pipe_closed() { return fail(Errc::engine, "the connection to the web engine was closed"); }

}  // namespace

DevToolsPipe::DevToolsPipe(std::unique_ptr<PipeTransport> transport) : transport_(std::move(transport)) {}

Result<int> DevToolsPipe::send(const std::string& method, json params, const std::string& session,
                               bool keep_answer) {
  // Ids start at 1 and are shared with send_with_text, so an answer's id points to one command
  // only.
  const int id = ++next_id_;
  if (keep_answer) kept_.insert(id);
  json msg{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) msg["sessionId"] = session;
  // Invalid UTF-8 becomes the replacement character instead of throwing. dump also escapes control
  // characters, so the text holds no raw NUL that would end the message early.
  std::string text = msg.dump(-1, ' ', false, json::error_handler_t::replace);
  if (auto r = write_all(text); !r) return r.error();
  return id;
}

// Builds the message by splicing: both serialized objects lose their closing brace, the text goes
// in as the last member of params, and the braces are put back at the end. params must be an
// object, and the id is not kept, so next_event drops the answer.
Result<int> DevToolsPipe::send_with_text(const std::string& method, const json& params,
                                         const std::string& session, std::string_view name,
                                         std::string_view text) {
  const int id = ++next_id_;
  json head{{"id", id}, {"method", method}};
  if (!session.empty()) head["sessionId"] = session;
  std::string p = params.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string h = head.dump(-1, ' ', false, json::error_handler_t::replace);
  const std::string member = json(std::string(name)).dump();
  // {..head..,"params":{..params..,"name":"text"}}
  std::string out;
  out.reserve(h.size() + p.size() + member.size() + text.size() + 32);
  out.append(h, 0, h.size() - 1);
  out += ",\"params\":";
  out.append(p, 0, p.size() - 1);
  // Empty params serialize as "{}", two bytes, and need no comma before the new member.
  if (p.size() > 2) out += ',';
  out += member;
  out += ":\"";
  for (char c : text) {
    // Base64 needs no escapes; other text gets the ones JSON requires.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  out += "\"}}";
  if (auto r = write_all(out); !r) return r.error();
  return id;
}

// The terminator's length is given explicitly, since a view made from the bare literal would stop
// at the NUL and be empty.
Result<void> DevToolsPipe::write_all(std::string_view body) {
  // The message, then its NUL terminator, without copying the message.
  const std::string_view parts[] = {body, std::string_view("\0", 1)};
  for (const std::string_view text : parts) {
    if (auto r = write_part(text); !r) return r;
  }
  return {};
}

Result<void> DevToolsPipe::write_part(std::string_view text) {
  auto r = transport_->write(text);
  if (!r) return r.error();
  if (r->closed) {
    closed_ = true;
    return pipe_closed();
  }
  return {};
}

// Does a single read of at most 64 KiB, which may bring part of a message or several. A read of
// zero bytes still succeeds, so callers must look in in_ for a terminator. The size limit applies
// to everything buffered, not to one message.
Result<void> DevToolsPipe::fill(int timeout_ms) {
  if (closed_) return pipe_closed();
  char buf[64 * 1024];
  auto r = transport_->read(buf, timeout_ms);
  if (!r) return r.error();
  if (r->closed) {
    closed_ = true;
    return pipe_closed();
  }
  in_.append(buf, r->bytes);
  if (in_.size() > kMaxMessage) return fail(Errc::protocol, "the web engine sent an oversized message");
  return {};
}

std::optional<json> DevToolsPipe::pop_buffered() {
  while (true) {
    const auto end = in_.find('\0');
    if (end == std::string::npos) return std::nullopt;
    json msg = json::parse(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    // Erased before the validity check, so text that is not a JSON object is skipped once and the
    // loop moves on to the next message.
    in_.erase(0, end + 1);
    if (!msg.is_discarded() && msg.is_object()) return msg;
  }
}

bool DevToolsPipe::has_pending() const { return !events_.empty() || in_.find('\0') != std::string::npos; }

Result<std::optional<json>> DevToolsPipe::next_message(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // Buffered messages come before the deadline check, so one that is already complete is
    // returned even when time has run out.
    if (auto msg = pop_buffered()) return std::optional<json>(std::move(*msg));
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && timeout_ms > 0) return std::optional<json>{};
    if (auto r = fill(timeout_ms > 0 ? static_cast<int>(left.count()) : 0); !r) return r.error();
    // With a zero timeout one read is made; the loop goes round again only if that read completed
    // a message.
    if (timeout_ms == 0 && in_.find('\0') == std::string::npos) return std::optional<json>{};
  }
}

Result<json> DevToolsPipe::call(const std::string& method, json params, const std::string& session,
                                int timeout_ms) {
  auto answers = call_all({{method, std::move(params), session}}, timeout_ms);
  if (!answers) return answers.error();
  return std::move(answers->front());
}

// Answers may arrive in any order, so each is stored at its command's position: with ids 7, 8 and
// 9, the answer to 8 fills slot 1. An empty list returns an empty result without reading.
Result<std::vector<json>> DevToolsPipe::call_all(const std::vector<Command>& commands, int timeout_ms) {
  std::vector<int> ids;
  for (const auto& c : commands) {
    auto id = send(c.method, c.params, c.session);
    if (!id) return id.error();
    ids.push_back(*id);
  }
  std::vector<std::optional<json>> results(commands.size());
  std::size_t missing = commands.size();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (missing > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(Errc::engine, "the web engine did not answer " + commands[0].method);
    auto msg = next_message(static_cast<int>(left.count()));
    if (!msg) return msg.error();
    if (!msg->has_value()) continue;
    json& m = **msg;
    const auto got = m.find("id");
    const bool answer = got != m.end() && got->is_number_integer();
    // Events and kept answers belong to next_event and are queued in arrival order. Erasing the id
    // both tests for it and uses it up.
    if (m.contains("method") || (answer && kept_.erase(got->get<int>()) > 0)) {
      events_.push_back(std::move(m));
      continue;
    }
    if (!answer) continue;
    const auto at = std::find(ids.begin(), ids.end(), got->get<int>());
    // An answer to an earlier command that nobody waits for, such as a plain send, is dropped
    // here.
    if (at == ids.end()) continue;
    const auto index = static_cast<std::size_t>(at - ids.begin());
    // The first error ends the whole batch: results gathered so far are discarded, and answers
    // still on their way are dropped by later reads.
    if (const auto err = m.find("error"); err != m.end()) {
      const std::string text = err->is_object() && err->contains("message") && (*err)["message"].is_string()
                                   ? (*err)["message"].get<std::string>()
                                   : err->dump();
      return fail(Errc::engine, commands[index].method + " failed: " + text);
    }
    const auto result = m.find("result");
    results[index] = result != m.end() ? *result : json::object();
    // Counts answers, not filled slots, so it relies on the engine answering each id once; every
    // slot must be filled before the results are unwrapped below.
    --missing;
  }
  std::vector<json> out;
  for (auto& r : results) out.push_back(std::move(*r));
  return out;
}

Result<std::optional<json>> DevToolsPipe::next_event(int timeout_ms) {
  if (!events_.empty()) {
    json e = std::move(events_.front());
    events_.pop_front();
    return std::optional<json>(std::move(e));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // Clamped at zero, because next_message treats zero as a single read without waiting.
    const auto left = std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
               .count());
    auto msg = next_message(static_cast<int>(left));
    if (!msg) return msg.error();
    if (!msg->has_value()) return std::optional<json>{};
    const json& m = **msg;
    if (m.contains("method")) return msg;
    if (const auto got = m.find("id");
        got != m.end() && got->is_number_integer() && kept_.erase(got->get<int>()) > 0) {
      return msg;
    }
    // With no time left, a dropped answer ends the call even if more messages are buffered;
    // has_pending tells the caller to ask again.
    if (left == 0) return std::optional<json>{};
  }
}

}  // namespace corvane::devtools
