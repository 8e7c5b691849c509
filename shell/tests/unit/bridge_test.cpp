/*
 * Drives the bridge between page and shell from raw message text to the script that answers it.
 * Parsing sorts a payload into a request, a refusal or nothing; dispatch runs a request against
 * in-memory fakes; handle puts the sender and key checks in front of that. The fixture owns the
 * fakes, so a test can change them or read them after a command has run. The last tests look at
 * the script text that carries the key and the answers.
 */
#include "core/bridge.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fakes.hpp"

namespace corvane {
namespace {

using nlohmann::json;

const std::string kKey = "k3y-for-this-run_0123456789abcdefghijklmno";
// Forty characters long, which the table below relies on: cutting one off gives 39 and a refusal,
// and putting "+" in its place restores the length but not the allowed characters.
const std::string kSecret = "abcdefghijABCDEFGHIJ0123456789-_abcdefgh";

// The sender cases are measured against shell_origin and the open_url cases against site_root, so
// changing either value here means changing those tables too.
Config test_config() {
  Config c;
  c.product_name = "Corvane Board";
  c.shell_origin = "http://corvane.localhost";
  c.site_root = "https://corvane.example";
  return c;
}

// The key is JSON and not text, so that a case can send a number as the key. The default id of 7
// is the one the parse tests expect back. dump() throws on text that is not UTF-8, so such
// payloads have to be written by hand.
std::string message(const json& args, const std::string& command, const json& key = kKey, int id = 7) {
  return json{{"key", key}, {"id", id}, {"command", command}, {"args", args}}.dump();
}

// --- message parsing -------------------------------------------------------

enum class Outcome { runs, refused, dropped };

// A refusal needs an id to answer to, so a payload without a numeric id is dropped in silence. The
// label becomes part of the test's name and has to be unique, without spaces or punctuation.
struct ParseCase {
  std::string label;
  std::string payload;
  Outcome outcome;
};

class BridgeMessage : public ::testing::TestWithParam<ParseCase> {};

// The ASSERT lines end the test before an empty optional is read. A request's args are an object
// even when the message had none or null, so commands can look up fields without checking the type
// first.
TEST_P(BridgeMessage, IsReadOrRefusedWithoutHarm) {
  const auto parsed = parse_bridge_message(GetParam().payload, kKey);
  switch (GetParam().outcome) {
    case Outcome::runs:
      ASSERT_TRUE(parsed.request.has_value());
      EXPECT_FALSE(parsed.refusal.has_value());
      EXPECT_EQ(parsed.request->id, 7);
      EXPECT_TRUE(parsed.request->args.is_object());
      break;
    case Outcome::refused:
      EXPECT_FALSE(parsed.request.has_value());
      ASSERT_TRUE(parsed.refusal.has_value());
      EXPECT_EQ(parsed.refusal->id, 7);
      EXPECT_FALSE(parsed.refusal->ok);
      EXPECT_EQ(parsed.refusal->value, "not allowed");
      break;
    case Outcome::dropped:
      EXPECT_FALSE(parsed.request.has_value());
      EXPECT_FALSE(parsed.refusal.has_value());
      break;
  }
}

// Gives balanced nested arrays, for example "[[]]" for a depth of 2.
std::string deep(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A key has to match in full, so both a prefix and a longer text are refused. Size and depth come
// before everything else: the oversized message (over 71,680 bytes) and the one with 40 arrays
// inside args have the right key and an id, yet are dropped and not refused. "[1,2]" and "null"
// are valid JSON but not objects, so they have no id to answer.
INSTANTIATE_TEST_SUITE_P(
    Payloads, BridgeMessage,
    ::testing::Values(
        ParseCase{"wellFormed", message(json::object(), "secret_get"), Outcome::runs},
        ParseCase{"argsMissing", R"({"key":")" + kKey + R"(","id":7,"command":"secret_get"})", Outcome::runs},
        ParseCase{"argsNull", message(nullptr, "secret_get"), Outcome::runs},
        ParseCase{"wrongKey", message(json::object(), "secret_get", "guess"), Outcome::refused},
        ParseCase{"keyPrefix", message(json::object(), "secret_get", kKey.substr(0, 10)), Outcome::refused},
        ParseCase{"keyLonger", message(json::object(), "secret_get", kKey + "x"), Outcome::refused},
        ParseCase{"keyNotText", message(json::object(), "secret_get", 12), Outcome::refused},
        ParseCase{"keyMissing", R"({"id":7,"command":"secret_get","args":{}})", Outcome::refused},
        ParseCase{"argsNotObject", message(json::array({1}), "secret_get"), Outcome::refused},
        ParseCase{"commandNotText", R"({"key":")" + kKey + R"(","id":7,"command":1})", Outcome::refused},
        ParseCase{"idMissing", R"({"key":")" + kKey + R"(","command":"secret_get"})", Outcome::dropped},
        ParseCase{"idNotNumber", R"({"key":")" + kKey + R"(","id":"7","command":"secret_get"})",
                  Outcome::dropped},
        ParseCase{"notJson", "secret_get", Outcome::dropped},
        ParseCase{"truncated", R"({"key":)", Outcome::dropped}, ParseCase{"array", "[1,2]", Outcome::dropped},
        ParseCase{"null", "null", Outcome::dropped}, ParseCase{"empty", "", Outcome::dropped},
        ParseCase{"deeplyNested", deep(5000), Outcome::dropped},
        ParseCase{"deepArgs",
                  R"({"key":")" + kKey + R"(","id":7,"command":"x","args":{"a":)" + deep(40) + "}}",
                  Outcome::dropped},
        ParseCase{"oversized", message({{"value", std::string(70 * 1024, 'a')}}, "secret_set"),
                  Outcome::dropped},
        ParseCase{"invalidUtf8", R"({"key":")" + kKey + "\",\"id\":7,\"command\":\"\xFF\"}",
                  Outcome::dropped}),
    [](const auto& info) { return info.param.label; });

// The value holds 200 brackets but the message itself is only two objects deep. A depth check that
// counted brackets without following the quotes would drop it.
TEST(BridgeMessage, BracketsInsideStringsDoNotCountAsNesting) {
  const auto parsed = parse_bridge_message(message({{"value", deep(100)}}, "secret_set"), kKey);
  ASSERT_TRUE(parsed.request.has_value());
  EXPECT_EQ(parsed.request->args["value"], deep(100));
}

// --- commands ----------------------------------------------------------------

class BridgeCommands : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests do not share an install id. In a
  // parameterised test that name contains a slash, which puts the folder one level deeper. It is
  // removed and not created, because making the data folder is part of what install_id has to do.
  BridgeCommands()
      : folder_(std::filesystem::temp_directory_path() /
                ("corvane-bridge-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))),
        data_(folder_ / "com.corvane.board"),
        bridge_(kKey, config_, BridgeServices{store_, data_, opener_, random_, &window_}) {
    std::filesystem::remove_all(folder_);
  }
  ~BridgeCommands() override { std::filesystem::remove_all(folder_); }

  // Goes straight to dispatch, past the key and sender checks, which have their own tests below.
  BridgeReply run(const std::string& command, const json& args = json::object()) {
    return bridge_.dispatch(BridgeRequest{7, command, args});
  }

  // Members are built in this order and destroyed in reverse. The bridge comes last because it is
  // given the members above it and must not outlive them.
  Config config_ = test_config();
  std::filesystem::path folder_;
  testing::MemoryStore store_;
  testing::FixedFolder data_;
  testing::RecordingOpener opener_;
  testing::CountingRandom random_;
  testing::RecordingWindow window_;
  Bridge bridge_;
};

// A success without a result has the value null, and a refusal has its message as text, so one
// comparison covers both.
struct CommandCase {
  std::string label;
  std::string command;
  json args;
  bool ok;
  json value;
};

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class BridgeCommandTable : public BridgeCommands, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(BridgeCommandTable, AnswersWithTheResultOrTheExactRefusal) {
  const auto& c = GetParam();
  const BridgeReply reply = run(c.command, c.args);
  EXPECT_EQ(reply.id, 7);
  EXPECT_EQ(reply.ok, c.ok);
  EXPECT_EQ(reply.value, c.value);
}

// Reading or clearing an empty store is a success, not an error. A bad secret and a forbidden
// action have different messages, and the page gets exactly these words. An address on the right
// site is still refused when it contains "&", and "yes" does not pass for true. window_close names
// the right window but is refused like an unknown command.
INSTANTIATE_TEST_SUITE_P(
    Commands, BridgeCommandTable,
    ::testing::Values(
        CommandCase{"getNothingStored", "secret_get", json::object(), true, nullptr},
        CommandCase{"setScreenSecret", "secret_set", {{"value", kSecret}}, true, nullptr},
        CommandCase{"setAccount", "secret_set", {{"value", "acct:" + kSecret}}, true, nullptr},
        CommandCase{"setTooShort", "secret_set", {{"value", kSecret.substr(1)}}, false, "invalid secret"},
        CommandCase{
            "setWithPlus", "secret_set", {{"value", kSecret.substr(1) + "+"}}, false, "invalid secret"},
        CommandCase{"setWithoutValue", "secret_set", json::object(), false, "invalid secret"},
        CommandCase{"setNumber", "secret_set", {{"value", 5}}, false, "invalid secret"},
        CommandCase{"clear", "secret_clear", json::object(), true, nullptr},
        CommandCase{"openSitePage", "open_url", {{"url", "https://corvane.example/signup"}}, true, nullptr},
        CommandCase{
            "openOtherSite", "open_url", {{"url", "https://evil.example/signup"}}, false, "not allowed"},
        CommandCase{"openWithAmpersand",
                    "open_url",
                    {{"url", "https://corvane.example/?a=1&b=2"}},
                    false,
                    "not allowed"},
        CommandCase{"openWithoutUrl", "open_url", json::object(), false, "not allowed"},
        CommandCase{
            "fullscreenOn", "window_set_fullscreen", {{"label", "main"}, {"value", true}}, true, nullptr},
        CommandCase{
            "fullscreenOff", "window_set_fullscreen", {{"label", "main"}, {"value", false}}, true, nullptr},
        CommandCase{"fullscreenOtherWindow",
                    "window_set_fullscreen",
                    {{"label", "other"}, {"value", true}},
                    false,
                    "not allowed"},
        CommandCase{"fullscreenNotFlag",
                    "window_set_fullscreen",
                    {{"label", "main"}, {"value", "yes"}},
                    false,
                    "not allowed"},
        CommandCase{"unknownCommand", "shell_exec", {{"cmd", "ls"}}, false, "not allowed"},
        CommandCase{"windowClose", "window_close", {{"label", "main"}}, false, "not allowed"}),
    [](const auto& info) { return info.param.label; });

// The second clear finds nothing stored and still succeeds, so a caller can repeat it freely.
TEST_F(BridgeCommands, StoredSecretComesBackUnchangedAndClearsTwice) {
  EXPECT_TRUE(run("secret_set", {{"value", "acct:" + kSecret}}).ok);
  EXPECT_EQ(run("secret_get").value, "acct:" + kSecret);
  EXPECT_TRUE(run("secret_clear").ok);
  EXPECT_TRUE(run("secret_clear").ok);
  EXPECT_EQ(run("secret_get").value, nullptr);
}

// The check has to come before the store is written, or a bad value would wipe out a good one.
TEST_F(BridgeCommands, RefusedSecretLeavesTheStoredOne) {
  ASSERT_TRUE(run("secret_set", {{"value", kSecret}}).ok);
  EXPECT_EQ(run("secret_set", {{"value", "short"}}).value, "invalid secret");
  EXPECT_EQ(store_.value, kSecret);
}

// The secret and the address are valid ones, so the answers cannot be refusals and must be the
// texts of the failing fakes, passed on unchanged.
TEST_F(BridgeCommands, StoreAndOpenerFailuresCarryTheirOwnWords) {
  store_.failure = "Cannot autolaunch D-Bus without X11 $DISPLAY";
  opener_.failure = "cannot start xdg-open: No such file or directory";
  for (const char* command : {"secret_get", "secret_clear"}) {
    EXPECT_EQ(run(command).value, *store_.failure);
  }
  EXPECT_EQ(run("secret_set", {{"value", kSecret}}).value, *store_.failure);
  EXPECT_EQ(run("open_url", {{"url", "https://corvane.example/pricing"}}).value, *opener_.failure);
}

TEST_F(BridgeCommands, OpensOnlyAllowedAddressesAndSwitchesTheWindow) {
  run("open_url", {{"url", "https://corvane.example/signup"}});
  // On the allowed site, but refused for its percent escape, so the opener's list keeps a single
  // entry.
  run("open_url", {{"url", "https://corvane.example/a%20b"}});
  EXPECT_EQ(opener_.opened, std::vector<std::string>{"https://corvane.example/signup"});
  run("window_set_fullscreen", {{"label", "main"}, {"value", true}});
  run("window_set_fullscreen", {{"label", "side"}, {"value", true}});
  run("window_set_fullscreen", {{"label", "main"}, {"value", false}});
  // Of three calls the one for "side" was refused before it reached the window, which leaves two.
  EXPECT_EQ(window_.calls, (std::vector<bool>{true, false}));
}

// The random source counts on after the first call, so a second id made from it would differ.
// Equal answers show that the id was read back from the file.
TEST_F(BridgeCommands, InstallIdIsMadeOnceAndKept) {
  const BridgeReply first = run("install_id");
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value.get<std::string>().size(), 32u);
  EXPECT_EQ(run("install_id").value, first.value);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "com.corvane.board" / "install.id"));
}

