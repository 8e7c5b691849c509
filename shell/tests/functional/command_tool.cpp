// Runs one bridge command with the real platform layer and prints the reply
// as JSON: {"ok": true, "value": ...} or {"ok": false, "value": "<failure text>"}.
//   corvane-command <command> ['<json args>']
#include <iostream>

#include "core/bridge.hpp"
#include "core/config.hpp"

int main(int argc, char** argv) {
  using nlohmann::json;
  if (argc < 2) {
    std::cerr << "usage: corvane-command <command> ['<json args>']\n";
    return 2;
  }
  const json args = argc > 2 ? json::parse(argv[2], nullptr, false) : json::object();
  if (args.is_discarded()) {
    std::cerr << "corvane-command: the arguments are not JSON\n";
    return 2;
  }
  const auto& config = corvane::build_config();
  corvane::Platform platform = corvane::make_platform(config);
  corvane::Bridge bridge("unused", config,
                         corvane::BridgeServices{*platform.credentials, *platform.data_folder,
                                                 *platform.url_opener, *platform.random});
  const auto reply = bridge.dispatch(corvane::BridgeRequest{1, argv[1], args});
  std::cout << json{{"ok", reply.ok}, {"value", reply.value}}.dump() << std::endl;
  return 0;
}
