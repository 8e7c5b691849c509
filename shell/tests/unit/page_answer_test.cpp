/*
 * Checks the two decisions behind an answer to a page request: whether an address belongs to the
 * shell's own origin, and which status and headers go with the asset found. Neither needs a real
 * body, so the assets here have null data.
 */
#include "core/page_answer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Has no slash at the end; the cases add what follows the host themselves.
const std::string kOrigin = "http://corvane.localhost";

struct PathCase {
  std::string label;
  std::string url;
  std::optional<std::string> path;
};

class OwnRequests : public ::testing::TestWithParam<PathCase> {};

TEST_P(OwnRequests, AreThoseOfTheShellsOrigin) {
  EXPECT_EQ(own_request_path(GetParam().url, kOrigin), GetParam().path);
}

// After the origin there must be nothing or a slash. That rules out the longer host, the added
// port and the query without a slash, although all three begin with the right text. Escapes stay
// in the path because the lookup decodes them; doing it twice would turn "%2541" into "%41" and
// then into "A".
INSTANTIATE_TEST_SUITE_P(
    Urls, OwnRequests,
    ::testing::Values(PathCase{"originAlone", kOrigin, "/"}, PathCase{"root", kOrigin + "/", "/"},
                      PathCase{"asset", kOrigin + "/assets/index-abc.js", "/assets/index-abc.js"},
                      PathCase{"queryAndFragment", kOrigin + "/meet/abc?x=1#f", "/meet/abc"},
                      PathCase{"fragmentOnly", kOrigin + "/#top", "/"},
                      PathCase{"escapesLeftForTheLookup", kOrigin + "/a%20b", "/a%20b"},
                      PathCase{"lookalikeHost", kOrigin + ".evil.example/", std::nullopt},
                      PathCase{"otherPort", kOrigin + ":8080/", std::nullopt},
                      PathCase{"otherScheme", "https://corvane.localhost/", std::nullopt},
                      PathCase{"queryWithoutSlash", kOrigin + "?x=1", std::nullopt},
                      PathCase{"dataDocument", "data:text/html,", std::nullopt},
                      PathCase{"empty", "", std::nullopt}),
    [](const auto& info) { return info.param.label; });

const std::string kPolicy = "default-src 'self'";
const EmbeddedAsset kPage{"index.html", nullptr, 0, 0};
const EmbeddedAsset kScript{"assets/index-abc.js", nullptr, 0, 0};

struct HeadCase {
  std::string label;
  // Points to one of the constants above, or is null when no asset was found.
  const EmbeddedAsset* asset;
  bool unpacked;
  int status;
  std::vector<Header> headers;
};

class AnswerHeads : public ::testing::TestWithParam<HeadCase> {};

// The headers are compared as a list, so their order counts too.
TEST_P(AnswerHeads, CarryThePolicyOnPagesOnly) {
  const auto& c = GetParam();
  const AnswerHead head = answer_head(c.asset, c.unpacked, kPolicy);
  EXPECT_EQ(head.status, c.status);
  EXPECT_EQ(head.headers, c.headers);
}

// The policy goes with a page that was unpacked. A damaged page is answered as plain text with
// status 500 and no policy, though its name is still index.html. A missing asset gives 404 even
// with the unpacked flag set, so the null pointer takes precedence.
INSTANTIATE_TEST_SUITE_P(
    Assets, AnswerHeads,
    ::testing::Values(
        HeadCase{"page",
                 &kPage,
                 true,
                 200,
                 {{"Content-Type", "text/html"},
                  {"Content-Security-Policy", kPolicy},
                  {"Cache-Control", "no-cache"}}},
        HeadCase{"script",
                 &kScript,
                 true,
                 200,
                 {{"Content-Type", "text/javascript"}, {"Cache-Control", "no-cache"}}},
        HeadCase{"damagedPage",
                 &kPage,
                 false,
                 500,
                 {{"Content-Type", "text/plain"}, {"Cache-Control", "no-cache"}}},
        HeadCase{
            "missing", nullptr, true, 404, {{"Content-Type", "text/plain"}, {"Cache-Control", "no-cache"}}}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace corvane
