// The data folder from the known-folder API, and install.id written into it
// through the real file system.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/install_id.hpp"
#include "platform/windows/windows_platform.hpp"

namespace corvane::windows_os {
namespace {

namespace fs = std::filesystem;

// Checks that RoamingDataFolder agrees with Windows on where roaming data lives and refuses ids
// that are not one plain folder name, then that install_id creates, keeps and replaces its file
// there. The InstallIdFile fixture puts the process id into the application id, so test processes
// running side by side do not share a folder, and it clears that folder before and after each
// test.
fs::path roaming() {
  wchar_t* raw = nullptr;
  EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw), S_OK);
  // EXPECT_EQ lets the function go on after a failure, and a path must not be built from a null
  // pointer.
  fs::path p = raw != nullptr ? fs::path(raw) : fs::path();
  ::CoTaskMemFree(raw);
  return p;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RoamingDataFolder, IsTheApplicationIdInsideRoamingAppData) {
  auto folder = RoamingDataFolder("com.corvane.board").locate();
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(*folder, roaming() / "com.corvane.board");
}

class BadApplicationId : public ::testing::TestWithParam<const char*> {};

TEST_P(BadApplicationId, NamesNoFolder) {
  auto folder = RoamingDataFolder(GetParam()).locate();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, Errc::file);
  EXPECT_NE(folder.error().message.find("cannot name a folder"), std::string::npos);
}

// Joined to the base folder, "" would give the base itself, ".." its parent and "com/corvane" two
// levels; "C:board" carries a drive of its own, and the byte 0xFF cannot occur in UTF-8.
INSTANTIATE_TEST_SUITE_P(Ids, BadApplicationId,
                         ::testing::Values("", ".", "..", "com/corvane", "..\\up", "C:board", "a\xFF"));

class InstallIdFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto located =
        RoamingDataFolder("com.corvane.board.test-" + std::to_string(::GetCurrentProcessId())).locate();
    ASSERT_TRUE(located);
    // One level below the located folder, so that install_id has to create both levels.
    folder_ = *located / "nested";
    fs::remove_all(folder_.parent_path());
  }
  void TearDown() override { fs::remove_all(folder_.parent_path()); }

  fs::path folder_;
  SystemRandom random_;
};

TEST_F(InstallIdFile, CreatesFolderAndFileThenKeepsTheId) {
  auto first = install_id(folder_, random_);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(first->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(read(folder_ / "install.id"), *first);
  EXPECT_EQ(install_id(folder_, random_).value(), *first);
  // Nothing of the write is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(InstallIdFile, ReplacesAForeignFileInPlace) {
  fs::create_directories(folder_);
  // The temporary stream closes at the end of this statement, so the nine characters are in the
  // file before install_id looks at it.
  std::ofstream(folder_ / "install.id", std::ios::binary) << "too short";
  auto id = install_id(folder_, random_);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(id->size(), 32u);
  EXPECT_EQ(read(folder_ / "install.id"), *id);
}

TEST_F(InstallIdFile, FailsWhenTheFolderIsAFile) {
  fs::create_directories(folder_.parent_path());
  std::ofstream(folder_, std::ios::binary) << "x";
  auto id = install_id(folder_, random_);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().code, Errc::file);
}

TEST(SystemRandom, FillsDifferentBytesEachTime) {
  SystemRandom random;
  std::array<std::uint8_t, 32> a{};
  std::array<std::uint8_t, 32> b{};
  ASSERT_TRUE(random.fill(a));
  ASSERT_TRUE(random.fill(b));
  EXPECT_NE(a, b);
  // Compares with all zeros, which catches a fill that reports success without writing.
  EXPECT_NE(a, decltype(a){});
}

}  // namespace
}  // namespace corvane::windows_os
