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

// The commands' way: an anonymous pipe. Both ends inheritable at first; the
// shell's own end is then taken back, so only the child's end can cross.
Result<Pipe> make_command_pipe() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return last_error(Errc::system, "cannot create a pipe");
  Pipe pipe{UniqueHandle(read), UniqueHandle(write)};
  if (!::SetHandleInformation(pipe.write.get(), HANDLE_FLAG_INHERIT, 0)) {
    return last_error(Errc::system, "cannot keep a pipe end private");
  }
  return pipe;
}

// The answers' way: a named pipe, since only those can be read with
// overlapped I/O. One instance, made by us (not found already there), taking
// no remote client; its name is used once, for our own end's counterpart,
// which is the child's: a plain synchronous handle, as its runtime expects.
Result<Pipe> make_answer_pipe() {
  static LONG made = 0;
  const std::wstring name = L"\\\\.\\pipe\\corvane-devtools-" + std::to_wstring(::GetCurrentProcessId()) +
                            L"-" + std::to_wstring(::InterlockedIncrement(&made)) + L"-" +
                            std::to_wstring(::GetTickCount64());
  UniqueHandle read(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0,
      nullptr));
  if (!read) return last_error(Errc::system, "cannot create a pipe");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle write(
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write) return last_error(Errc::system, "cannot open a pipe");
  return Pipe{std::move(read), std::move(write)};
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
  auto to_engine = make_command_pipe();
  if (!to_engine) return to_engine.error();
  auto from_engine = make_answer_pipe();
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
  UniqueHandle process(info.hProcess);
  // The child's ends close here, in the shell: once the engine is gone,
  // reading then sees the end of the pipe instead of waiting forever.
  auto transport = HandleTransport::create(std::move(to_engine->write), std::move(from_engine->read));
  if (!transport) {
    ::TerminateProcess(process.get(), 1);
    return transport.error();
  }
  HandleTransport* bytes = transport->get();
  return PipeProcess{std::move(process), std::make_unique<devtools::DevToolsPipe>(std::move(*transport)),
                     bytes};
}

}  // namespace corvane::windows_os
