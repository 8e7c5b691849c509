// The credential entry as Credential Manager holds it, read back through the
// raw API, and entries planted by hand that the store must refuse to read.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <wincred.h>

#include <string>
#include <vector>

#include "platform/windows/windows_platform.hpp"

namespace corvane::windows_os {
namespace {

const std::string kScreenSecret = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_0123";  // 42 characters

class CredentialEntry : public ::testing::Test {
 protected:
  // Removes whatever the current user holds under this name, so each test starts without an entry.
  // The result is ignored, because deleting fails when there is nothing to delete.
  void SetUp() override { ::CredDeleteW(credential_target().c_str(), CRED_TYPE_GENERIC, 0); }
  void TearDown() override { ::CredDeleteW(credential_target().c_str(), CRED_TYPE_GENERIC, 0); }

  // Writes raw bytes past the store, to reach contents that set() would not produce. The strings
  // and the blob are copied first because the structure takes pointers to writable memory.
  static void plant(const std::vector<BYTE>& blob) {
    std::wstring target = credential_target();
    std::wstring user = kCredentialUser;
    std::vector<BYTE> bytes = blob;
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = target.data();
    c.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    c.CredentialBlob = bytes.empty() ? nullptr : bytes.data();
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    c.UserName = user.data();
    // A failed ASSERT leaves only this function, which has to return void for that; the calling
    // test goes on.
    ASSERT_TRUE(::CredWriteW(&c, 0)) << ::GetLastError();
  }

  CredentialManagerStore store_{credential_target(), kCredentialUser};
};

TEST_F(CredentialEntry, TargetIsUserDotService) {
  // Spelled out as a literal on purpose: under another name, credentials already saved would no
  // longer be found.
  EXPECT_EQ(credential_target(), L"screen.Corvane Meet Room");
}

TEST_F(CredentialEntry, StoredFieldsAreExactlyTheDescribedOnes) {
  const std::string value = "acct:" + kScreenSecret;
  ASSERT_TRUE(store_.set(value));

  CREDENTIALW* raw = nullptr;
  // On success the system allocates the entry, which is released with CredFree() at the end. On
  // failure the pointer stays unusable, so the test must stop here.
  ASSERT_TRUE(::CredReadW(L"screen.Corvane Meet Room", CRED_TYPE_GENERIC, 0, &raw)) << ::GetLastError();
  EXPECT_EQ(raw->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(raw->Flags, 0u);
  EXPECT_EQ(raw->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_STREQ(raw->TargetName, L"screen.Corvane Meet Room");
  EXPECT_STREQ(raw->UserName, L"screen");
  EXPECT_EQ(raw->AttributeCount, 0u);
  EXPECT_TRUE(raw->TargetAlias == nullptr || raw->TargetAlias[0] == L'\0');
  // UTF-16LE code units, no terminating zero.
  std::vector<BYTE> expected;
  // The value is plain ASCII, so each character becomes its own byte followed by a zero: 'a' is
  // stored as 61 00. The 47 characters of this value make 94 bytes.
  for (const char c : value) {
    expected.push_back(static_cast<BYTE>(c));
    expected.push_back(0);
  }
  EXPECT_EQ(std::vector<BYTE>(raw->CredentialBlob, raw->CredentialBlob + raw->CredentialBlobSize), expected);
  ::CredFree(raw);
}

TEST_F(CredentialEntry, SetGetReplaceAndClear) {
  // The result has two layers: the outer one tells whether reading worked, the inner one whether
  // there is an entry. A missing entry is a success with nothing inside.
  auto none = store_.get();
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(store_.set(kScreenSecret));
  EXPECT_EQ(store_.get()->value_or(""), kScreenSecret);
  // One entry serves both kinds: the account credential replaces the screen's.
  ASSERT_TRUE(store_.set("acct:" + kScreenSecret));
  EXPECT_EQ(store_.get()->value_or(""), "acct:" + kScreenSecret);

  ASSERT_TRUE(store_.clear());
  auto cleared = store_.get();
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->has_value());
  // A missing entry is no failure.
  EXPECT_TRUE(store_.clear());
}

struct Planted {
  const char* what;
  std::vector<BYTE> blob;
  bool readable;
  std::string text;  // when readable
};

// Adds the parameter through WithParamInterface, because the base fixture already derives from
// Test and TestWithParam would bring in a second one.
class PlantedEntry : public CredentialEntry, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedEntry, ReadsOnlyWholeValidUtf16) {
  const auto& p = GetParam();
  plant(p.blob);
  auto r = store_.get();
  if (p.readable) {
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(r->has_value());
    // The first star opens the result, the second the optional inside it.
    EXPECT_EQ(**r, p.text);
  } else {
    ASSERT_FALSE(r) << "read as \"" << r->value_or("<none>") << "\"";
    // Damaged contents must be reported as a store error, and not pass for a missing entry.
    EXPECT_EQ(r.error().code, Errc::store);
    EXPECT_NE(r.error().message.find("damaged"), std::string::npos) << r.error().message;
  }
}

// The bytes are little-endian: 3D D8 00 DE is the pair D83D DE00, which is code point 1F600 and
// four bytes in UTF-8. Half a pair or an odd number of bytes is refused. An empty blob is readable
// and gives an empty text, which differs from having no entry.
INSTANTIATE_TEST_SUITE_P(
    Blobs, PlantedEntry,
    ::testing::Values(Planted{"odd length", {'a', 0, 'b'}, false, {}}, Planted{"one byte", {'a'}, false, {}},
                      Planted{"lone high surrogate", {'a', 0, 0x00, 0xD8}, false, {}},
                      Planted{"lone low surrogate", {0x00, 0xDC, 'a', 0}, false, {}},
                      Planted{"high surrogate then a letter", {0x3D, 0xD8, 'a', 0}, false, {}},
                      Planted{"empty", {}, true, ""}, Planted{"ascii", {'o', 0, 'k', 0}, true, "ok"},
                      Planted{"surrogate pair and accent",
                              {0x3D, 0xD8, 0x00, 0xDE, 0xE9, 0x00},
                              true,
                              "\xF0\x9F\x98\x80\xC3\xA9"}),
    [](const auto& info) {
      std::string name = info.param.what;
      // GoogleTest does not accept spaces in test names, so "odd length" becomes "odd_length".
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace corvane::windows_os
