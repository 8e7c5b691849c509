// The window and its web view: the system's Chromium, driven over its DevTools
// pipe. Chromium reads commands on descriptor 3 and answers on descriptor 4.
// The shell serves the page through request interception, places the bridge
// through a binding and a document-start script, keeps the window at least at
// its minimum size and ends when the browser does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "core/app.hpp"
#include "core/rules.hpp"
#include "platform/linux/devtools_pipe.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/spawn.hpp"
#include "platform/linux/x11_screen.hpp"

namespace corvane::linux_os {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 640;
constexpr auto kSizeCheck = std::chrono::milliseconds(400);
constexpr const char* kBinding = "__corvaneIpc";

// --- signals: SIGINT/SIGTERM/SIGHUP close the window instead of killing us ---

int g_signal_pipe = -1;

extern "C" void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(g_signal_pipe, &byte, 1);
  errno = saved;
}

class StopSignals {
 public:
  Result<void> install() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      return fail(Errc::system, std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    read_.reset(fds[0]);
    write_.reset(fds[1]);
    g_signal_pipe = write_.get();
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
    return {};
  }
  ~StopSignals() {
    if (!write_.valid()) return;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
    g_signal_pipe = -1;
  }
  int fd() const { return read_.get(); }

 private:
  UniqueFd read_;
  UniqueFd write_;
};

// --- the browser process ---

class BrowserProcess {
 public:
  explicit BrowserProcess(pid_t pid) : pid_(pid) {}
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;
  ~BrowserProcess() {
    if (pid_ <= 0) return;
    // Still running on the way out (a failure path): ask, then insist.
    ::kill(pid_, SIGTERM);
    if (!wait_for(std::chrono::seconds(3))) {
      ::kill(pid_, SIGKILL);
      wait_for(std::chrono::seconds(3));
    }
  }

  // Waits up to the limit for the process to end; true once it has.
  bool wait_for(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = -1;
        status_ = status;
        return true;
      }
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  std::string describe_end() const {
    if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
    return "unknown status";
  }
  bool ended_cleanly() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

 private:
  pid_t pid_;
  int status_ = 0;
};

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const auto end = std::min(dirs.find(':', start), dirs.size());
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> browser_args(const std::filesystem::path& profile) {
  std::vector<std::string> args{
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile.string(),
      // The browser makes no connections of its own.
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--disable-breakpad",
      "--no-pings",
      "--metrics-recording-only",
      "--password-store=basic",
      "--disable-features=Translate,MediaRouter,OptimizationHints,DialMediaRouteProvider,"
      "AutofillServerCommunication,InterestFeedContentSuggestions,CertificateTransparencyComponentUpdater",
      "--autoplay-policy=no-user-gesture-required",
      // Kiosk mode is what keeps the engine's "press and hold Esc to exit"
      // bubble off a wall screen each time it goes full screen; the window is
      // still put to maximized, normal or full screen below as the app asks.
      "--kiosk",
      // Wall screens are touch screens: a two-finger pinch must not zoom the
      // wall (Ctrl + wheel is refused by the page script for the same reason).
      "--disable-pinch",
      "--class=corvane-board",
      // An empty document: about:blank would open a tabbed window rather than an app window.
      "--app=data:text/html,",
      // The restored size is the minimum; the window is maximized once it exists.
      "--window-size=" + std::to_string(kMinWidth) + "," + std::to_string(kMinHeight),
  };
  // Chromium refuses to start its sandbox as root; running as root is a
  // development or CI set-up, never a normal desktop session.
  if (::geteuid() == 0) {
    args.emplace_back("--no-sandbox");
    args.emplace_back("--test-type");  // drops the unsupported-flag info bar
  }
  return args;
}

// The window wears the system's frame and title bar rather than the browser's
// own. That is a profile preference, so it is put in place before the start.
void prepare_profile(const std::filesystem::path& profile) {
  // The system's frame, and no password or form store of the engine's own:
  // the sign-in form must never leave an account password in a profile file,
  // and a "save password?" bubble has no place on a wall screen.
  const std::pair<json::json_pointer, bool> wanted[] = {
      {json::json_pointer("/browser/custom_chrome_frame"), false},
      {json::json_pointer("/credentials_enable_service"), false},
      {json::json_pointer("/profile/password_manager_enabled"), false},
      {json::json_pointer("/autofill/profile_enabled"), false},
      {json::json_pointer("/autofill/credit_card_enabled"), false},
  };
  const auto file = profile / "Default" / "Preferences";
  json prefs = json::object();
  if (std::ifstream in(file); in) {
    prefs = json::parse(in, nullptr, false);
    if (prefs.is_discarded() || !prefs.is_object()) return;  // not ours to repair
  }
  bool changed = false;
  for (const auto& [where, value] : wanted) {
    if (prefs.contains(where) && prefs[where] == value) continue;
    prefs[where] = value;
    changed = true;
  }
  if (!changed) return;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::trunc);
  out << prefs.dump();
}

