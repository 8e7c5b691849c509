// The window and its web view: the system's Chromium, driven over its DevTools
// pipe. The host opens the window's page with the bridge in place (a binding
// and a document-start script), answers the bridge's messages, keeps other
// windows from opening, and runs the one loop that takes the engine's
// messages, the size checks and the stop signals until the browser ends.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "core/app.hpp"
#include "platform/devtools/page_server.hpp"
#include "platform/linux/browser_process.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/stop_signals.hpp"
#include "platform/linux/window_guard.hpp"

namespace corvane::linux_os {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBinding = "__corvaneIpc";

struct ContextInfo {
  std::string origin;
  std::string frame_id;
  bool is_default = false;
};

// One run of the window, from opening its page until the browser ends.
class ChromiumHost {
 public:
  ChromiumHost(const Config& config, const AppContext& context, Bridge& bridge, BrowserProcess& browser,
               const StopSignals& signals)
      : config_(config),
        bridge_(bridge),
        browser_(browser),
        pipe_(browser.pipe()),
        signals_(signals),
        server_(browser.pipe(), context) {}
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
  Result<void> ended(const Error& why) { return browser_.ended(why, !session_.empty()); }

  const Config& config_;
  Bridge& bridge_;
  BrowserProcess& browser_;
  DevToolsPipe& pipe_;
  const StopSignals& signals_;
  devtools::PageServer server_;
  std::optional<WindowGuard> guard_;  // once the window exists
  std::string session_;               // the window's page
  std::string target_id_;             // the window's page target
  std::string frame_id_;              // its main frame
  std::map<long long, ContextInfo> contexts_;
  bool page_closed_ = false;
  bool stopping_ = false;  // a stop signal came: the browser was asked to close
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
    pollfd fds[2] = {{browser_.read_fd(), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<long>(1, wait.count())));
    if (ready < 0 && errno != EINTR) {
      return fail(Errc::system, std::string("cannot wait for the web engine: ") + std::strerror(errno));
    }
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      signals_.drain();
      if (!stopping_) {
        stopping_ = true;
        stop_deadline = Clock::now() + std::chrono::seconds(5);
        (void)pipe_.send("Browser.close");
      }
    }
    // What the pipe brought is taken at the top of the loop.
  }
}

// The one place the loop takes messages: everything already buffered, after
// at most one read of the pipe, so a chatty engine cannot hold off the size
// check or a stop signal.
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
      {"Runtime.addBinding", {{"name", kBinding}}},
      {"Page.enable", json::object()},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", bridge_script(bridge_.key(), kBinding)}}},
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
  // engines do not know the permission; their refusal changes nothing.
  if (uses_loopback_service(config_)) {
    for (const char* name : {"loopback-network", "local-network-access"}) {
      (void)pipe_.call("Browser.setPermission",
                       {{"permission", {{"name", name}}}, {"setting", "granted"}, {"origin", origin}});
    }
  }
  // Neither the first window state nor the navigation is waited for: the
  // state needs no answer, and the navigation's answer only comes once the
  // loop has served the page.
  auto guard = WindowGuard::create(pipe_, window_id, session_, browser_.pid());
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
  if (params.value("name", "") != kBinding) return {};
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

// The engine as the core sees it: the checks that come before any browser,
// then one host run.
class ChromiumEngine final : public Engine {
 public:
  explicit ChromiumEngine(const Config& config) : config_(config) {}
  Result<void> run(const AppContext& context, Bridge& bridge) override;

 private:
  const Config& config_;
};

Result<void> ChromiumEngine::run(const AppContext& context, Bridge& bridge) {
  auto program = find_browser();
  if (!program) return program.error();
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return fail(Errc::engine,
                "no display to open the window on (DISPLAY is not set); on a machine without one, "
                "run it under xvfb-run");
  }

  XdgDataFolder data(config_.app_id);
  auto folder = data.locate();
  if (!folder) return folder.error();
  const auto profile = *folder / "engine";
  std::error_code ec;
  std::filesystem::create_directories(profile, ec);
  if (ec) return fail(Errc::file, "cannot create " + profile.string() + ": " + ec.message());

  auto signals = StopSignals::create();
  if (!signals) return signals.error();
  // A broken pipe must come back as EPIPE (and our message), not kill us silently.
  ::signal(SIGPIPE, SIG_IGN);

  auto browser = BrowserProcess::create(*program, profile);
  if (!browser) return browser.error();
  // Declared last, so it goes first: a browser still running is ended before
  // the failure is reported, and the signals get their default actions back last.
  ChromiumHost host(config_, context, bridge, *browser, *signals);
  return host.run();
}

}  // namespace
}  // namespace corvane::linux_os

namespace corvane {

std::unique_ptr<Engine> make_engine(const Config& config) {
  return std::make_unique<linux_os::ChromiumEngine>(config);
}

}  // namespace corvane
