// The DevTools pipe over Windows pipe handles, against the stand-in engine
// started the way the engine is: the pipe ends as its descriptors 3 and 4.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/pipe_process.hpp"

namespace corvane::windows_os {
namespace {

namespace fs = std::filesystem;
using devtools::json;

fs::path own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path(path).parent_path();
}

class StandInEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = fs::temp_directory_path() / ("corvane-engine-" + std::to_string(::GetCurrentProcessId()) + ".log");
    fs::remove(log_);
    ::SetEnvironmentVariableW(L"CORVANE_STAND_IN_LOG", log_.c_str());
    // The log variable has to be set before this call, because a child gets its environment when
    // it is created.
    auto started = start_with_devtools_pipe((own_folder() / "stand-in-browser.exe").wstring(), {L"--flag"});
    ASSERT_TRUE(started) << started.error().message;
    engine_ = std::move(*started);
  }
  void TearDown() override {
    engine_.pipe.reset();  // closes the engine's input: it ends
    // TearDown also runs when SetUp failed, and then there is no process to wait for. Waiting for
    // the end lets the engine release the log, which Windows may otherwise refuse to delete.
    if (engine_.process) ::WaitForSingleObject(engine_.process.get(), 10000);
    std::error_code ignored;
    fs::remove(log_, ignored);
  }

  // One command per line: line breaks inside a JSON string are escaped, so getline cannot split a
  // command.
  std::vector<json> received() const {
    std::ifstream in(log_, std::ios::binary);
    std::vector<json> out;
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  fs::path log_;
  PipeProcess engine_;
};

TEST_F(StandInEngine, AnswersComeBackInOrderAndEventsMeanwhileAreKept) {
  auto answers = engine_.pipe->call_all({{"Target.setDiscoverTargets", {{"discover", true}}},
                                         {"Stand.emit", json::object(), "S1"},
                                         {"Page.enable"}});
  ASSERT_TRUE(answers) << answers.error().message;
  ASSERT_EQ(answers->size(), 3u);
  EXPECT_EQ((*answers)[0]["method"], "Target.setDiscoverTargets");
  EXPECT_EQ((*answers)[1]["method"], "Stand.emit");
  EXPECT_EQ((*answers)[2]["method"], "Page.enable");
  auto event = engine_.pipe->next_event(0);
  ASSERT_TRUE(event);
  ASSERT_TRUE(event->has_value());
  EXPECT_EQ((**event)["method"], "Stand.event");

  const auto got = received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["params"]["discover"], true);
  EXPECT_EQ(got[1]["sessionId"], "S1");
  EXPECT_LT(got[0]["id"].get<int>(), got[2]["id"].get<int>());
}

TEST_F(StandInEngine, AnErrorAnswerFailsTheCall) {
  auto r = engine_.pipe->call("Stand.fail");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, Errc::engine);
  EXPECT_EQ(r.error().message, "Stand.fail failed: refused on purpose");
}

TEST_F(StandInEngine, ALargeTextCrossesWholeAndEscaped) {
  std::string text;
  while (text.size() < 3u * 1024 * 1024) text += "quote \" backslash \\ tab \t line \n ";
  auto id = engine_.pipe->send_with_text("Stand.size", {{"other", 1}}, "", "text", text);
  ASSERT_TRUE(id) << id.error().message;
  auto answer = engine_.pipe->call("Page.enable");  // answered after the large one
  ASSERT_TRUE(answer) << answer.error().message;
  const auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["params"]["text"].get<std::string>(), text);
  EXPECT_EQ(got[0]["params"]["other"], 1);
}

// A read that timed out stays under way: what it then receives is the next
// message, not lost with the read that gave up.
TEST_F(StandInEngine, AWaitThatTimesOutLosesNothingThatComesAfter) {
  for (int round = 0; round < 3; ++round) {
    // Two layers: an error means the pipe failed, while success with an empty optional means that
    // no event came within the 50 ms.
    auto nothing = engine_.pipe->next_event(50);
    ASSERT_TRUE(nothing) << nothing.error().message;
    EXPECT_FALSE(nothing->has_value());
    ASSERT_TRUE(engine_.transport->readable());
    auto answer = engine_.pipe->call("Stand.emit");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["method"], "Stand.emit");
    auto event = engine_.pipe->next_event(0);
    ASSERT_TRUE(event);
    ASSERT_TRUE(event->has_value());
    EXPECT_EQ((**event)["method"], "Stand.event");
  }
}

TEST_F(StandInEngine, TheEngineEndingClosesThePipe) {
  ASSERT_TRUE(engine_.pipe->call("Browser.close"));
  // The end of the engine must show as an error, not as the empty value of a timeout.
  auto next = engine_.pipe->next_event(10000);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message, "the connection to the web engine was closed");
  EXPECT_TRUE(engine_.pipe->closed());
  ASSERT_EQ(::WaitForSingleObject(engine_.process.get(), 10000), WAIT_OBJECT_0);
  // Starts at 1 so that a failed query cannot pass for the expected 0.
  DWORD status = 1;
  ::GetExitCodeProcess(engine_.process.get(), &status);
  EXPECT_EQ(status, 0u);
}

TEST(DescriptorBlock, OpensOnlyThreeAndFourAsPipes) {
  const auto fd3 = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1234));
  const auto fd4 = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5678));
  const std::vector<BYTE> block = descriptor_block(fd3, fd4);
  // A count, then one flag byte per descriptor, then one handle per descriptor: 4 + 5 * (1 + 8) =
  // 49 bytes in a 64-bit build.
  ASSERT_EQ(block.size(), sizeof(int) + 5 * (1 + sizeof(HANDLE)));
  int count = 0;
  std::memcpy(&count, block.data(), sizeof count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::vector<BYTE>(block.begin() + sizeof(int), block.begin() + sizeof(int) + 5),
            (std::vector<BYTE>{0, 0, 0, 0x09, 0x09}));
  HANDLE handles[5];
  // The handles begin at byte 4 + 5 = 9, which is not aligned for a HANDLE, so they are copied out
  // and not read through a cast pointer.
  std::memcpy(handles, block.data() + sizeof(int) + 5, sizeof handles);
  EXPECT_EQ(handles[0], INVALID_HANDLE_VALUE);
  EXPECT_EQ(handles[3], fd3);
  EXPECT_EQ(handles[4], fd4);
}

TEST(PipeProcess, AMissingProgramIsAnEngineFailure) {
  auto r = start_with_devtools_pipe(L"C:\\nowhere\\engine.exe", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, Errc::engine);
  // rfind with position 0 tests only whether the message starts with this text; what follows it is
  // left open.
  EXPECT_EQ(r.error().message.rfind("cannot start the web engine: ", 0), 0u) << r.error().message;
}

}  // namespace
}  // namespace corvane::windows_os
