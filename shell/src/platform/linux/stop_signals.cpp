#include "platform/linux/stop_signals.hpp"

#include <signal.h>

namespace corvane::linux_os {
namespace {

// Where the handler writes; a plain int, since the handler may only make
// async-signal-safe calls.
int g_signal_pipe = -1;

extern "C" void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(g_signal_pipe, &byte, 1);
  errno = saved;
}

void set_action(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

}  // namespace

Result<StopSignals> StopSignals::create() {
  // Non-blocking on both ends: a burst of signals must never block the
  // handler, and draining must never block the loop.
  auto pipe = open_pipe(O_CLOEXEC | O_NONBLOCK);
  if (!pipe) return pipe.error();
  StopSignals signals(std::move(*pipe));
  g_signal_pipe = signals.write_.get();
  set_action(on_stop_signal);
  return signals;
}

StopSignals::~StopSignals() {
  if (!write_.valid()) return;
  set_action(SIG_DFL);
  g_signal_pipe = -1;
}

void StopSignals::drain() const {
  char bytes[16];
  while (::read(read_.get(), bytes, sizeof bytes) > 0) {
  }
}

}  // namespace corvane::linux_os
