/*
 * Checks how addresses are cut down to their origin, and whether a configuration uses a service on
 * the local machine. The second part fills the four address settings from a table and expects true
 * as soon as one of them has a loopback host.
 */
#include "core/config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

struct OriginCase {
  const char* address;
  const char* origin;
};

class Origins : public ::testing::TestWithParam<OriginCase> {};

TEST_P(Origins, DropPathQueryAndFragment) { EXPECT_EQ(origin_of(GetParam().address), GetParam().origin); }

// Scheme and port belong to the origin and are kept. The cut has to work at "?" and "#" too, as an
// address may have no slash after its host.
INSTANTIATE_TEST_SUITE_P(Addresses, Origins,
                         ::testing::Values(OriginCase{"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
                                           OriginCase{"https://a.example/v1/x", "https://a.example"},
                                           OriginCase{"https://a.example?x=1", "https://a.example"},
                                           OriginCase{"wss://b.example#f", "wss://b.example"}));

struct LoopbackCase {
  std::string label;
  std::string api_base;
  std::string board_origin;
  std::vector<std::string> conference_origins;
  std::vector<std::string> speech_origins;
  bool loopback;
};

class LoopbackServices : public ::testing::TestWithParam<LoopbackCase> {};

// Fields not set here keep their defaults, so the result depends on these four settings.
TEST_P(LoopbackServices, AreFoundInAnyServiceAddress) {
  const auto& c = GetParam();
  Config config;
  config.api_base = c.api_base;
  config.board_origin = c.board_origin;
  config.conference_origins = c.conference_origins;
  config.speech_origins = c.speech_origins;
  EXPECT_EQ(uses_loopback_service(config), c.loopback);
}

// None of these is a loopback address. A case can use them for the settings it is not about, and
// the one it changes then decides the result.
const std::string kApi = "https://api.corvane.example/v1/";
const std::string kBoard = "wss://board.corvane.example";
const std::vector<std::string> kMeet = {"wss://*.meet.example", "https://*.meet.example"};

INSTANTIATE_TEST_SUITE_P(
    Presets, LoopbackServices,
    ::testing::Values(
        LoopbackCase{"local",
                     "http://127.0.0.1:8787",
                     "ws://127.0.0.1:8788",
                     {"ws://127.0.0.1:7880", "http://127.0.0.1:7880"},
                     {"ws://127.0.0.1:8789"},
                     true},
        LoopbackCase{"release", kApi, kBoard, kMeet, {"wss://*.speech.example"}, false},
        LoopbackCase{"apiWithPath", "http://127.0.0.1:8787/v1/", kBoard, kMeet, {}, true},
        LoopbackCase{"boardOnLocalhost", kApi, "ws://localhost:8788", kMeet, {}, true},
        LoopbackCase{
            "lastConferenceOrigin", kApi, kBoard, {"wss://*.meet.example", "ws://127.0.0.1:7880"}, {}, true},
        LoopbackCase{"speechOnIpv6Loopback", kApi, kBoard, kMeet, {"http://[::1]:8789"}, true},
        LoopbackCase{"loopbackOnlyInPath", "https://api.corvane.example/127.0.0.1", kBoard, kMeet, {}, false},
        LoopbackCase{"noScheme", "127.0.0.1:8787", kBoard, kMeet, {}, false},
        LoopbackCase{"nothingSet", "", "", {}, {}, false}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace corvane
