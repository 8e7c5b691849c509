/*
 * Carries commands from the page to the platform services and brings the answers back. The
 * injected script sends JSON text holding the key and a fresh id; Bridge::handle checks the
 * sender, parse_bridge_message checks size, nesting, shape and key, and dispatch runs the command.
 * settle_expression then turns the reply into script that finds the waiting promise by its id. The
 * same key has to reach bridge_script, the Bridge and settle_expression, or messages are refused
 * and answers ignored. The fullscreen command is refused until a window is attached.
 */
#include "core/bridge.hpp"

#include <utility>

#include "core/install_id.hpp"
#include "core/rules.hpp"

namespace corvane {
namespace {

using nlohmann::json;

// Rejects pathological nesting before the parser sees it.
bool shallow_enough(std::string_view text) {
  // Brackets inside a string do not count, so the scan follows quotes and escapes: the text "[[["
  // leaves depth at 0, and an escaped quote does not end the string. Whether brackets match is
  // left to the parser.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      // Sixteen open levels pass; the seventeenth opening bracket stops the scan.
      if (++depth > kMaxBridgeDepth) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

BridgeReply ok(std::int64_t id, json value) { return {id, true, std::move(value)}; }
BridgeReply refuse(std::int64_t id, std::string_view text) { return {id, false, json(std::string(text))}; }

}  // namespace

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Differences are gathered over the full length instead of returning at the first one, so the
  // time taken does not show how many leading characters were right.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

ParsedMessage parse_bridge_message(std::string_view payload, std::string_view key) {
  ParsedMessage out;
  if (payload.size() > kMaxBridgeMessage || !shallow_enough(payload)) return out;
  // The final false turns exceptions off: malformed text comes back as a discarded value, tested
  // on the next line.
  const json msg = json::parse(payload.begin(), payload.end(), nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return out;

  // The id is read before the key because a refusal needs it. Up to here a bad message yields an
  // empty result and no answer; from here on it yields a refusal that rejects the page's promise.
  const auto id = msg.find("id");
  if (id == msg.end() || !id->is_number_integer()) return out;
  const std::int64_t id_value = id->get<std::int64_t>();

  const auto k = msg.find("key");
  if (k == msg.end() || !k->is_string() || !same_key(k->get_ref<const std::string&>(), key)) {
    out.refusal = refuse(id_value, kNotAllowed);
    return out;
  }
  const auto command = msg.find("command");
  const auto args = msg.find("args");
  if (command == msg.end() || !command->is_string() ||
      (args != msg.end() && !args->is_object() && !args->is_null())) {
    out.refusal = refuse(id_value, kNotAllowed);
    return out;
  }
  BridgeRequest request;
  request.id = id_value;
  request.command = command->get<std::string>();
  // Missing or null args leave the default empty object in place, so dispatch can search it
  // without a further check.
  if (args != msg.end() && args->is_object()) request.args = *args;
  out.request = std::move(request);
  return out;
}

Bridge::Bridge(std::string key, const Config& config, BridgeServices services)
    : key_(std::move(key)), config_(config), services_(services) {}

std::optional<BridgeReply> Bridge::handle(std::string_view payload, const BridgeSender& sender) {
  // The sender is tested first, so text from another frame or origin does not reach the JSON
  // parser.
  if (!sender.main_frame || sender.origin != config_.shell_origin) return std::nullopt;
  ParsedMessage parsed = parse_bridge_message(payload, key_);
  if (parsed.refusal) return parsed.refusal;
  if (!parsed.request) return std::nullopt;
  return dispatch(*parsed.request);
}

// Neither key nor sender is checked here; handle() has done both before it calls. A command name
// that matches no branch falls through to the refusal at the end.
BridgeReply Bridge::dispatch(const BridgeRequest& request) {
  const auto id = request.id;
  const json& args = request.args;
  // The returned pointer refers into request.args and is valid only as long as the request. Null
  // stands for a missing argument and for one that is not a string.
  auto text_arg = [&args](const char* name) -> const std::string* {
    const auto it = args.find(name);
    return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  auto failure = [id](const Error& e) { return refuse(id, e.message); };

  if (request.command == "secret_get") {
    auto r = services_.credentials.get();
    if (!r) return failure(r.error());
    // An empty store is a success with a null value, which the page can tell from a failed read.
    return ok(id, r->has_value() ? json(**r) : json(nullptr));
  }
  if (request.command == "secret_set") {
    const std::string* value = text_arg("value");
    if (value == nullptr || !valid_secret(*value)) return refuse(id, kInvalidSecret);
    auto r = services_.credentials.set(*value);
    return r ? ok(id, nullptr) : failure(r.error());
  }
  if (request.command == "secret_clear") {
    auto r = services_.credentials.clear();
    return r ? ok(id, nullptr) : failure(r.error());
  }
  if (request.command == "install_id") {
    auto folder = services_.data_folder.locate();
    if (!folder) return failure(folder.error());
    auto r = install_id(*folder, services_.random);
    return r ? ok(id, *r) : failure(r.error());
  }
  if (request.command == "open_url") {
    const std::string* url = text_arg("url");
    if (url == nullptr || !url_allowed(*url, config_.site_root)) return refuse(id, kNotAllowed);
    auto r = services_.url_opener.open(*url);
    return r ? ok(id, nullptr) : failure(r.error());
  }
  if (request.command == "window_set_fullscreen") {
    const std::string* label = text_arg("label");
    const auto value = args.find("value");
    // The value has to be a real JSON boolean; 1 or "true" is refused.
    if (label == nullptr || *label != "main" || value == args.end() || !value->is_boolean() ||
        services_.window == nullptr) {
      return refuse(id, kNotAllowed);
    }
    auto r = services_.window->set_fullscreen(value->get<bool>());
    return r ? ok(id, nullptr) : failure(r.error());
  }
  return refuse(id, kNotAllowed);
}

std::string bridge_script(std::string_view key, std::string_view binding_name) {
  // The key and the engine's binding are captured before any page script
  // runs; the page only ever sees invoke(). JSON.stringify is captured too so
  // a page script cannot replace it to read the key.
  const std::string k = json(std::string(key)).dump();
  const std::string b = json(std::string(binding_name)).dump();
  const std::string limit = std::to_string(kMaxBridgeMessage);
  // invoke() files its promise under a growing id, and settle() removes the entry before using it,
  // so a second answer for the same id does nothing. In a frame, or without the binding, the
  // script returns before defining anything.
  return R"JS((() => {
  const key = )JS" +
         k + R"JS(;
  const send = globalThis[)JS" +
         b + R"JS(];
  if (typeof send !== 'function' || window !== window.top) return;
  const stringify = JSON.stringify;
  const pending = new Map();
  let next = 0;
  const settle = (k, id, ok, value) => {
    if (k !== key) return;
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value);
    else p.reject(value);
  };
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      const id = ++next;
      let text;
      try {
        text = stringify({ key, id, command: String(command), args: args ?? {} });
      } catch {
        reject('not allowed');
        return;
      }
      if (typeof text !== 'string' || text.length > )JS" +
         limit + R"JS() {
        reject('not allowed');
        return;
      }
      pending.set(id, { resolve, reject });
      send(text);
    });
  const hidden = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(globalThis, '__corvaneSettle', { ...hidden, value: settle });
  Object.defineProperty(globalThis, '__corvane', { ...hidden, value: Object.freeze({ invoke }) });
  // Zooming by keyboard is off: the wall layout is sized for 100 %.
  window.addEventListener(
    'keydown',
    (e) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      if (['+', '=', '-', '_', '0'].includes(e.key) || ['NumpadAdd', 'NumpadSubtract', 'Numpad0'].includes(e.code)) {
        e.preventDefault();
      }
    },
    true,
  );
  // Nor by Ctrl + wheel, nor by a touchpad pinch, which reaches the page as one.
  window.addEventListener(
    'wheel',
    (e) => {
      if (e.ctrlKey) e.preventDefault();
    },
    { capture: true, passive: false },
  );
})();
)JS";
}

std::string settle_expression(std::string_view key, const BridgeReply& reply) {
  // The order must match the parameters of settle() in the script, because the list is spread into
  // them: a reply of 7, true, null calls it with key, 7, true, null.
  const json args = json::array({std::string(key), reply.id, reply.ok, reply.value});
  // ASCII-only output with invalid UTF-8 replaced: the text is evaluated as script.
  const std::string list = args.dump(-1, ' ', true, json::error_handler_t::replace);
  return "globalThis.__corvaneSettle && globalThis.__corvaneSettle(..." + list + ")";
}

}  // namespace corvane
