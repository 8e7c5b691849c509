/*
 * Checks how arguments are quoted into one Windows command line, by exact text and by splitting
 * the line again with the system's own parser. The round trip is the real requirement: whatever an
 * argument contains, the started program must receive it unchanged and in its own place.
 */
#include "platform/windows/command_line.hpp"

#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace corvane::windows_os {
namespace {

// How the system splits a command line back into arguments.
std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out;
  if (argv == nullptr) return out;
  // Copies the strings before the block that holds them is freed.
  out.assign(argv, argv + count);
  ::LocalFree(argv);
  return out;
}

struct QuoteCase {
  std::wstring argument;
  std::wstring quoted;
};

class QuoteArgument : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgument, QuotesOnlyWhatNeedsItAndSplitsBackToItself) {
  const auto& c = GetParam();
  EXPECT_EQ(quote_argument(c.argument), c.quoted);
  // The argument after it reveals a quote left open, which would swallow "next".
  const auto argv = split(command_line(L"C:\\Program Files\\x.exe", {c.argument, L"next"}));
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0], L"C:\\Program Files\\x.exe");
  EXPECT_EQ(argv[1], c.argument);
  EXPECT_EQ(argv[2], L"next");
}

// Backslashes before a quote are doubled and one more escapes the quote, so a single backslash and
// a quote become three backslashes and a quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteArgument,
    ::testing::Values(QuoteCase{L"https://a.example/pricing", L"https://a.example/pricing"},
                      QuoteCase{L"", L"\"\""}, QuoteCase{L"a b", L"\"a b\""}, QuoteCase{L"a\tb", L"\"a\tb\""},
                      QuoteCase{L"say \"hi\"", L"\"say \\\"hi\\\"\""},
                      // Backslashes are literal except before a quote, and before the closing one.
                      QuoteCase{L"C:\\dir\\", L"C:\\dir\\"},
                      QuoteCase{L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
                      QuoteCase{L"a\\\"b", L"\"a\\\\\\\"b\""}, QuoteCase{L"a\\\\b c", L"\"a\\\\b c\""},
                      QuoteCase{L"&|<>^%", L"&|<>^%"}));

TEST(CommandLine, KeepsALongHostileArgumentWhole) {
  // The repeated piece has 11 characters, so 373 rounds give 4103. It ends in a backslash, which
  // lands before the closing quote.
  std::wstring argument;
  while (argument.size() < 4096) argument += L"\\\" &x y\\\\\"\\";
  const auto argv = split(command_line(L"explorer.exe", {argument}));
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[1], argument);
}

}  // namespace
}  // namespace corvane::windows_os
