/*
 * Compares the content security policy built from a configuration with its full expected text, for
 * a local and a release preset. A PolicyCase carries a Config and the policy wanted for it; the
 * one parameterized test passes the first to security_policy() and compares the result with the
 * second. Since whole strings are compared, a change in the order of the directives, or of the
 * sources inside them, fails here too.
 */
#include "core/policy.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct PolicyCase {
  const char* label;
  Config config;
  const char* policy;
};

class SecurityPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(SecurityPolicy, IsTheExactText) { EXPECT_EQ(security_policy(GetParam().config), GetParam().policy); }

// In connect-src the API comes first, then the board, then the two lists in their configured
// order. The API address is cut to its origin: the release preset ends in /v1/, and the expected
// text has no such path. The release site root is absent, as it is no source of its own.
INSTANTIATE_TEST_SUITE_P(
    Presets, SecurityPolicy,
    ::testing::Values(
        PolicyCase{
            "local",
            Config{"Corvane Board",
                   "0.3.0",
                   "com.corvane.board",
                   "http://corvane.localhost",
                   "http://127.0.0.1:8787",
                   "http://127.0.0.1:8787",
                   "ws://127.0.0.1:8788",
                   {"ws://127.0.0.1:7880", "http://127.0.0.1:7880"},
                   {"ws://127.0.0.1:8789", "http://127.0.0.1:8789"}},
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "connect-src 'self' http://127.0.0.1:8787 ws://127.0.0.1:8788 ws://127.0.0.1:7880 "
            "http://127.0.0.1:7880 ws://127.0.0.1:8789 http://127.0.0.1:8789; "
            "img-src 'self' data: blob:; media-src 'self' blob: mediastream:; worker-src 'self' blob:"},
        PolicyCase{
            "release",
            Config{"Corvane Board",
                   "0.3.0",
                   "com.corvane.board",
                   "http://corvane.localhost",
                   "https://api.corvane.example/v1/",
                   "https://corvane.example",
                   "wss://board.corvane.example",
                   {"wss://*.meet.example", "https://*.meet.example"},
                   {"wss://*.speech.example", "https://*.speech.example"}},
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "connect-src 'self' https://api.corvane.example wss://board.corvane.example "
            "wss://*.meet.example https://*.meet.example wss://*.speech.example "
            "https://*.speech.example; "
            "img-src 'self' data: blob:; media-src 'self' blob: mediastream:; worker-src 'self' blob:"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corvane
