// Stands in for the web engine on the DevTools pipe: reads NUL-ended JSON
// commands on the C runtime's descriptor 3 and answers on descriptor 4, as the
// engine does, and appends every command it got to the file named by
// CORVANE_STAND_IN_LOG. Commands it knows besides answering:
//   Stand.emit   an event "Stand.event" goes out before the answer
//   Stand.fail   answered with an error
//   Stand.size   answers the length of params.text
//   Browser.close  answered, then the program ends
#include <io.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace

int main() {
  const char* log_path = std::getenv("CORVANE_STAND_IN_LOG");
  if (log_path == nullptr) return 2;
  std::ofstream log(log_path, std::ios::binary | std::ios::app);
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
      if (command.value("method", "") == "Stand.emit" &&
          !send({{"method", "Stand.event"}, {"params", {{"n", 1}}}})) {
        return 4;
      }
      if (!send(answer(command))) return 4;
      if (command.value("method", "") == "Browser.close") return 0;
    }
  }
}