// True when one of the services this build talks to lives on this machine
// (the local stack's preset).
bool uses_loopback_service(const Config& config) {
  std::vector<std::string> origins = {origin_of(config.api_base), origin_of(config.board_origin)};
  origins.insert(origins.end(), config.conference_origins.begin(), config.conference_origins.end());
  origins.insert(origins.end(), config.speech_origins.begin(), config.speech_origins.end());
  for (const std::string& o : origins) {
    const auto host_at = o.find("://");
    if (host_at == std::string::npos) continue;
    const std::string_view host = std::string_view(o).substr(host_at + 3);
    if (host.starts_with("127.") || host.starts_with("localhost") || host.starts_with("[::1]")) return true;
  }
  return false;
}

// Asset bodies ready to send (Base64 of the decompressed file), made ahead of
// the first requests. Source maps are left out: only developer tools ask for them.
std::map<std::string, std::string, std::less<>> prepare_bodies(std::span<const EmbeddedAsset> assets) {
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& a : assets) {
    if (a.name.ends_with(".map")) continue;
    if (auto body = decompress(a)) out.emplace(std::string(a.name), base64(*body));
  }
  return out;
}

struct ContextInfo {
  std::string origin;
  std::string frame_id;
  bool is_default = false;
};

class ChromiumHost final : public Engine, public WindowControl {
 public:
  explicit ChromiumHost(const Config& config) : config_(config) {}

  Result<void> run(const AppContext& context, Bridge& bridge) override;
  Result<void> set_fullscreen(bool on) override;

 private:
  Result<void> start_page(const AppContext& context, Bridge& bridge);
  Result<void> handle(const json& event, const AppContext& context, Bridge& bridge);
  Result<void> serve(const json& params, const std::string& session, const AppContext& context);
  Result<void> request_sizes();
  Result<void> on_answer(const json& answer);
  Result<std::string> window_state();
  void keep_covering_screen();

  const Config& config_;
  std::unique_ptr<DevToolsPipe> pipe_;
  std::string session_;    // the window's page
  std::string target_id_;  // the window's page target
  std::string frame_id_;   // its main frame
  int window_id_ = -1;
  std::string state_before_fullscreen_ = "maximized";
  std::unique_ptr<X11Display> x11_;
  bool covering_screen_ = false;  // no window manager: the window is kept over the whole screen
  pid_t engine_pid_ = -1;
  bool page_closed_ = false;
  // The size check runs without blocking: both readings are asked for and
  // judged when both answers are in, so a busy page never stalls the loop.
  int bounds_request_ = 0;
  int metrics_request_ = 0;
  std::optional<json> bounds_;
  std::optional<json> metrics_;
  Clock::time_point sizes_asked_{};
  std::map<long long, ContextInfo> contexts_;
  std::future<std::map<std::string, std::string, std::less<>>> prepared_;
  std::map<std::string, std::string, std::less<>> ready_;  // taken from prepared_, each used once
};

