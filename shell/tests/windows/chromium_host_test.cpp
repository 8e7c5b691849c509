// The Windows host as the program runs it (make_engine()), on the stand-in
// engine planted as Edge or Chrome: the flags and profile it starts the
// engine with, the set-up commands in their order, serving the page, bridge
// round trips, closing other windows, full screen, a stop request, and an
// engine that dies before its window opens.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../unit/brotli_pack.hpp"
#include "../unit/fakes.hpp"
#include "core/app.hpp"
#include "core/policy.hpp"
#include "core/rules.hpp"
#include "planted_engine.hpp"
#include "platform/devtools/chromium_host.hpp"
#include "platform/windows/stop_requests.hpp"

namespace corvane::windows_os {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const wchar_t* const kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// Key that the page's messages must carry; the test of a wrong key uses one of the same length, so
// only the content differs.
const std::string kKey(43, 'k');
constexpr const char* kPage = "<!doctype html><title>Corvane Board</title><div id=root></div>";

fs::path own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  // The call returns the number of characters written, and the resize cuts the unused rest of the
  // buffer.
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path(path).parent_path();
}

Config test_config() {
  Config c;
  c.product_name = "Corvane Board";
  c.version = "0.3.0";
  c.app_id = "com.corvane.host-test";
  c.shell_origin = "http://corvane.localhost";
  c.api_base = "https://api.corvane.example";
  c.site_root = "https://corvane.example";
  c.board_origin = "wss://board.corvane.example";
  return c;
}

// Builds one bridge call as the page would send it. The key can be replaced to play a caller that
// does not know it.
std::string message(int id, const std::string& command, const json& args, const std::string& key = kKey) {
  return json{{"key", key}, {"id", id}, {"command", command}, {"args", args}}.dump();
}

class WindowsHost : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  void SetUp() override {
    log_ = fs::temp_directory_path() / ("corvane-host-" + std::to_string(::GetCurrentProcessId()) + ".log");
    // Must come before the engine is planted, since it deletes the App Paths keys of both engines.
    // TearDown() keeps the reverse order: it drops the planted engine first, then cleans.
    clean();
    planted_.emplace(own_folder() / "stand-in-browser.exe", GetParam(), L"CorvaneTestHost");
    ::SetEnvironmentVariableW(L"CORVANE_STAND_IN_LOG", log_.c_str());
    ::SetEnvironmentVariableW(L"CORVANE_STAND_IN_MODE", L"browser");
    store_.value = "screen-secret";
  }
  void TearDown() override {
    // The variables belong to the whole test process, so any left set would reach the engines of
    // later tests.
    for (const wchar_t* name : {L"CORVANE_STAND_IN_LOG", L"CORVANE_STAND_IN_MODE", L"CORVANE_STAND_IN_BRIDGE",
                                L"CORVANE_STAND_IN_STAY"}) {
      ::SetEnvironmentVariableW(name, nullptr);
    }
    planted_.reset();
    clean();
  }
  void clean() {
    // The other engine's entry too, from a run that ended half-way.
    for (const wchar_t* program : {L"msedge.exe", L"chrome.exe"}) {
      ::RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kAppPaths) + program).c_str());
    }
    std::error_code ignored;
    // The error code overload keeps a missing folder or a locked file from throwing out of the
    // set-up.
    fs::remove_all(known_folder(FOLDERID_RoamingAppData) / config_.app_id, ignored);
    fs::remove(log_, ignored);
  }
  // Messages are separated by line ends. That works because dump() writes compact JSON and escapes
  // any line end inside a string.
  void page_messages(const std::vector<std::string>& messages) {
    std::string lines;
    for (const auto& m : messages) lines += m + "\n";
    ::SetEnvironmentVariableA("CORVANE_STAND_IN_BRIDGE", lines.c_str());
  }

  // Builds the context and the bridge afresh for each call, so one test can run the host several
  // times. The asset points into packed_, which lives as long as the fixture; its two sizes are
  // the packed and the unpacked length.
  Result<void> run() {
    const std::array<EmbeddedAsset, 1> assets{
        EmbeddedAsset{"index.html", reinterpret_cast<const std::uint8_t*>(packed_.data()), packed_.size(),
                      std::string(kPage).size()}};
    const AppContext context{config_, assets, security_policy(config_)};
    Bridge bridge(kKey, config_, BridgeServices{store_, folder_, opener_, random_});
    return make_engine(config_)->run(context, bridge);
  }

  // What the stand-in was started with, then every command it got.
  std::vector<json> received() const {
    std::ifstream in(log_, std::ios::binary);
    std::vector<json> out;
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  // Leaves out the line with the start arguments, so that index 0 is the first command. An empty
  // log gives an empty list.
  std::vector<json> commands() const {
    auto all = received();
    if (!all.empty() && all.front().contains("argv")) all.erase(all.begin());
    return all;
  }

  Config config_ = test_config();
  std::string packed_ = brotli_pack(kPage);
  testing::MemoryStore store_;
  testing::FixedFolder folder_{fs::temp_directory_path()};
  testing::RecordingOpener opener_;
  testing::CountingRandom random_;
  // Optional so that SetUp() can create it after the first clean-up and TearDown() can destroy it
  // before the last one.
  std::optional<PlantedEngine> planted_;
  fs::path log_;
};

