/*
 * Tests two window decisions that need no real window. The first works out the window size that
 * gives the page its minimum area, from one reading of window and page. The second lists the
 * window states to step through when full screen goes on or off, and depends on what earlier calls
 * left behind, so its cases are sequences and not single calls.
 */
#include "core/window_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

struct SizeCase {
  std::string label;
  WindowSize window;
  WindowSize page;
  std::optional<WindowSize> wanted;
};

class MinimumPage : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MinimumPage, GrowsTheWindowByItsFrame) {
  const auto& c = GetParam();
  EXPECT_EQ(size_for_minimum_page({c.window, c.page}), c.wanted);
}

// The frame is the window size less the page size, and the wanted size is the 1024 by 640 minimum
// plus that frame. For a window of 800 by 500 with a page of 790 by 420 the frame is 10 by 80,
// giving 1034 by 720. A side that is already large enough keeps its size. A negative frame, or one
// 210 high, yields no size at all, while 200 by 200 is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Readings, MinimumPage,
    ::testing::Values(SizeCase{"bigEnough", {1200, 800}, {1190, 700}, std::nullopt},
                      SizeCase{"exactlyTheMinimum", {1034, 700}, {1024, 640}, std::nullopt},
                      SizeCase{"bothTooSmall", {800, 500}, {790, 420}, WindowSize{1034, 720}},
                      SizeCase{"onlyTooShortKeepsItsWidth", {1300, 500}, {1290, 440}, WindowSize{1300, 700}},
                      SizeCase{"onlyTooNarrowKeepsItsHeight", {900, 900}, {900, 840}, WindowSize{1024, 900}},
                      SizeCase{"frameAtTheLimit", {900, 600}, {700, 400}, WindowSize{1224, 840}},
                      SizeCase{"pageLargerThanWindow", {600, 400}, {700, 380}, std::nullopt},
                      SizeCase{"frameTooLarge", {1000, 600}, {700, 380}, std::nullopt},
                      SizeCase{"frameTooTall", {1000, 600}, {990, 390}, std::nullopt}),
    [](const auto& info) { return info.param.label; });

using Steps = std::vector<std::string>;

struct FullscreenCall {
  std::string current;
  bool on;
  Steps steps;
};

struct FullscreenCase {
  std::string label;
  std::vector<FullscreenCall> calls;
};

class Fullscreen : public ::testing::TestWithParam<FullscreenCase> {};

TEST_P(Fullscreen, ReturnsToTheStateItCameFrom) {
  // One object serves the whole sequence, because the state to return to is remembered between
  // calls.
  FullscreenStates states;
  for (const auto& call : GetParam().calls) {
    EXPECT_EQ(states.steps(call.current, call.on), call.steps) << call.current << (call.on ? " on" : " off");
  }
}

// Leaving full screen goes through "normal" first, and on to "maximized" only if the window came
// from there or no entry was seen. A repeated "on" must not overwrite the remembered state.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Fullscreen,
    ::testing::Values(
        FullscreenCase{"fromMaximized",
                       {{"maximized", true, {"fullscreen"}}, {"fullscreen", false, {"normal", "maximized"}}}},
        FullscreenCase{"fromNormal", {{"normal", true, {"fullscreen"}}, {"fullscreen", false, {"normal"}}}},
        FullscreenCase{"fromMinimized",
                       {{"minimized", true, {"fullscreen"}}, {"fullscreen", false, {"normal"}}}},
        FullscreenCase{"alreadyThere",
                       {{"fullscreen", true, {}}, {"maximized", false, {}}, {"normal", false, {}}}},
        FullscreenCase{"neverEnteredReturnsToMaximized", {{"fullscreen", false, {"normal", "maximized"}}}},
        FullscreenCase{
            "repeatedOnKeepsTheFirstState",
            {{"normal", true, {"fullscreen"}}, {"fullscreen", true, {}}, {"fullscreen", false, {"normal"}}}},
        FullscreenCase{"latestEntryCounts",
                       {{"normal", true, {"fullscreen"}},
                        {"fullscreen", false, {"normal"}},
                        {"maximized", true, {"fullscreen"}},
                        {"fullscreen", false, {"normal", "maximized"}}}}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace corvane
