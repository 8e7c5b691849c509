/*
 * Pins down the text rules of the core with tables of inputs and expected answers: which
 * credentials are well formed, which URLs may be opened, how bytes become base64, what counts as
 * UTF-8, and which install id is accepted from a file's text. Each group has a case struct, a
 * fixture that takes it as its parameter, one test that calls the function, and a table of values.
 * The tables lean on inputs just inside and just outside a limit, so a limit moved by one shows up
 * as a failed case.
 */
#include "core/rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

const std::string k40 = "abcdefghijABCDEFGHIJ0123456789-_abcdefgh";
// Built from k40, 40 characters plus 24, so it has to stay below it: objects in one source file
// are initialized in the order of their definitions.
const std::string k64 = k40 + "ABCDEFGHIJ0123456789-_ab";

struct SecretCase {
  std::string label;
  std::string value;
  bool valid;
};

class SecretRule : public ::testing::TestWithParam<SecretCase> {};

TEST_P(SecretRule, AcceptsOnlyWellFormedCredentials) {
  EXPECT_EQ(valid_secret(GetParam().value), GetParam().valid);
}

// The part after an optional "acct:" must be 40 to 64 characters long, made of letters, digits,
// '-' and '_'. The cases with a bad character keep the length at 40, for example 38 characters
// plus the two bytes of an accented letter, so only the character can be the reason for the
// refusal. "acct:" plus 35 characters is also 40 long, yet refused, because the prefix does not
// count towards the length.
INSTANTIATE_TEST_SUITE_P(
    Values, SecretRule,
    ::testing::Values(
        SecretCase{"screen40", k40, true}, SecretCase{"screen39", k40.substr(1), false},
        SecretCase{"screen64", k64, true}, SecretCase{"screen65", k64 + "x", false},
        SecretCase{"fullStop", k40.substr(1) + ".", false}, SecretCase{"plus", "+" + k40.substr(1), false},
        SecretCase{"space", k40.substr(1) + " ", false},
        SecretCase{"nonAscii", k40.substr(2) + "\xC3\xA9", false},
        SecretCase{"account40", "acct:" + k40, true}, SecretCase{"account64", "acct:" + k64, true},
        SecretCase{"account20", "acct:" + k40.substr(0, 20), false},
        SecretCase{"account39", "acct:" + k40.substr(1), false},
        SecretCase{"account65", "acct:" + k64 + "x", false}, SecretCase{"prefixOnly", "acct:", false},
        SecretCase{"upperPrefix", "ACCT:" + k40, false},
        SecretCase{"doublePrefix", "acct:acct:" + k40, false},
        SecretCase{"prefixCountedInScreenSecret", "acct:" + k40.substr(0, 35), false},
        SecretCase{"empty", "", false}),
    [](const auto& info) { return info.param.label; });

const std::string kSite = "https://corvane.example";

struct UrlCase {
  std::string label;
  std::string url;
  bool allowed;
};

class UrlRule : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlRule, AllowsOnlyPagesOfTheSite) {
  EXPECT_EQ(url_allowed(GetParam().url, kSite), GetParam().allowed);
}

// Pads the site root with 'a' to exactly n bytes. The root and its slash take 24 bytes, so n must
// be at least 24, or the unsigned subtraction wraps round. For 199 it appends 175 letters.
std::string of_length(std::size_t n) {
  std::string url = kSite + "/";
  url.append(n - url.size(), 'a');
  return url;
}

// A URL must begin with the site root followed by a slash, which is what stops a longer host name
// that merely starts with the same text. Characters outside the permitted set, such as '&', '%'
// and '@', are refused even on the right site, and 199 bytes is the longest length accepted.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlRule,
    ::testing::Values(UrlCase{"signup", kSite + "/signup", true},
                      UrlCase{"queryWithAmpersand", kSite + "/pricing?a=1&b=2", false},
                      UrlCase{"percent", kSite + "/a%20b", false}, UrlCase{"space", kSite + "/a b", false},
                      UrlCase{"nonAscii", kSite + "/caf\xC3\xA9", false},
                      UrlCase{"otherSite", "https://other.example/signup", false},
                      UrlCase{"lookalikeHost", kSite + ".evil.example/signup", false},
                      UrlCase{"otherScheme", "http://corvane.example/signup", false},
                      UrlCase{"prefixOnly", kSite + "/", true}, UrlCase{"rootWithoutSlash", kSite, false},
                      UrlCase{"allowedPunctuation", kSite + "/a/b-c_d#e?f=g.h", true},
                      UrlCase{"at", kSite + "/@x", false}, UrlCase{"backslash", kSite + "/a\\b", false},
                      UrlCase{"bytes199", of_length(199), true}, UrlCase{"bytes200", of_length(200), false},
                      UrlCase{"empty", "", false}),
    [](const auto& info) { return info.param.label; });

