#pragma once
// The build settings. They are fixed when the program is built (the same
// resolved settings feed the interface), so there is no configuration file.
#include <string>
#include <vector>

namespace corvane {

struct Config {
  std::string product_name;  // window title and the name in failure messages
  std::string version;
  std::string app_id;        // reverse-domain name; names the data folder
  std::string shell_origin;  // the origin the page is served from
  std::string api_base;      // room service base address
  std::string site_root;     // the service's public web site
  std::string board_origin;
  std::vector<std::string> conference_origins;
  std::vector<std::string> speech_origins;
};

// The settings this executable was built with (generated at configure time).
const Config& build_config();

// "scheme://host[:port]" of an address, without path, query or fragment.
std::string origin_of(const std::string& address);

// True when one of the services this build talks to lives on this machine
// (the local stack's preset): the engine then has to let the page reach it.
bool uses_loopback_service(const Config& config);

}  // namespace corvane
