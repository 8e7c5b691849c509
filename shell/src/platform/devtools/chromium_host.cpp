#include "platform/devtools/chromium_host.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/devtools/page_server.hpp"

namespace corvane::devtools {
namespace {

using Clock = std::chrono::steady_clock;

struct ContextInfo {
  std::string origin;
  std::string frame_id;
  bool is_default = false;
};

// One run of the window, from opening its page until the browser ends.
class ChromiumHost {
 public:
  ChromiumHost(const Config& config, const AppContext& context, Bridge& bridge, EngineProcess& engine,
               HostSystem& system)
      : config_(config),
        bridge_(bridge),
        engine_(engine),
        pipe_(engine.pipe()),
        system_(system),
        server_(engine.pipe(), context) {}
  ChromiumHost(const ChromiumHost&) = delete;
  ChromiumHost& operator=(const ChromiumHost&) = delete;
  // The bridge outlives the window it was given.
  ~ChromiumHost() { bridge_.attach_window(nullptr); }

  Result<void> run();

 private:
  Result<void> start_page();
  Result<void> drain();
  Result<void> handle(const json& event);
  Result<void> answer_bridge(const json& params);
  Result<void> ended(const Error& why) { return judge_end(engine_, why, !session_.empty()); }

  const Config& config_;
  Bridge& bridge_;
  EngineProcess& engine_;
  DevToolsPipe& pipe_;
  HostSystem& system_;
  PageServer server_;
  std::optional<WindowGuard> guard_;  // once the window exists
  std::string session_;               // the window's page
  std::string target_id_;             // the window's page target
  std::string frame_id_;              // its main frame
  std::map<long long, ContextInfo> contexts_;
  bool page_closed_ = false;
  bool stopping_ = false;  // a stop was asked for: the browser was asked to close
};

Result<void> ChromiumHost::run() {
  if (auto r = start_page(); !r) return ended(r.error());

  auto stop_deadline = Clock::time_point::max();
  auto next_check = Clock::now() + WindowGuard::kCheckEvery;
  while (true) {
    if (auto r = drain(); !r) {
      // The pipe closing is the end that was asked for.
      if (stopping_ && pipe_.closed()) return {};
      return ended(r.error());
    }
    const auto now = Clock::now();
    if (stopping_ && now >= stop_deadline) return {};  // the browser is killed on the way out
    if (now >= next_check) {
      if (!stopping_ && !page_closed_) {
        if (auto r = guard_->check(); !r) return ended(r.error());
      }
      next_check = Clock::now() + WindowGuard::kCheckEvery;
      continue;
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::min(next_check, stop_deadline) - now);
    auto stop = system_.wait(std::max(wait, std::chrono::milliseconds(1)));
    if (!stop) return stop.error();
    if (*stop && !stopping_) {
      stopping_ = true;
      stop_deadline = Clock::now() + std::chrono::seconds(5);
      (void)pipe_.send("Browser.close");
    }
    // What the pipe brought is taken at the top of the loop.
  }
}

// The one place the loop takes messages: everything already buffered, after
// at most one read of the pipe, so a chatty engine cannot hold off the size
// check or a request to stop.
Result<void> ChromiumHost::drain() {
  do {
    auto e = pipe_.next_event(0);
    if (!e) return e.error();
    if (e->has_value()) {
      if (auto r = handle(**e); !r) return r;
    }
  } while (pipe_.has_pending());
  return {};
}

Result<void> ChromiumHost::start_page() {
  // Looking for a window manager on the display takes a while (up to 30 ms
  // measured): it is done while the engine starts, before its first answer,
  // not between the set-up and the first page request.
  auto cover = system_.screen_cover();
  if (auto r = pipe_.call("Target.setDiscoverTargets", {{"discover", true}}); !r) return r.error();
  if (auto r = pipe_.call("Target.setAutoAttach",
                          {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
      !r) {
    return r.error();
  }
  // The app window's page attaches on its own; other targets wait their turn.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  std::vector<json> early;
  while (session_.empty()) {
    if (Clock::now() >= deadline) return fail(Errc::engine, "the web engine opened no window");
    auto e = pipe_.next_event(1000);
    if (!e) return e.error();
    if (!e->has_value()) continue;
    const json& m = **e;
    if (m.value("method", "") == "Target.attachedToTarget" &&
        m["params"]["targetInfo"].value("type", "") == "page") {
      session_ = m["params"].value("sessionId", "");
      target_id_ = m["params"]["targetInfo"].value("targetId", "");
    } else {
      early.push_back(m);
    }
  }

  const std::string origin = config_.shell_origin;
  const std::pair<const char*, json> setup[] = {
      {"Fetch.enable", {{"patterns", server_.patterns()}}},
      {"Runtime.enable", json::object()},
      {"Runtime.addBinding", {{"name", kBridgeBinding}}},
      {"Page.enable", json::object()},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", bridge_script(bridge_.key(), kBridgeBinding)}}},
  };
  // Every set-up answer must be in before the page loads, or the first
  // document would start without the bridge. They travel together: one round
  // trip at start-up instead of one per command.
  std::vector<DevToolsPipe::Command> batch;
  for (const auto& [method, params] : setup) batch.push_back({method, params, session_});
  batch.push_back({"Page.getFrameTree", json::object(), session_});
  batch.push_back({"Runtime.runIfWaitingForDebugger", json::object(), session_});
  batch.push_back({"Browser.setDownloadBehavior", {{"behavior", "deny"}}});
  batch.push_back({"Browser.getWindowForTarget", {{"targetId", target_id_}}});
  auto answers = pipe_.call_all(batch);
  if (!answers) return answers.error();
  const json& tree = (*answers)[std::size(setup)];
  frame_id_ = tree.contains("frameTree") ? tree["frameTree"]["frame"].value("id", target_id_) : target_id_;
  const int window_id = answers->back().value("windowId", -1);
  // The page is served by the shell itself, so the engine cannot tell which
  // address space it came from and would ask the user before each request to
  // a service on this machine. Those services are part of this build's own
  // settings, so the shell's origin alone is granted that access. Older
  // engines do not know the permission; their refusal changes nothing, so
  // the answers are not waited for: the engine takes commands in the order
  // they were sent, so the grant is in place before the navigation below.
  if (uses_loopback_service(config_)) {
    for (const char* name : {"loopback-network", "local-network-access"}) {
      if (auto r = pipe_.send("Browser.setPermission",
                              {{"permission", {{"name", name}}}, {"setting", "granted"}, {"origin", origin}});
          !r) {
        return r.error();
      }
    }
  }
  // Neither the first window state nor the navigation is waited for: the
  // state needs no answer, and the navigation's answer only comes once the
  // loop has served the page.
  auto guard = WindowGuard::create(pipe_, window_id, session_, std::move(cover));
  if (!guard) return guard.error();
  guard_.emplace(std::move(*guard));
  bridge_.attach_window(&*guard_);
  if (auto r = pipe_.send("Page.navigate", {{"url", origin + "/"}}, session_); !r) return r.error();

  for (const json& m : early) {
    if (auto r = handle(m); !r) return r;
  }
  return {};
}

Result<void> ChromiumHost::handle(const json& event) {
  if (!event.contains("method")) return guard_->take_answer(event);
  const std::string method = event.value("method", "");
  const std::string session = event.value("sessionId", "");
  const json empty = json::object();
  const json& params = event.contains("params") && event["params"].is_object() ? event["params"] : empty;

  if (method == "Fetch.requestPaused" && session == session_) return server_.serve(params, session);
  if (method == "Runtime.bindingCalled" && session == session_) return answer_bridge(params);

  if (method == "Runtime.executionContextCreated" && session == session_) {
    const json& c = params.contains("context") ? params["context"] : empty;
    const json& aux = c.contains("auxData") && c["auxData"].is_object() ? c["auxData"] : empty;
    contexts_[c.value("id", 0LL)] =
        ContextInfo{c.value("origin", ""), aux.value("frameId", ""), aux.value("isDefault", false)};
    return {};
  }
  if (method == "Runtime.executionContextDestroyed" && session == session_) {
    contexts_.erase(params.value("executionContextId", 0LL));
    return {};
  }
  if (method == "Runtime.executionContextsCleared" && session == session_) {
    contexts_.clear();
    return {};
  }

  if (method == "Target.attachedToTarget") {
    const json& info = params.contains("targetInfo") ? params["targetInfo"] : empty;
    const std::string child = params.value("sessionId", "");
    if (info.value("targetId", "") == target_id_) return {};
    if (info.value("type", "") == "page") {
      // No other window: pages of the web site open through open_url.
      (void)pipe_.send("Target.closeTarget", {{"targetId", info.value("targetId", "")}});
    } else if (!child.empty()) {
      (void)pipe_.send("Runtime.runIfWaitingForDebugger", json::object(), child);
      (void)pipe_.send("Target.detachFromTarget", {{"sessionId", child}});
    }
    return {};
  }
  if (method == "Target.targetCreated") {
    const json& info = params.contains("targetInfo") ? params["targetInfo"] : empty;
    if (info.value("type", "") == "page" && info.value("targetId", "") != target_id_) {
      (void)pipe_.send("Target.closeTarget", {{"targetId", info.value("targetId", "")}});
    }
    return {};
  }
  if ((method == "Target.targetDestroyed" && params.value("targetId", "") == target_id_) ||
      (method == "Target.detachedFromTarget" && params.value("sessionId", "") == session_)) {
    page_closed_ = true;
    return {};
  }
  if (method == "Inspector.targetCrashed" && session == session_) {
    // The page's renderer died: load the page again rather than leave a dead window.
    (void)pipe_.send("Page.navigate", {{"url", config_.shell_origin + "/"}}, session_);
    return {};
  }
  return {};
}

// A message of the page's bridge script. The bridge decides what it accepts,
// from what it is told of the sender: whether the context is the window's top
// document in the page world, and its origin.
Result<void> ChromiumHost::answer_bridge(const json& params) {
  if (params.value("name", "") != kBridgeBinding) return {};
  const long long context_id = params.value("executionContextId", 0LL);
  BridgeSender sender;
  if (const auto it = contexts_.find(context_id); it != contexts_.end()) {
    sender.main_frame = it->second.is_default && it->second.frame_id == frame_id_;
    sender.origin = it->second.origin;
  }
  const std::string payload = params.contains("payload") && params["payload"].is_string()
                                  ? params["payload"].get<std::string>()
                                  : std::string();
  if (auto reply = bridge_.handle(payload, sender)) {
    auto sent = pipe_.send(
        "Runtime.evaluate",
        {{"expression", settle_expression(bridge_.key(), *reply)}, {"contextId", context_id}}, session_);
    if (!sent) return sent.error();
  }
  return {};
}

}  // namespace

Result<void> run_host(const Config& config, const AppContext& context, Bridge& bridge, EngineProcess& engine,
                      HostSystem& system) {
  ChromiumHost host(config, context, bridge, engine, system);
  return host.run();
}

}  // namespace corvane::devtools
