// The window's web engine on Windows. The host that drives Edge or Chrome over
// the DevTools pipe is not part of this build yet: the program starts, checks
// its assets and context, and then stops with a message that says so, rather
// than leaving the user with nothing on the screen.
#include "core/app.hpp"

namespace corvane {
namespace {

class UnavailableEngine final : public Engine {
 public:
  Result<void> run(const AppContext& /*context*/, Bridge& /*bridge*/) override {
    return fail(Errc::engine, "this build has no web view host for Windows, so it cannot open its window");
  }
};

}  // namespace

std::unique_ptr<Engine> make_engine(const Config& /*config*/) {
  return std::make_unique<UnavailableEngine>();
}

}  // namespace corvane