// One command the engine should receive. An empty session means the command goes to the browser
// itself and carries no sessionId.
struct Expected {
  std::string method;
  std::string session;
  json params;
};

TEST_P(WindowsHost, StartsTheEngineOnItsOwnProfileWithTheShellsFlags) {
  page_messages({});
  ASSERT_TRUE(run());
  const auto got = received();
  ASSERT_FALSE(got.empty());
  const auto argv = got.front().at("argv").get<std::vector<std::string>>();
  const auto has = [&argv](const std::string& flag) {
    return std::find(argv.begin(), argv.end(), flag) != argv.end();
  };
  const fs::path profile = known_folder(FOLDERID_RoamingAppData) / config_.app_id / "engine";
  EXPECT_TRUE(has("--user-data-dir=" + profile.string())) << got.front().dump();
  for (const char* flag :
       {"--remote-debugging-pipe", "--no-first-run", "--app=data:text/html,",
        "--autoplay-policy=no-user-gesture-required", "--window-size=1024,640", "--disable-pinch"}) {
    EXPECT_TRUE(has(flag)) << flag;
  }
  const auto features = std::find_if(
      argv.begin(), argv.end(), [](const std::string& a) { return a.rfind("--disable-features=", 0) == 0; });
  // Has to stop the test here, as the next line reads through the iterator.
  ASSERT_NE(features, argv.end());
  EXPECT_NE(features->find(",msWebOOUI,msPdfOOUI,msSmartScreenProtection"), std::string::npos) << *features;
  // Chromium uses only the last of a repeated switch, so a second list would silently cancel the
  // first.
  EXPECT_EQ(std::count_if(argv.begin(), argv.end(),
                          [](const std::string& a) { return a.rfind("--disable-features=", 0) == 0; }),
            1);
  // Edge's kiosk mode would be a private session that forgets the profile.
  EXPECT_EQ(has("--kiosk"), std::wstring(GetParam()) == L"chrome.exe");
  EXPECT_FALSE(has("--password-store=basic"));
  // The profile's preferences were in place before the start.
  std::ifstream prefs(profile / "Default" / "Preferences");
  // Parsing with exceptions switched off turns a missing or broken file into a discarded value,
  // which then fails the is_object() check and does not throw.
  const json p = json::parse(prefs, nullptr, false);
  ASSERT_TRUE(p.is_object());
  EXPECT_EQ(p["credentials_enable_service"], false);
  EXPECT_EQ(p["profile"]["password_manager_enabled"], false);
}

