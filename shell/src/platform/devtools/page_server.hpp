#pragma once
// Serves the interface compiled into the executable to the window through the
// engine's request interception (Fetch.requestPaused): the page's requests
// never reach a socket, and a document anywhere else is refused.
#include <future>
#include <map>
#include <string>

#include "core/app.hpp"
#include "platform/devtools/devtools_pipe.hpp"

namespace corvane::devtools {

class PageServer {
 public:
  // Starts preparing the bodies on a second thread at once: the browser takes
  // a second or two to open its window, and that is when they get made.
  PageServer(DevToolsPipe& pipe, const AppContext& context);
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // What Fetch.enable is to pause: every request to the shell's origin, and
  // every document outside it.
  json patterns() const;

  // Answers one paused request of the window's page (`session`).
  Result<void> serve(const json& params, const std::string& session);

 private:
  using Bodies = std::map<std::string, std::string, std::less<>>;

  DevToolsPipe& pipe_;
  const AppContext& context_;
  std::future<Bodies> prepared_;
  Bodies ready_;  // taken from prepared_; each body is sent once, then made afresh if asked for again
};

}  // namespace corvane::devtools
