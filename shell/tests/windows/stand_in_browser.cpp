// Stands in for the web engine on the DevTools pipe: reads NUL-ended JSON
// commands on the C runtime's descriptor 3 and answers on descriptor 4, as the
// engine does, and appends every command it got to the file named by
// CORVANE_STAND_IN_LOG. CORVANE_STAND_IN_MODE says what it plays:
//
// unset: a plain answerer. Commands it knows besides answering:
//   Stand.emit   an event "Stand.event" goes out before the answer
//   Stand.fail   answered with an error
//   Stand.size   answers the length of params.text
//   Browser.close  answered, then the program ends
//
// "exit:<code>": an engine that dies at start with that exit code (decimal
// or 0x hex), before reading anything.
//
// "browser": an engine with one app window. Its first log line is
// {"argv": [...]}. Once auto-attach is asked for, it announces another page
// (which the shell must close) and then the window's page, "T1" on session
// "S1" with frame "F1", in window 5. Navigating the page creates its
// document's context (id 1, the navigation's origin) and pauses the
// document's request; once that is answered, each line of
// CORVANE_STAND_IN_BRIDGE goes to the page's binding as one message from that
// context. When every message has had its Runtime.evaluate (or the page is
// served, with no messages), the user closes
// the window (the page's target goes, the program ends with 0), unless
// CORVANE_STAND_IN_STAY is set: then it waits for Browser.close.
// Browser.getWindowBounds answers a maximized window. After 30 s it ends
// with status 7, whatever it was doing.
#include <io.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

bool send(const json& message) {
  std::string text = message.dump();
  text.push_back('\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const int n = _write(4, text.data() + done, static_cast<unsigned>(text.size() - done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

json answer(const json& command) {
  const std::string method = command.value("method", "");
  json reply{{"id", command.value("id", 0)}};
  if (command.contains("sessionId")) reply["sessionId"] = command["sessionId"];
  if (method == "Stand.fail") {
    reply["error"] = {{"code", -32000}, {"message", "refused on purpose"}};
  } else if (method == "Stand.size") {
    reply["result"] = {{"length", command["params"].value("text", "").size()}};
  } else {
    reply["result"] = {{"method", method}};
  }
  return reply;
}

// The engine with one window: what it says before and after each answer.
class Browser {
 public:
  Browser() {
    std::istringstream lines(env("CORVANE_STAND_IN_BRIDGE"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) messages_.push_back(line);
    }
  }

  // Events that go out before the answer, the answer, events after it.
  // Returns false once the program is to end.
  bool take(const json& command) {
    const std::string method = command.value("method", "");
    const json params = command.value("params", json::object());
    json result = json::object();
    std::vector<json> after;
    if (method == "Target.setAutoAttach") {
      after.push_back({{"method", "Target.targetCreated"},
                       {"params", {{"targetInfo", {{"targetId", "T2"}, {"type", "page"}}}}}});
      after.push_back({{"method", "Target.attachedToTarget"},
                       {"params",
                        {{"sessionId", "S1"},
                         {"targetInfo", {{"targetId", "T1"}, {"type", "page"}}},
                         {"waitingForDebugger", true}}}});
    } else if (method == "Page.getFrameTree") {
      result = {{"frameTree", {{"frame", {{"id", "F1"}}}}}};
    } else if (method == "Browser.getWindowForTarget") {
      result = {{"windowId", 5}, {"bounds", json::object()}};
    } else if (method == "Browser.getWindowBounds") {
      result = {{"bounds", {{"windowState", "maximized"}, {"width", 1920}, {"height", 1080}}}};
    } else if (method == "Page.navigate") {
      const std::string url = params.value("url", "");
      const std::string origin = url.substr(0, url.find('/', url.find("//") + 2));
      after.push_back(
          {{"method", "Runtime.executionContextCreated"},
           {"sessionId", "S1"},
           {"params",
            {{"context",
              {{"id", 1}, {"origin", origin}, {"auxData", {{"frameId", "F1"}, {"isDefault", true}}}}}}}});
      after.push_back(
          {{"method", "Fetch.requestPaused"},
           {"sessionId", "S1"},
           {"params", {{"requestId", "R1"}, {"request", {{"url", url}}}, {"resourceType", "Document"}}}});
      result = {{"frameId", "F1"}};
    } else if (method == "Fetch.fulfillRequest") {
      for (const std::string& payload : messages_) {
        after.push_back(
            {{"method", "Runtime.bindingCalled"},
             {"sessionId", "S1"},
             {"params", {{"name", "__corvaneIpc"}, {"executionContextId", 1}, {"payload", payload}}}});
      }
    } else if (method == "Runtime.evaluate") {
      ++evaluated_;
    }
    json reply{{"id", command.value("id", 0)}, {"result", result}};
    if (command.contains("sessionId")) reply["sessionId"] = command["sessionId"];
    if (!send(reply)) return false;
    for (const json& event : after) {
      if (!send(event)) return false;
    }
    if (method == "Browser.close") return false;
    const bool all_answered = (method == "Runtime.evaluate" && evaluated_ == messages_.size()) ||
                              (method == "Fetch.fulfillRequest" && messages_.empty());
    if (all_answered && env("CORVANE_STAND_IN_STAY").empty()) {
      (void)send({{"method", "Target.targetDestroyed"}, {"params", {{"targetId", "T1"}}}});
      return false;
    }
    return true;
  }

 private:
  std::vector<std::string> messages_;
  std::size_t evaluated_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = env("CORVANE_STAND_IN_MODE");
  if (mode.rfind("exit:", 0) == 0) return static_cast<int>(std::strtoul(mode.c_str() + 5, nullptr, 0));
  const std::string log_path = env("CORVANE_STAND_IN_LOG");
  if (log_path.empty()) return 2;
  std::ofstream log(log_path, std::ios::binary | std::ios::app);
  const bool browser_mode = mode == "browser";
  Browser browser;
  if (browser_mode) {
    // A shell that never ends the run must not hang its test: the window
    // "crashes" instead, which the test sees as a failure.
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(30));
      std::_Exit(7);
    }).detach();
    log << json{{"argv", std::vector<std::string>(argv + 1, argv + argc)}}.dump() << '\n';
    log.flush();
  }
  std::string in;
  char buf[65536];
  while (true) {
    const int n = _read(3, buf, sizeof buf);
    if (n <= 0) return 0;  // the shell's end closed
    in.append(buf, static_cast<std::size_t>(n));
    for (auto end = in.find('\0'); end != std::string::npos; end = in.find('\0')) {
      const std::string text = in.substr(0, end);
      in.erase(0, end + 1);
      log << text << '\n';
      log.flush();
      const json command = json::parse(text, nullptr, false);
      if (command.is_discarded()) return 3;
      if (browser_mode) {
        if (!browser.take(command)) return 0;
        continue;
      }
      if (command.value("method", "") == "Stand.emit" &&
          !send({{"method", "Stand.event"}, {"params", {{"n", 1}}}})) {
        return 4;
      }
      if (!send(answer(command))) return 4;
      if (command.value("method", "") == "Browser.close") return 0;
    }
  }
}
