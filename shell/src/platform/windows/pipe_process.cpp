#include "platform/windows/pipe_process.hpp"

#include <cstring>

#include "platform/windows/command_line.hpp"
#include "platform/windows/handle_transport.hpp"
#include "platform/windows/system_error.hpp"

namespace corvane::windows_os {
namespace {

// The runtime's descriptor flags: open, and a pipe.
constexpr BYTE kOpenPipe = 0x01 | 0x08;
constexpr int kDescriptors = 5;

struct Pipe {
  UniqueHandle read;
  UniqueHandle write;
};

// Both ends inheritable at first; the shell's own end is then taken back, so
// only the child's end can cross.
Result<Pipe> make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return last_error(Errc::system, "cannot create a pipe");
  Pipe pipe{UniqueHandle(read), UniqueHandle(write)};
  const HANDLE ours = child_reads ? pipe.write.get() : pipe.read.get();
  if (!::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0)) {
    return last_error(Errc::system, "cannot keep a pipe end private");
  }
  return pipe;
}

class AttributeList {
 public:
  AttributeList() = default;
  ~AttributeList() {
    if (ready_) ::DeleteProcThreadAttributeList(list());
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;

  // Limits what the child inherits to `handles` (which must outlive the list).
  Result<void> inherit_only(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
      return last_error(Errc::system, "cannot prepare the engine's start");
    }
    ready_ = true;
    if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                     count * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error(Errc::system, "cannot prepare the engine's start");
    }
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<BYTE> storage_;
  bool ready_ = false;
};

}  // namespace

std::vector<BYTE> descriptor_block(HANDLE fd3, HANDLE fd4) {
  std::vector<BYTE> block(sizeof(int) + kDescriptors * (1 + sizeof(HANDLE)), 0);
  const int count = kDescriptors;
  std::memcpy(block.data(), &count, sizeof count);
  BYTE* flags = block.data() + sizeof(int);
  BYTE* handles = flags + kDescriptors;
  for (int fd = 0; fd < kDescriptors; ++fd) {
    const HANDLE h = fd == 3 ? fd3 : fd == 4 ? fd4 : INVALID_HANDLE_VALUE;
    flags[fd] = fd >= 3 ? kOpenPipe : 0;
    std::memcpy(handles + fd * sizeof(HANDLE), &h, sizeof h);
  }
  return block;
}

Result<PipeProcess> start_with_devtools_pipe(const std::wstring& program,
                                             const std::vector<std::wstring>& arguments) {
  auto to_engine = make_pipe(true);
  if (!to_engine) return to_engine.error();
  auto from_engine = make_pipe(false);
  if (!from_engine) return from_engine.error();

  HANDLE inherited[] = {to_engine->read.get(), from_engine->write.get()};
  AttributeList attributes;
  if (auto r = attributes.inherit_only(inherited, 2); !r) return r.error();
  std::vector<BYTE> block = descriptor_block(inherited[0], inherited[1]);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.cbReserved2 = static_cast<WORD>(block.size());
  startup.StartupInfo.lpReserved2 = block.data();
  startup.lpAttributeList = attributes.list();
  std::wstring line = command_line(program, arguments);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &startup.StartupInfo, &info)) {
    return last_error(Errc::engine, "cannot start the web engine");
  }
  const UniqueHandle thread(info.hThread);
  // The child's ends close here, in the shell: once the engine is gone,
  // reading then sees the end of the pipe instead of waiting forever.
  return PipeProcess{UniqueHandle(info.hProcess),
                     std::make_unique<devtools::DevToolsPipe>(std::make_unique<HandleTransport>(
                         std::move(to_engine->write), std::move(from_engine->read)))};
}

}  // namespace corvane::windows_os