// --- senders -----------------------------------------------------------------

struct SenderCase {
  std::string label;
  // The first value tells whether the message came from the main frame, the second is the origin
  // of that frame.
  BridgeSender sender;
  bool answered;
};

class BridgeSenders : public BridgeCommands, public ::testing::WithParamInterface<SenderCase> {};

// The message has the right key and a valid secret, so the sender alone decides. An unheard sender
// gets no reply at all, and the store must stay empty as well.
TEST_P(BridgeSenders, OnlyTheWindowsOwnPageIsHeard) {
  const auto reply = bridge_.handle(message({{"value", kSecret}}, "secret_set"), GetParam().sender);
  EXPECT_EQ(reply.has_value(), GetParam().answered);
  EXPECT_EQ(store_.value.has_value(), GetParam().answered);
}

// The lookalike starts with the shell's whole origin, so comparing only the beginning would let it
// in. The subframe has the right origin and is still ignored.
INSTANTIATE_TEST_SUITE_P(
    Frames, BridgeSenders,
    ::testing::Values(SenderCase{"mainFrame", {true, "http://corvane.localhost"}, true},
                      SenderCase{"subFrame", {false, "http://corvane.localhost"}, false},
                      SenderCase{"otherOrigin", {true, "https://evil.example"}, false},
                      SenderCase{"lookalikeOrigin", {true, "http://corvane.localhost.evil"}, false},
                      SenderCase{"unknownContext", {false, ""}, false}),
    [](const auto& info) { return info.param.label; });