Result<void> ChromiumHost::run(const AppContext& context, Bridge& bridge) {
  const auto chromium = find_on_path("chromium");
  if (!chromium) {
    return fail(Errc::engine,
                "the web engine Chromium was not found (no \"chromium\" on PATH); install the "
                "\"chromium\" package, e.g. sudo apt install chromium");
  }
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

  prepare_profile(profile);

  StopSignals signals;
  if (auto r = signals.install(); !r) return r.error();
  // A broken pipe must come back as EPIPE (and our message), not kill us silently.
  ::signal(SIGPIPE, SIG_IGN);

  int to_engine[2];
  int from_engine[2];
  if (::pipe2(to_engine, O_CLOEXEC) != 0 || ::pipe2(from_engine, O_CLOEXEC) != 0) {
    return fail(Errc::system, std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  UniqueFd engine_reads(to_engine[0]), we_write(to_engine[1]);
  UniqueFd we_read(from_engine[0]), engine_writes(from_engine[1]);

  SpawnPlan plan{*chromium,
                 browser_args(profile),
                 {{engine_reads.get(), 3}, {engine_writes.get(), 4}},
                 std::getenv("CORVANE_ENGINE_LOG") == nullptr};
  auto pid = spawn(plan);
  if (!pid) return pid.error();
  BrowserProcess browser(*pid);
  engine_pid_ = *pid;
  // The browser takes a second or two to open its window; meanwhile the
  // page's files are unpacked and encoded, off the path to the first paint.
  prepared_ = std::async(std::launch::async, [assets = context.assets] { return prepare_bodies(assets); });
  engine_reads.reset();
  engine_writes.reset();
  pipe_ = std::make_unique<DevToolsPipe>(std::move(we_write), std::move(we_read));
  bridge.attach_window(this);

  auto ended = [&](const Error& why) -> Result<void> {
    // The pipe broke: see how the browser ended. Closing the window ends it cleanly.
    if (!pipe_->closed()) return why;
    if (!browser.wait_for(std::chrono::seconds(10))) {
      return fail(Errc::engine, "the web engine stopped answering");
    }
    if (browser.ended_cleanly() && !session_.empty()) return {};
    if (session_.empty()) {
      return fail(Errc::engine,
                  "the web engine stopped before opening its window (" + browser.describe_end() + ")");
    }
    return fail(Errc::engine, "the web engine stopped unexpectedly (" + browser.describe_end() + ")");
  };

  if (auto r = start_page(context, bridge); !r) return ended(r.error());

  bool stopping = false;
  auto stop_deadline = Clock::time_point::max();
  auto next_check = Clock::now() + kSizeCheck;
  while (true) {
    while (pipe_->has_pending()) {
      auto e = pipe_->next_event(0);
      if (!e) return ended(e.error());
      if (!e->has_value()) break;
      if (auto r = handle(**e, context, bridge); !r) return ended(r.error());
    }
    const auto now = Clock::now();
    if (stopping && now >= stop_deadline) return {};  // the browser is killed on the way out
    if (now >= next_check) {
      if (!stopping && !page_closed_) {
        if (auto r = request_sizes(); !r) return ended(r.error());
      }
      next_check = Clock::now() + kSizeCheck;
      continue;
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::min(next_check, stop_deadline) - now);
    pollfd fds[2] = {{pipe_->read_fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<long>(1, wait.count())));
    if (ready < 0 && errno != EINTR) {
      return fail(Errc::system, std::string("cannot wait for the web engine: ") + std::strerror(errno));
    }
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      char drain[16];
      while (::read(signals.fd(), drain, sizeof drain) > 0) {
      }
      if (!stopping) {
        stopping = true;
        stop_deadline = Clock::now() + std::chrono::seconds(5);
        (void)pipe_->send("Browser.close");
      }
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      auto e = pipe_->next_event(0);
      if (!e) {
        if (stopping && pipe_->closed()) return {};
        return ended(e.error());
      }
      if (e->has_value()) {
        if (auto r = handle(**e, context, bridge); !r) return ended(r.error());
      }
    }
  }
}

Result<void> ChromiumHost::start_page(const AppContext& context, Bridge& bridge) {
  if (auto r = pipe_->call("Target.setDiscoverTargets", {{"discover", true}}); !r) return r.error();
  if (auto r = pipe_->call("Target.setAutoAttach",
                           {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
      !r) {
    return r.error();
  }
  // The app window's page attaches on its own; other targets wait their turn.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  std::vector<json> early;
  while (session_.empty()) {
    if (Clock::now() >= deadline) return fail(Errc::engine, "the web engine opened no window");
    auto e = pipe_->next_event(1000);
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
  const json patterns = json::array({
      {{"urlPattern", origin + "/*"}},
      // Every document outside the shell's origin is refused, so the window never leaves it.
      {{"urlPattern", "*"}, {"resourceType", "Document"}},
  });
  const std::pair<const char*, json> setup[] = {
      {"Fetch.enable", {{"patterns", patterns}}},
      {"Runtime.enable", json::object()},
      {"Runtime.addBinding", {{"name", kBinding}}},
      {"Page.enable", json::object()},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", bridge_script(bridge.key(), kBinding)}}},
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
  auto answers = pipe_->call_all(batch);
  if (!answers) return answers.error();
  const json& tree = (*answers)[std::size(setup)];
  frame_id_ = tree.contains("frameTree") ? tree["frameTree"]["frame"].value("id", target_id_) : target_id_;
  window_id_ = answers->back().value("windowId", -1);
  // The page is served by the shell itself, so the engine cannot tell which
  // address space it came from and would ask the user before each request to
  // a service on this machine. Those services are part of this build's own
  // settings, so the shell's origin alone is granted that access. Older
  // engines do not know the permission; their refusal changes nothing.
  if (uses_loopback_service(config_)) {
    for (const char* name : {"loopback-network", "local-network-access"}) {
      (void)pipe_->call("Browser.setPermission",
                        {{"permission", {{"name", name}}}, {"setting", "granted"}, {"origin", origin}});
    }
  }
  // Neither is waited for: the maximize needs no answer, and the navigation's
  // answer only comes once the loop below has served the page.
  // Kiosk set-ups often run the engine on a bare X display, where maximize and
  // full screen are requests to a window manager that is not there. There the
  // window is kept covering the screen, which is what both mean on such a
  // display; the engine itself keeps a normal window a pixel short of it.
  x11_ = X11Display::open();
  covering_screen_ = x11_ && !x11_->window_manager_running();
  if (covering_screen_) {
    // Out of the kiosk start's full screen, which nothing carried out, into a
    // plain window that the size check then places.
    if (auto r = pipe_->send("Browser.setWindowBounds",
                             {{"windowId", window_id_}, {"bounds", {{"windowState", "normal"}}}});
        !r) {
      return r.error();
    }
  } else if (auto r = pipe_->send("Browser.setWindowBounds",
                                  {{"windowId", window_id_}, {"bounds", {{"windowState", "maximized"}}}});
             !r) {
    return r.error();
  }
  if (auto r = pipe_->send("Page.navigate", {{"url", origin + "/"}}, session_); !r) return r.error();

  for (const json& m : early) {
    if (auto r = handle(m, context, bridge); !r) return r;
  }
  return {};
}

Result<void> ChromiumHost::handle(const json& event, const AppContext& context, Bridge& bridge) {
  if (!event.contains("method")) return on_answer(event);
  const std::string method = event.value("method", "");
  const std::string session = event.value("sessionId", "");
  const json empty = json::object();
  const json& params = event.contains("params") && event["params"].is_object() ? event["params"] : empty;

  if (method == "Fetch.requestPaused" && session == session_) return serve(params, session, context);

  if (method == "Runtime.bindingCalled" && session == session_) {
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
    if (auto reply = bridge.handle(payload, sender)) {
      auto sent = pipe_->send(
          "Runtime.evaluate",
          {{"expression", settle_expression(bridge.key(), *reply)}, {"contextId", context_id}}, session_);
      if (!sent) return sent.error();
    }
    return {};
  }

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
      (void)pipe_->send("Target.closeTarget", {{"targetId", info.value("targetId", "")}});
    } else if (!child.empty()) {
      (void)pipe_->send("Runtime.runIfWaitingForDebugger", json::object(), child);
      (void)pipe_->send("Target.detachFromTarget", {{"sessionId", child}});
    }
    return {};
  }
  if (method == "Target.targetCreated") {
    const json& info = params.contains("targetInfo") ? params["targetInfo"] : empty;
    if (info.value("type", "") == "page" && info.value("targetId", "") != target_id_) {
      (void)pipe_->send("Target.closeTarget", {{"targetId", info.value("targetId", "")}});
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
    (void)pipe_->send("Page.navigate", {{"url", config_.shell_origin + "/"}}, session_);
    return {};
  }
  return {};
}

Result<void> ChromiumHost::serve(const json& params, const std::string& session, const AppContext& context) {
  const std::string request_id = params.value("requestId", "");
  const json empty = json::object();
  const json& request = params.contains("request") ? params["request"] : empty;
  const std::string url = request.value("url", "");
  const std::string origin = config_.shell_origin;

  if (url != origin && url.rfind(origin + "/", 0) != 0) {
    // Aborted, not blocked: an aborted navigation leaves the current page in
    // place instead of replacing it with an error page.
    auto r =
        pipe_->send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}}, session);
    if (!r) return r.error();
    return {};
  }
  std::string path = url.substr(origin.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";

  const EmbeddedAsset* asset = find_asset(context.assets, path);
  if (prepared_.valid()) ready_ = prepared_.get();
  json headers = json::array();
  int status = 200;
  std::string encoded;
  if (asset == nullptr) {
    status = 404;
    headers.push_back({{"name", "Content-Type"}, {"value", "text/plain"}});
  } else {
    if (auto it = ready_.find(asset->name); it != ready_.end()) {
      encoded = std::move(it->second);
      ready_.erase(it);
    } else if (auto data = decompress(*asset)) {
      encoded = base64(*data);
    } else {
      status = 500;
      encoded = base64(data.error().message);
    }
    const bool ok = status == 200;
    headers.push_back(
        {{"name", "Content-Type"}, {"value", ok ? std::string(mime_type(asset->name)) : "text/plain"}});
    if (ok && is_html(asset->name)) {
      headers.push_back({{"name", "Content-Security-Policy"}, {"value", context.policy}});
    }
  }
  headers.push_back({{"name", "Cache-Control"}, {"value", "no-cache"}});
  auto r = pipe_->send_with_text(
      "Fetch.fulfillRequest",
      {{"requestId", request_id}, {"responseCode", status}, {"responseHeaders", headers}}, session, "body",
      encoded);
  if (!r) return r.error();
  return {};
}

Result<std::string> ChromiumHost::window_state() {
  auto bounds = pipe_->call("Browser.getWindowBounds", {{"windowId", window_id_}});
  if (!bounds) return bounds.error();
  return (*bounds)["bounds"].value("windowState", "normal");
}

void ChromiumHost::keep_covering_screen() {
  const WindowRect screen = x11_->screen();
  if (x11_->window_rect(engine_pid_) != screen) (void)x11_->place_window(engine_pid_, screen);
}

Result<void> ChromiumHost::request_sizes() {
  if (covering_screen_) {
    keep_covering_screen();
    return {};
  }
  const bool in_flight = bounds_request_ != 0 || metrics_request_ != 0;
  if (in_flight && Clock::now() - sizes_asked_ < std::chrono::seconds(5)) return {};
  bounds_.reset();
  metrics_.reset();
  sizes_asked_ = Clock::now();
  auto b = pipe_->send("Browser.getWindowBounds", {{"windowId", window_id_}}, {}, true);
  if (!b) return b.error();
  bounds_request_ = *b;
  auto m = pipe_->send("Page.getLayoutMetrics", json::object(), session_, true);
  if (!m) return m.error();
  metrics_request_ = *m;
  return {};
}

Result<void> ChromiumHost::on_answer(const json& answer) {
  const int id = answer.value("id", 0);
  const json empty = json::object();
  const json& result = answer.contains("result") && answer["result"].is_object() ? answer["result"] : empty;
  if (id != 0 && id == bounds_request_) {
    bounds_request_ = 0;
    bounds_ = result;
  } else if (id != 0 && id == metrics_request_) {
    metrics_request_ = 0;
    metrics_ = result;
  } else {
    return {};
  }
  if (!bounds_ || !metrics_) return {};
  const json b = bounds_->contains("bounds") ? (*bounds_)["bounds"] : empty;
  const json viewport = metrics_->contains("cssLayoutViewport") ? (*metrics_)["cssLayoutViewport"] : empty;
  bounds_.reset();
  metrics_.reset();
  if (b.value("windowState", "") != "normal" || !viewport.contains("clientWidth")) return {};
  const int outer_w = b.value("width", 0);
  const int outer_h = b.value("height", 0);
  const int inner_w = viewport.value("clientWidth", outer_w);
  const int inner_h = viewport.value("clientHeight", outer_h);
  if (inner_w >= kMinWidth && inner_h >= kMinHeight) return {};
  // The page's size lags the window's while a resize is under way; a reading
  // where the two disagree by more than a frame's worth waits for the next round.
  const int frame_w = outer_w - inner_w;
  const int frame_h = outer_h - inner_h;
  if (frame_w < 0 || frame_h < 0 || frame_w > 200 || frame_h > 200) return {};
  const int want_w = std::max(outer_w, kMinWidth + frame_w);
  const int want_h = std::max(outer_h, kMinHeight + frame_h);
  auto r = pipe_->send("Browser.setWindowBounds",
                       {{"windowId", window_id_}, {"bounds", {{"width", want_w}, {"height", want_h}}}});
  if (!r) return r.error();
  return {};
}

Result<void> ChromiumHost::set_fullscreen(bool on) {
  // The window covers the screen already (see start_page).
  if (covering_screen_) return {};
  auto state = window_state();
  if (!state) return state.error();
  auto set_state = [this](const std::string& s) -> Result<void> {
    auto r =
        pipe_->call("Browser.setWindowBounds", {{"windowId", window_id_}, {"bounds", {{"windowState", s}}}});
    if (!r) return r.error();
    return {};
  };
  if (on) {
    if (*state == "fullscreen") return {};
    state_before_fullscreen_ = *state == "maximized" ? "maximized" : "normal";
    return set_state("fullscreen");
  }
  if (*state != "fullscreen") return {};
  if (auto r = set_state("normal"); !r) return r;
  if (state_before_fullscreen_ == "maximized") return set_state("maximized");
  return {};
}

}  // namespace

}  // namespace corvane::linux_os

namespace corvane {

std::unique_ptr<Engine> make_engine(const Config& config) {
  return std::make_unique<linux_os::ChromiumHost>(config);
}

}  // namespace corvane
