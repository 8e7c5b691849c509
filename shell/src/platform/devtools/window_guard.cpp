#include "platform/devtools/window_guard.hpp"

#include <string_view>

namespace corvane::devtools {

using Clock = std::chrono::steady_clock;

WindowGuard::WindowGuard(DevToolsPipe& pipe, int window_id, std::string session,
                         std::unique_ptr<ScreenCover> cover)
    : pipe_(&pipe), window_id_(window_id), session_(std::move(session)), cover_(std::move(cover)) {}

Result<WindowGuard> WindowGuard::create(DevToolsPipe& pipe, int window_id, std::string session,
                                        std::unique_ptr<ScreenCover> cover) {
  WindowGuard guard(pipe, window_id, std::move(session), std::move(cover));
  // The kiosk start leaves the window in full screen, and the engine goes from
  // there only to a normal window: maximize comes after that. Where nobody
  // carries that full screen out, the plain window is what check() then
  // places over the screen.
  for (const char* state : {"normal", "maximized"}) {
    if (guard.cover_ && std::string_view(state) == "maximized") break;
    if (auto r = pipe.send("Browser.setWindowBounds",
                           {{"windowId", window_id}, {"bounds", {{"windowState", state}}}});
        !r) {
      return r.error();
    }
  }
  return guard;
}

Result<void> WindowGuard::check() {
  if (cover_) {
    cover_->keep();
    return {};
  }
  // A reading whose answers never came (the page was busy or gone) is given
  // up after a while rather than holding the check off for good.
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

Result<void> WindowGuard::take_answer(const json& answer) {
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
  // Maximized and full-screen windows are the window manager's to size.
  if (b.value("windowState", "") != "normal" || !viewport.contains("clientWidth")) return {};
  const int outer_w = b.value("width", 0);
  const int outer_h = b.value("height", 0);
  const auto want = size_for_minimum_page(
      {{outer_w, outer_h},
       {viewport.value("clientWidth", outer_w), viewport.value("clientHeight", outer_h)}});
  if (!want) return {};
  auto r =
      pipe_->send("Browser.setWindowBounds",
                  {{"windowId", window_id_}, {"bounds", {{"width", want->width}, {"height", want->height}}}});
  if (!r) return r.error();
  return {};
}

Result<void> WindowGuard::set_fullscreen(bool on) {
  // The window covers the screen already.
  if (cover_) return {};
  auto bounds = pipe_->call("Browser.getWindowBounds", {{"windowId", window_id_}});
  if (!bounds) return bounds.error();
  const std::string state = (*bounds)["bounds"].value("windowState", "normal");
  for (const std::string& step : fullscreen_.steps(state, on)) {
    if (auto r = set_state(step); !r) return r;
  }
  return {};
}

Result<void> WindowGuard::set_state(const std::string& state) {
  auto r = pipe_->call("Browser.setWindowBounds",
                       {{"windowId", window_id_}, {"bounds", {{"windowState", state}}}});
  if (!r) return r.error();
  return {};
}

}  // namespace corvane::devtools