// With an empty root, a plain prefix check would accept every path that starts with a slash.
TEST(UrlRule, EmptySiteRootAllowsNothing) { EXPECT_FALSE(url_allowed("/signup", "")); }

struct EncodeCase {
  std::vector<std::uint8_t> bytes;
  std::string url_safe;
  std::string standard;
};

class Base64 : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Base64, EncodesBothAlphabets) {
  const auto& c = GetParam();
  EXPECT_EQ(base64url(c.bytes), c.url_safe);
  EXPECT_EQ(base64(std::string(c.bytes.begin(), c.bytes.end())), c.standard);
}

// The bytes FB FF split into the six-bit groups 62, 63 and 60, which gives "-_8" in one alphabet
// and "+/8=" in the other. The URL form carries no padding.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64,
                         ::testing::Values(EncodeCase{{}, "", ""}, EncodeCase{{'f'}, "Zg", "Zg=="},
                                           EncodeCase{{'f', 'o'}, "Zm8", "Zm8="},
                                           EncodeCase{{'f', 'o', 'o'}, "Zm9v", "Zm9v"},
                                           EncodeCase{{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy", "Zm9vYmFy"},
                                           EncodeCase{{0xFB, 0xFF}, "-_8", "+/8="},
                                           EncodeCase{{0xFF, 0xFF, 0xFE}, "___-", "///+"},
                                           EncodeCase{std::vector<std::uint8_t>(24, 0), std::string(32, 'A'),
                                                      std::string(32, 'A')}));

struct Utf8Case {
  std::string label;
  std::string text;
  bool valid;
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, IsCheckedStrictly) { EXPECT_EQ(valid_utf8(GetParam().text), GetParam().valid); }

// The refused texts each break the encoding differently: C0 AF spends two bytes on a slash, ED A0
// 80 encodes the surrogate D800, F4 90 80 80 lies one past the highest code point, and E2 82 lacks
// its third byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8,
    ::testing::Values(Utf8Case{"ascii", "abc", true}, Utf8Case{"twoBytes", "\xC3\xA9", true},
                      Utf8Case{"fourBytes", "\xF0\x9F\x98\x80", true},
                      Utf8Case{"loneContinuation", "\x80", false}, Utf8Case{"overlong", "\xC0\xAF", false},
                      Utf8Case{"surrogate", "\xED\xA0\x80", false},
                      Utf8Case{"aboveMax", "\xF4\x90\x80\x80", false},
                      Utf8Case{"truncated", "\xE2\x82", false}, Utf8Case{"latin1", "caf\xE9", false}),
    [](const auto& info) { return info.param.label; });

struct IdTextCase {
  std::string label;
  std::string file;
  std::optional<std::string> id;
};

class InstallIdText : public ::testing::TestWithParam<IdTextCase> {};

TEST_P(InstallIdText, TrimsAndChecksTheLength) {
  EXPECT_EQ(accepted_install_id(GetParam().file), GetParam().id);
}

const std::string kId = "Zm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFy";
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// After trimming, 16 to 64 characters are accepted, counted as characters and not as bytes: 40
// accented letters take 80 bytes and still pass. The no-break space is trimmed like ordinary white
// space, while a space inside the id stays. Text that is not UTF-8 is refused even when its length
// would fit.
INSTANTIATE_TEST_SUITE_P(
    Files, InstallIdText,
    ::testing::Values(IdTextCase{"plain", kId, kId}, IdTextCase{"lineEnd", kId + "\n", kId},
                      IdTextCase{"crlfAndSpaces", "  " + kId + " \r\n", kId},
                      IdTextCase{"innerSpaceKept", "abcdefgh ijklmnop", "abcdefgh ijklmnop"},
                      IdTextCase{"chars16", std::string(16, 'x'), std::string(16, 'x')},
                      IdTextCase{"chars15", std::string(15, 'x'), std::nullopt},
                      IdTextCase{"chars10", std::string(10, 'x'), std::nullopt},
                      IdTextCase{"chars64", std::string(64, 'x'), std::string(64, 'x')},
                      IdTextCase{"chars65", std::string(65, 'x'), std::nullopt},
                      IdTextCase{"shortAfterTrim", "   " + std::string(15, 'x') + "   ", std::nullopt},
                      IdTextCase{"nonAsciiCountsCharacters", repeat("\xC3\xA9", 40), repeat("\xC3\xA9", 40)},
                      IdTextCase{"nonAsciiTooMany", repeat("\xC3\xA9", 65), std::nullopt},
                      IdTextCase{"noBreakSpaceTrimmed", "\xC2\xA0" + kId + "\xC2\xA0", kId},
                      IdTextCase{"notUtf8", std::string(20, 'x') + "\xFF", std::nullopt},
                      IdTextCase{"empty", "", std::nullopt}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace corvane
