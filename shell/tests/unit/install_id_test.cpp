/*
 * Checks how the install id is read from its file, replaced when the file is unusable, and made
 * the first time. Each test works in its own temporary folder with a counting random source, so a
 * fresh id is known beforehand. Every failure has to come back as an error and not as an id that
 * was never stored.
 */
#include "core/install_id.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/rules.hpp"
#include "fakes.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The id the counting random source yields first: bytes 0..23.
const std::string kFreshId = [] {
  std::vector<std::uint8_t> bytes(24);
  for (int i = 0; i < 24; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  // 24 bytes are 192 bits, which at 6 bits a character gives 32 characters with no padding.
  return base64url(bytes);
}();

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("corvane-unit-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same name may have left, as an old install.id would be
    // taken for a stored one.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Tells a missing file (nullopt) from an empty one (""). Binary mode keeps line ends as they are
// on disk.
std::optional<std::string> slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // caller goes on.
  std::ofstream(file, std::ios::binary) << text;
}

// The answer and the file's content are given apart because they can differ: a line end is cut
// from the answer but stays in the file.
struct FileCase {
  std::string label;
  std::optional<std::string> before;  // nullopt: no file
  std::string answer;
  std::string after;
};

class InstallIdFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(InstallIdFile, AnswersTheStoredIdOrReplacesIt) {
  TempDir dir;
  const fs::path folder = dir.path() / "share" / "com.corvane.board";
  if (GetParam().before) put(folder / "install.id", *GetParam().before);
  testing::CountingRandom random;

  auto id = install_id(folder, random);
  ASSERT_TRUE(id.ok()) << id.error().message;
  EXPECT_EQ(*id, GetParam().answer);
  EXPECT_EQ(slurp(folder / "install.id"), GetParam().after);
  // No file of this name may be left beside the finished one.
  EXPECT_FALSE(fs::exists(folder / "install.id.new"));

  // The random source has moved on, so an id made anew would no longer match; the second answer
  // has to come from the file.
  auto again = install_id(folder, random);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, GetParam().answer);
}

const std::string kStored = "Stored-id_0123456789abcdefghijkl";

// The refused contents are too short (10), too long (65) or empty. The one with bad bytes has 30 +
// 2 = 32 bytes, the length of a valid id, so its characters alone rule it out.
INSTANTIATE_TEST_SUITE_P(
    States, InstallIdFile,
    ::testing::Values(FileCase{"missing", std::nullopt, kFreshId, kFreshId},
                      FileCase{"valid", kStored, kStored, kStored},
                      FileCase{"lineEndKeptOnDisk", kStored + "\n", kStored, kStored + "\n"},
                      FileCase{"tenChars", "0123456789", kFreshId, kFreshId},
                      FileCase{"sixtyFiveChars", std::string(65, 'a'), kFreshId, kFreshId},
                      FileCase{"notUtf8", std::string(30, 'a') + "\xFE\xFF", kFreshId, kFreshId},
                      FileCase{"empty", "", kFreshId, kFreshId}),
    [](const auto& info) { return info.param.label; });

TEST(InstallIdFile, FreshIdsAreThirtyTwoUrlSafeCharacters) {
  ASSERT_EQ(kFreshId.size(), 32u);
  EXPECT_EQ(kFreshId.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

// A file stands where a parent folder is needed, so the folder cannot be created, and the message
// has to name the path.
TEST(InstallIdFile, FolderThatCannotBeMadeFails) {
  TempDir dir;
  put(dir.path() / "blocker", "a file where a folder should be");
  testing::CountingRandom random;
  auto id = install_id(dir.path() / "blocker" / "com.corvane.board", random);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().code, Errc::file);
  EXPECT_NE(id.error().message.find("blocker"), std::string::npos);
}

// The folder can be neither read as an id nor replaced by a file. An id that could not be stored
// would change at the next start, so none is given.
TEST(InstallIdFile, UnwritableIdFailsWithoutAnswering) {
  TempDir dir;
  fs::create_directories(dir.path() / "install.id");  // a folder in the file's place
  testing::CountingRandom random;
  auto id = install_id(dir.path(), random);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().code, Errc::file);
}

// The source's own message comes through unchanged, and no file may appear that would later be
// read as an id.
TEST(InstallIdFile, RandomSourceFailureIsPassedOn) {
  TempDir dir;
  testing::CountingRandom random;
  random.broken = true;
  auto id = install_id(dir.path(), random);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().message, "the random source failed: broken");
  EXPECT_FALSE(fs::exists(dir.path() / "install.id"));
}

}  // namespace
}  // namespace corvane
