// Bridge messages of any shape: parsing never crashes, a message runs only
// with the right key, and whatever is answered can be written back as script.
#include <cstdlib>
#include <string_view>

#include "core/bridge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kKey = "fuzz-key_0123456789abcdefghijklmnopqrstuvw";
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  const auto parsed = corvane::parse_bridge_message(payload, kKey);
  if (parsed.request && parsed.refusal) std::abort();
  if (parsed.request) {
    if (payload.find(kKey) == std::string_view::npos) std::abort();
    (void)corvane::settle_expression(kKey,
                                     corvane::BridgeReply{parsed.request->id, true, parsed.request->args});
  }
  if (parsed.refusal) (void)corvane::settle_expression(kKey, *parsed.refusal);
  return 0;
}