TEST_P(WindowsHost, SetsThePageUpInOrderThenServesItAndAnswersTheBridge) {
  // The second call changes the window and the third has a wrong key, so a single run covers an
  // answer with a value, one without, and a refusal.
  page_messages({message(1, "secret_get", json::object()),
                 message(2, "window_set_fullscreen", {{"label", "main"}, {"value", true}}),
                 message(3, "secret_get", json::object(), std::string(43, 'x'))});
  ASSERT_TRUE(run());  // the stand-in's window closed after the last answer: a clean end
  const auto got = commands();

  const std::string origin = config_.shell_origin;
  const std::vector<Expected> setup{
      {"Target.setDiscoverTargets", "", {{"discover", true}}},
      {"Target.setAutoAttach",
       "",
       {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}},
      {"Fetch.enable",
       "S1",
       {{"patterns", json::array({{{"urlPattern", origin + "/*"}},
                                  {{"urlPattern", "*"}, {"resourceType", "Document"}}})}}},
      {"Runtime.enable", "S1", json::object()},
      {"Runtime.addBinding", "S1", {{"name", devtools::kBridgeBinding}}},
      {"Page.enable", "S1", json::object()},
      {"Page.addScriptToEvaluateOnNewDocument",
       "S1",
       {{"source", bridge_script(kKey, devtools::kBridgeBinding)}}},
      {"Page.getFrameTree", "S1", json::object()},
      {"Runtime.runIfWaitingForDebugger", "S1", json::object()},
      {"Browser.setDownloadBehavior", "", {{"behavior", "deny"}}},
      {"Browser.getWindowForTarget", "", {{"targetId", "T1"}}},
      {"Browser.setWindowBounds", "", {{"windowId", 5}, {"bounds", {{"windowState", "normal"}}}}},
      {"Browser.setWindowBounds", "", {{"windowId", 5}, {"bounds", {{"windowState", "maximized"}}}}},
      {"Page.navigate", "S1", {{"url", origin + "/"}}},
      // The other page that opened meanwhile.
      {"Target.closeTarget", "", {{"targetId", "T2"}}},
  };
  // Stops the test if the log is too short, since the loop indexes it up to the length of the
  // set-up.
  ASSERT_GE(got.size(), setup.size());
  for (std::size_t i = 0; i < setup.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].value("method", ""), setup[i].method);
    EXPECT_EQ(got[i].value("sessionId", ""), setup[i].session);
    // The whole object is compared, so an additional parameter fails as much as a missing one.
    EXPECT_EQ(got[i]["params"], setup[i].params);
  }

  // After the set-up, less the size readings that come every 400 ms.
  std::vector<json> rest;
  // How many readings there are depends on how long the run took, so they are dropped and the rest
  // can be checked by position.
  for (std::size_t i = setup.size(); i < got.size(); ++i) {
    const std::string method = got[i].value("method", "");
    if (method != "Browser.getWindowBounds" && method != "Page.getLayoutMetrics") rest.push_back(got[i]);
  }
  // Uses the program's own settle_expression(), so the checks below are about the id, the outcome
  // and the value, not about the wording of the script.
  const auto settle = [](std::int64_t id, bool ok, json value) {
    return settle_expression(kKey, BridgeReply{id, ok, std::move(value)});
  };
  // One served page, three answers and one window change make five.
  ASSERT_EQ(rest.size(), 5u) << json(rest).dump();
  EXPECT_EQ(rest[0]["method"], "Fetch.fulfillRequest");
  EXPECT_EQ(rest[0]["sessionId"], "S1");
  EXPECT_EQ(rest[0]["params"]["requestId"], "R1");
  EXPECT_EQ(rest[0]["params"]["responseCode"], 200);
  // The asset is stored packed with Brotli, but the body is the base64 of the plain page: it is
  // unpacked before it is served.
  EXPECT_EQ(rest[0]["params"]["body"], base64(std::string(kPage)));
  // The policy contains single quotes but no double quotes or backslashes, so its text survives
  // the JSON dump unchanged and can be searched for.
  EXPECT_NE(rest[0]["params"]["responseHeaders"].dump().find(security_policy(config_)), std::string::npos);
  EXPECT_EQ(rest[1]["method"], "Runtime.evaluate");
  // The answer is evaluated in the context numbered 1, the one the page's call came from.
  EXPECT_EQ(rest[1]["params"], json({{"expression", settle(1, true, "screen-secret")}, {"contextId", 1}}));
  // Full screen from maximized.
  EXPECT_EQ(rest[2]["method"], "Browser.setWindowBounds");
  // Comes before the answer to call 2, so the page hears of success only once the window command
  // has been sent.
  EXPECT_EQ(rest[2]["params"], json({{"windowId", 5}, {"bounds", {{"windowState", "fullscreen"}}}}));
  EXPECT_EQ(rest[3]["params"], json({{"expression", settle(2, true, nullptr)}, {"contextId", 1}}));
  // A wrong key still gets an answer, a rejection, and the stored secret does not appear in it.
  EXPECT_EQ(rest[4]["params"], json({{"expression", settle(3, false, "not allowed")}, {"contextId", 1}}));
}