// From the right page a wrong key is answered with a refusal, unlike a wrong sender, which hears
// nothing.
TEST_F(BridgeCommands, WrongKeyIsRefusedAndChangesNothing) {
  const BridgeSender page{true, "http://corvane.localhost"};
  const auto reply = bridge_.handle(message({{"value", kSecret}}, "secret_set", "not-the-key"), page);
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->value, "not allowed");
  EXPECT_FALSE(store_.value.has_value());
}

// --- what goes back into the page ----------------------------------------------

TEST(BridgeScript, SettleExpressionIsAsciiAndCarriesTheKey) {
  const BridgeReply reply{3, true, json("line\u2028sep \xC3\xA9")};
  const std::string expr = settle_expression(kKey, reply);
  // Read as unsigned, because with a signed char bytes from 0x80 up are negative and would pass
  // this check.
  for (unsigned char c : expr) EXPECT_LT(c, 0x80);
  EXPECT_NE(expr.find("\"" + kKey + "\",3,true,\"line\\u2028sep \\u00e9\""), std::string::npos) << expr;
}

// The byte FF never occurs in UTF-8, and the JSON library throws on it by default. The answer has
// to be written all the same, with the replacement character U+FFFD in that place.
TEST(BridgeScript, InvalidUtf8InAnswersIsReplaced) {
  const BridgeReply reply{4, false, json(std::string("bad \xFF byte"))};
  const std::string expr = settle_expression(kKey, reply);
  EXPECT_NE(expr.find("\\ufffd"), std::string::npos) << expr;
}

// Both values are looked for inside their quotes, as the script has to hold them as string
// literals.
TEST(BridgeScript, HoldsTheKeyAndTheBinding) {
  const std::string script = bridge_script(kKey, "__ipc");
  EXPECT_NE(script.find("const key = \"" + kKey + "\";"), std::string::npos);
  EXPECT_NE(script.find("globalThis[\"__ipc\"]"), std::string::npos);
  EXPECT_NE(script.find("'__corvane'"), std::string::npos);
}

}  // namespace
}  // namespace corvane
