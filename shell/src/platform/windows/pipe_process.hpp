#pragma once
// Starts the web engine with the DevTools pipe: the engine reads commands on
// its C runtime's descriptor 3 and answers on descriptor 4. Windows hands
// descriptors to a child through the runtime's inheritance block in
// STARTUPINFO (lpReserved2), which is what the engine's runtime reads.
#include <memory>
#include <string>
#include <vector>

#include "platform/devtools/devtools_pipe.hpp"
#include "platform/windows/handle_transport.hpp"
#include "platform/windows/unique_handle.hpp"

namespace corvane::windows_os {

struct PipeProcess {
  UniqueHandle process;
  std::unique_ptr<devtools::DevToolsPipe> pipe;
  HandleTransport* transport = nullptr;  // the pipe's bytes, owned by the pipe
};

// `program` (a full path) with `arguments`; the two pipe ends are the only
// handles it inherits.
Result<PipeProcess> start_with_devtools_pipe(const std::wstring& program,
                                             const std::vector<std::wstring>& arguments);

// The inheritance block for descriptors 0 to 4, of which only 3 and 4 are
// open: an int count, one flag byte per descriptor, then one handle each,
// packed without padding.
std::vector<BYTE> descriptor_block(HANDLE fd3, HANDLE fd4);

}  // namespace corvane::windows_os