// Each kind of request gets a complete run of its own: start the host, wait until it has answered
// a call, post the message to its stop window, and wait for the run to end.
TEST_P(WindowsHost, AStopRequestClosesTheWindowAndEndsCleanly) {
  struct Request {
    const char* name;
    UINT message;
    WPARAM wparam;
  };
  // For WM_ENDSESSION the parameter TRUE says that the session really is ending; FALSE would mean
  // that the shutdown was called off.
  const Request requests[] = {
      // As taskkill without /F does: a close message to the program's windows.
      {"a close message", WM_CLOSE, 0},
      {"the end of the session", WM_ENDSESSION, TRUE},
  };
  page_messages({message(1, "secret_get", json::object())});
  ::SetEnvironmentVariableW(L"CORVANE_STAND_IN_STAY", L"1");
  for (const Request& request : requests) {
    SCOPED_TRACE(request.name);
    std::error_code ignored;
    // An old log would still hold the previous run's answer, and the wait below would end before
    // the new engine was up.
    fs::remove(log_, ignored);
    // Starts out as a failure, so the check after the join passes only if run() itself reported
    // success.
    Result<void> ran = fail(Errc::engine, "did not end");
    // run() blocks until the engine ends, so it gets its own thread. The result is read only after
    // join(), which makes sharing the variable sound.
    std::thread host([&] { ran = run(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // An evaluated expression in the log shows that the engine is connected and the bridge is
    // working, so the request hits a host in full operation.
    const auto answered = [this] {
      const auto got = commands();
      return std::any_of(got.begin(), got.end(),
                         [](const json& c) { return c["method"] == "Runtime.evaluate"; });
    };
    while (!answered() && std::chrono::steady_clock::now() < deadline) ::Sleep(20);
    const HWND window = ::FindWindowW(kStopWindowClass, nullptr);
    // Not an ASSERT: returning here would destroy a thread that has not been joined, which ends
    // the whole test program.
    EXPECT_NE(window, nullptr);
    if (window != nullptr) ::PostMessageW(window, request.message, request.wparam, 0);
    host.join();
    EXPECT_TRUE(ran) << ran.error().message;
    const auto got = commands();
    ASSERT_FALSE(got.empty());
    // The window is closed through the engine, and nothing may be sent to it after that.
    EXPECT_EQ(got.back()["method"], "Browser.close");
    EXPECT_EQ(::FindWindowW(kStopWindowClass, nullptr), nullptr) << "the window is gone with the run";
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowsHost, ::testing::Values(L"msedge.exe", L"chrome.exe"),
                         [](const auto& info) {
                           // The parameter is a pointer to wide characters. It is compared as a
                           // string, and mapped to plain letters because a test name may not
                           // contain a dot.
                           return std::wstring(info.param) == L"msedge.exe" ? std::string("Edge")
                                                                            : std::string("Chrome");
                         });

// An engine that ends before its window opens, as the user sees it: the
// failure names how it ended.
TEST(WindowsHostEnd, AnEngineThatDiesAtStartIsDescribedByItsExitCode) {
  struct Case {
    const wchar_t* mode;
    const char* cause;
  };
  // Small exit codes are shown in decimal, while a Windows status such as 0xC0000005, an access
  // violation, appears in hexadecimal. Code 0 counts as a failure too, since no window had opened.
  const Case cases[] = {
      {L"exit:3", "the web engine stopped before opening its window (exit status 3)"},
      {L"exit:0", "the web engine stopped before opening its window (exit status 0)"},
      {L"exit:0xC0000005", "the web engine stopped before opening its window (exit status 0xC0000005)"},
  };
  const PlantedEngine edge(own_folder() / "stand-in-browser.exe", L"msedge.exe", L"CorvaneTestHost");

  const Config config = test_config();
  testing::MemoryStore store;
  testing::FixedFolder folder{fs::temp_directory_path()};
  testing::RecordingOpener opener;
  testing::CountingRandom random;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    // Set before every run, because each run starts a new engine process.
    PlantedEngine::behave(c.mode);
    // No assets are needed: the engine ends before a page could be requested.
    const AppContext context{config, {}, security_policy(config)};
    Bridge bridge(kKey, config, BridgeServices{store, folder, opener, random});
    auto r = make_engine(config)->run(context, bridge);
    // Guards the two checks below, which read the error of a failed result.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Errc::engine);
    EXPECT_EQ(r.error().message, c.cause);
  }
  std::error_code ignored;
  // This test has no fixture to tidy up after it, so it removes the profile folder itself.
  fs::remove_all(known_folder(FOLDERID_RoamingAppData) / config.app_id, ignored);
}

}  // namespace
}  // namespace corvane::windows_os
