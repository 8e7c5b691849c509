// "explorer" as the stand-in from tests/stand-in, put first on PATH: each
// address must arrive as exactly one argument, and the opener must neither
// wait for the process nor keep its handles.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace corvane::windows_os {
namespace {

namespace fs = std::filesystem;

// Built from the running test program's own path, so the folder found does not depend on the
// current folder, which the last test changes.
fs::path own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path(path).parent_path();
}

std::wstring env(const wchar_t* name) {
  // With no buffer the call returns the size including the terminator; the second call returns the
  // length without it. For the value "abc", n is 4 and the resize to 3 drops the extra null.
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  std::wstring value(n, L'\0');
  if (n > 0) value.resize(::GetEnvironmentVariableW(name, value.data(), n));
  return n > 0 ? value : std::wstring();
}

// The values of every handle this process holds. (GetProcessHandleCount
// answers 0 under wine, so the table is probed one value at a time.)
std::vector<std::uintptr_t> open_handles() {
  std::vector<std::uintptr_t> open;
  DWORD flags = 0;
  // Handle values are multiples of four, so the step skips none below 65536. The list comes out in
  // ascending order, which lets two snapshots be compared with ==.
  for (std::uintptr_t h = 4; h < (1u << 16); h += 4) {
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) open.push_back(h);
  }
  return open;
}

// What the stand-in wrote: its release state, then two lists of arguments.
struct Received {
  std::string state;
  std::vector<std::string> runtime;
  std::vector<std::string> system;
};

// Reads a count line, then that many "<bytes>:<text>" records, so "1\n3:a b\n" gives {"a b"}. The
// length decides where an argument ends, so quotes, colons or newlines inside it do no harm. If
// the file could not be opened, count stays 0 and the list is empty.
std::vector<std::string> read_list(std::istream& in) {
  std::size_t count = 0;
  in >> count;
  in.ignore(1);
  std::vector<std::string> list;
  for (std::size_t i = 0; i < count && in; ++i) {
    std::size_t size = 0;
    in >> size;
    in.ignore(1);
    std::string a(size, '\0');
    in.read(a.data(), static_cast<std::streamsize>(size));
    in.ignore(1);
    list.push_back(a);
  }
  return list;
}

class ExplorerStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() / ("corvane-open-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(work_);
    fs::create_directories(work_);
    saved_path_ = env(L"PATH");
    set_path((own_folder() / "stand-in").wstring() + L";" + saved_path_);
    ::SetEnvironmentVariableW(L"CORVANE_STAND_IN_OUT", (work_ / "received").c_str());
    ::SetEnvironmentVariableW(L"CORVANE_STAND_IN_GO", (work_ / "go").c_str());
  }
  void TearDown() override {
    set_path(saved_path_);
    // The error code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(work_, ec);
  }
  static void set_path(const std::wstring& path) { ::SetEnvironmentVariableW(L"PATH", path.c_str()); }

  // Lets the stand-in go on and waits for what it wrote.
  Received release() {
    std::ofstream(work_ / "go") << "go";
    Received r;
    for (int i = 0; i < 400 && !fs::exists(work_ / "received"); ++i) ::Sleep(25);
    std::ifstream in(work_ / "received", std::ios::binary);
    std::getline(in, r.state);
    r.runtime = read_list(in);
    r.system = read_list(in);
    return r;
  }

  fs::path work_;
  std::wstring saved_path_;
  ExplorerOpener opener_;
};

struct Address {
  const char* name;
  std::string url;
};
// GoogleTest prints parameters through this overload, so a failure shows the short name instead of
// four kilobytes of address.
void PrintTo(const Address& a, std::ostream* out) { *out << a.name; }

class HostileAddress : public ExplorerStandIn, public ::testing::WithParamInterface<Address> {};

TEST_P(HostileAddress, ArrivesAsExactlyOneArgument) {
  // Taken before open() so that a process or thread handle left open by it shows up as a
  // difference.
  const auto handles_before = open_handles();
  const std::string& url = GetParam().url;
  auto r = opener_.open(url);
  ASSERT_TRUE(r) << r.error().message;
  // Back before the stand-in was even let go, with no handle of it kept.
  EXPECT_EQ(open_handles(), handles_before);

  const Received got = release();
  EXPECT_EQ(got.state, "released");
  EXPECT_TRUE(got.runtime == std::vector<std::string>{url}) << got.runtime.size() << " arguments";
  EXPECT_TRUE(got.system == std::vector<std::string>{url}) << got.system.size() << " arguments";
}

// Starts with 20 characters and adds 14 at a time: 292 rounds give 4108, and the final backslash
// makes 4109. A backslash at the very end matters because it would escape a closing quote put
// straight after it.
std::string long_address() {
  std::string url = "https://example.com/";
  while (url.size() < 4096) url += "a b\"c\\d&e\\\\\"f ";
  return url + "\\";
}

INSTANTIATE_TEST_SUITE_P(Addresses, HostileAddress,
                         ::testing::Values(Address{"plain", "https://example.com/signup"},
                                           Address{"spaces", "https://example.com/a b c"},
                                           Address{"quotes", "https://example.com/\" --new-window \"x"},
                                           Address{"shell_characters", "https://x/?a=1&b=2|c>d"},
                                           Address{"trailing_backslash", "C:\\dir with space\\"},
                                           Address{"backslashes_and_quotes", "\\\\\"\\\""},
                                           Address{"non_ascii", "https://x/caf\xC3\xA9"},
                                           Address{"four_kilobytes", long_address()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExplorerStandIn, TakesNoProgramFromTheCurrentFolderOrARelativePathEntry) {
  const fs::path empty = work_ / "empty";
  fs::create_directories(empty);
  const fs::path previous = fs::current_path();
  fs::current_path(own_folder() / "stand-in");
  set_path(L".;stand-in;" + empty.wstring());
  auto r = opener_.open("https://example.com/");
  // Restored before the assertions, because a failing ASSERT leaves the test at once and later
  // tests would run in the wrong folder.
  fs::current_path(previous);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, Errc::system);
  EXPECT_NE(r.error().message.find("no folder of PATH"), std::string::npos) << r.error().message;
}

}  // namespace
}  // namespace corvane::windows_os
