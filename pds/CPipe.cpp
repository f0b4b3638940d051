/*
 * Carries bytes and ANSI text over one named pipe handle, as the creating or the connecting end.
 * PipeCreate and PipeConnect raise on an open pipe, drop a stale handle and fill handle_ and
 * name_; PipeClose clears both again. The text methods convert and hand over to PipeRead and
 * PipeWrite, whose private workers start an overlapped transfer and poll it until it completes,
 * fails or times out. The polling pumps window messages, so other code of the program can run in
 * the middle of a transfer.
 */
#include "pds/CPipe.h"

#include <algorithm>

#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Ticks.h"

namespace qm {

uint32_t gPipeTimeoutMs = kPipeTimeoutMs;

namespace {

[[noreturn]] void Raise(const std::string& text) { throw OwnError(kAppTitle, text); }

const std::string kNotAvailable = "Pipe is not available";
const std::string kInUse = "Pipe is already in use";

std::string TimeoutText() { return std::to_string(kPipeTimeoutMs); }

// The completion event of one read or write, closed on every path.
class CompletionEvent {
 public:
  // One event serves one transfer; Read and Write declare it outside their polling loops so that
  // it lasts as long as the transfer is polled.
  CompletionEvent() : h_(pipe::CreateEventA(true, false)) {
    if (!h_) Raise("CreateEvent failed (error " + std::to_string(pipe::GetLastError()) + ")");
    pipe::ResetEvent(h_);
  }
  ~CompletionEvent() { pipe::CloseHandle(h_); }
  // A copy would close the same handle a second time.
  CompletionEvent(const CompletionEvent&) = delete;
  CompletionEvent& operator=(const CompletionEvent&) = delete;
  pipe::Handle Get() const { return h_; }

 private:
  pipe::Handle h_;
};

}  // namespace

CPipe::CPipe() { PipeClose(); }

CPipe::~CPipe() {
  try {
    // An exception leaving a destructor ends the program, so a failed close is swallowed here.
    PipeClose();
  } catch (...) {}
}

// A handle whose peer never came or has gone is closed before the object takes a new one.
void CPipe::DropHandle() {
  if (handle_ != 0) pipe::CloseHandle(handle_);
  handle_ = 0;
}

bool CPipe::IsPipeOpen() const {
  // The peek passes no buffers and takes nothing out of the pipe. False does not mean that no
  // handle is held: after the peer has gone handle_ is still set, and DropHandle or PipeClose has
  // to release it.
  return handle_ != 0 && pipe::PeekNamedPipe(handle_, nullptr, 0, nullptr, nullptr, nullptr);
}

void CPipe::PipeCreate(const std::string& name) {
  try {
    if (IsPipeOpen()) Raise(kInUse);
    DropHandle();
    name_ = "\\\\.\\pipe\\" + name;
    handle_ = pipe::CreateNamedPipeA(name_, pipe::kPipeAccessDuplex | pipe::kFileFlagOverlapped,
                                     pipe::kPipeTypeMessage | pipe::kPipeReadModeMessage | pipe::kPipeWait, 1,
                                     kPipeBufferBytes, kPipeBufferBytes, kPipeDefaultTimeoutMs);
    if (handle_ == pipe::kInvalidHandle) Raise("Creating pipe '" + name_ + "' failed");
  } catch (...) {
    // Captured before the cleanup, whose own calls can fail too.
    Error e = CurrentError();
    PipeClose();
    throw e.Rethrown("CPipe::PipeCreate");
  }
}

void CPipe::PipeClose() {
  try {
    // PipeDisconnect raises on a pipe that is not open, hence the test; the handle is closed in
    // both cases.
    if (IsPipeOpen()) PipeDisconnect();
    pipe::CloseHandle(handle_);
    handle_ = 0;
    name_.clear();
  }
  QM_RETHROW("CPipe::PipeClose")
}

void CPipe::PipeDisconnect() {
  try {
    if (!IsPipeOpen()) Raise(kNotAvailable);
    pipe::DisconnectNamedPipe(handle_);
  }
  QM_RETHROW("CPipe::PipeDisconnect")
}

int32_t CPipe::GetAvailableBytesCount() {
  try {
    if (!IsPipeOpen()) Raise(kNotAvailable);
    uint32_t total = 0;
    if (!pipe::PeekNamedPipe(handle_, nullptr, 0, nullptr, &total, nullptr)) return 0;
    return static_cast<int32_t>(total);
  }
  QM_RETHROW("CPipe::GetAvailableBytesCount")
}

void CPipe::PipeConnect(const std::string& name, const std::string& server) {
  try {
    if (IsPipeOpen()) Raise(kInUse);
    DropHandle();
    // Name "abc" with a blank server gives "\\.\pipe\abc", with server "PC1" "\\PC1\pipe\abc".
    name_ = "\\\\" + (TrimSpaces(server).empty() ? std::string(".") : server) + "\\pipe\\" + name;
    // Another client can take the instance between this wait and CreateFileA, so the handle is
    // checked as well.
    if (!pipe::WaitNamedPipeA(name_, pipe::kNmpWaitUseDefaultWait)) Raise("Pipe: '" + name_ + "' is not available");
    handle_ = pipe::CreateFileA(name_);
    if (handle_ == pipe::kInvalidHandle) Raise("Connecting to pipe '" + name_ + "' failed");
  } catch (...) {
    Error e = CurrentError();
    // A failing cleanup must not replace the error that is about to be reported.
    try {
      PipeClose();
    } catch (...) {}
    throw e.Rethrown("CPipe::PipeConnect");
  }
}

bool CPipe::IsPipeAvailable(const std::string& name, const std::string& server) {
  try {
    return pipe::WaitNamedPipeA("\\\\" + server + "\\pipe\\" + name, pipe::kNmpWaitUseDefaultWait);
  }
  QM_RETHROW("CPipe::IsPipeAvailable")
}

std::vector<uint8_t> CPipe::PipeRead(int32_t maximum) {
  try {
    return Read(maximum);
  }
  QM_RETHROW("CPipe::PipeRead")
}

// Works in two phases, first waiting for data and then for the overlapped read. Each phase has its
// own limit, so with 120000 ms a call can last about 240 seconds before it gives up.
std::vector<uint8_t> CPipe::Read(int32_t maximum) {
  if (!IsPipeOpen()) Raise(kNotAvailable);
  uint32_t start = TickCount();
  int32_t available = 0;
  for (;;) {
    // Raises once the pipe is no longer open, so a peer that goes away ends the wait before the
    // time limit.
    available = GetAvailableBytesCount();
    if (available != 0) break;
    // Taken once per pass: the test below ensures spent < gPipeTimeoutMs, so the unsigned
    // subtraction in the wait cannot wrap. At 119980 of 120000 ms the wait is 20 ms instead of 50.
    const uint32_t spent = TicksSince(start);
    if (spent >= gPipeTimeoutMs)
      Raise("No data to read from pipe is available (timeout " + TimeoutText() + " milliseconds is reached)");
    Pump();
    // Asleep on the socket until data comes, at most until the next pump.
    pipe::WaitForPipeInput(handle_, std::min(kPipePollSleepMs, gPipeTimeoutMs - spent));
  }
  int32_t count = available;
  // With 300 bytes waiting, a maximum of 100 reads 100, while 500, 0 or a negative value reads
  // 300.
  if (maximum > 0 && maximum <= available) count = maximum;
  std::vector<uint8_t> buffer(static_cast<size_t>(count));
  CompletionEvent event;
  pipe::Overlapped ov;
  ov.hEvent = event.Get();
  uint32_t got = 0;
  bool done = pipe::ReadFile(handle_, buffer.data(), static_cast<uint32_t>(count), &got, &ov);
  if (!done) {
    // False from ReadFile is no failure in these two cases: the read is still running, or the
    // message is longer than the count.
    uint32_t err = pipe::GetLastError();
    if (err != pipe::kErrorIoPending && err != pipe::kErrorMoreData) Raise("Reading from pipe failed");
  }
  start = TickCount();
  for (;;) {
    if (pipe::GetOverlappedResult(handle_, &ov, &got, false)) break;
    uint32_t err = pipe::GetLastError();
    // A message longer than the count: the part that fits is read, the rest stays waiting.
    if (err == pipe::kErrorMoreData) break;
    if (err != pipe::kErrorIoIncomplete) Raise("Reading data from pipe failed (get overlapped result)");
    if (TicksSince(start) >= gPipeTimeoutMs) {
      // The buffer, the event and ov are locals that vanish with the raise, so the pending read is
      // cancelled first.
      pipe::CancelIo(handle_);
      Raise("Reading from pipe failed (timeout " + TimeoutText() + " milliseconds is reached)");
    }
    Pump();
    pipe::Sleep(kPipePollSleepMs);
  }
  // Fewer bytes than asked for may have arrived; the zero-filled rest must not reach the caller.
  buffer.resize(std::min<size_t>(buffer.size(), got));
  return buffer;
}

std::string CPipe::PipeReadText(int32_t maximum) {
  try {
    if (!IsPipeOpen()) Raise(kNotAvailable);
    std::vector<uint8_t> bytes = PipeRead(maximum);
    std::string text = Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Undoes the NUL that PipeWriteText adds: bytes 'O', 'K', 0 become "OK". A piece cut off
    // before its NUL stays whole.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  QM_RETHROW("CPipe::PipeReadText")
}

void CPipe::PipeWrite(const std::vector<uint8_t>& data, int32_t count) {
  try {
    Write(data, count);
  }
  QM_RETHROW("CPipe::PipeWrite")
}

void CPipe::Write(const std::vector<uint8_t>& data, int32_t count) {
  if (!IsPipeOpen()) Raise(kNotAvailable);
  // Never read past the data given.
  if (count < 0 || static_cast<size_t>(count) > data.size()) Raise("Writing data to pipe failed");
  CompletionEvent event;
  pipe::Overlapped ov;
  ov.hEvent = event.Get();
  uint32_t written = 0;
  // An overlapped write normally reports false with "pending"; the loop below then waits for its
  // end.
  if (!pipe::WriteFile(handle_, data.data(), static_cast<uint32_t>(count), &written, &ov) &&
      pipe::GetLastError() != pipe::kErrorIoPending)
    Raise("Writing data to pipe failed");
  uint32_t start = TickCount();
  for (;;) {
    if (pipe::GetOverlappedResult(handle_, &ov, &written, false)) break;
    if (pipe::GetLastError() != pipe::kErrorIoIncomplete) Raise("Writing data to pipe failed (get overlapped result)");
    if (TicksSince(start) >= gPipeTimeoutMs) {
      pipe::CancelIo(handle_);
      Raise("Writing data to pipe failed (timeout " + TimeoutText() + " milliseconds is reached)");
    }
    Pump();
    pipe::Sleep(kPipePollSleepMs);
  }
}

void CPipe::PipeWriteText(const std::string& text) {
  try {
    if (!IsPipeOpen()) Raise(kNotAvailable);
    if (text.empty()) Raise("Unsupported text format");
    // Converted before counting, because the lengths differ: "é" is two bytes in UTF-8 but one in
    // code page 1252, so two bytes are sent with the NUL.
    std::string ansi = Utf8ToCp1252(text);
    std::vector<uint8_t> bytes(ansi.begin(), ansi.end());
    bytes.push_back(0);
    PipeWrite(bytes, static_cast<int32_t>(ansi.size() + 1));
  }
  QM_RETHROW("CPipe::PipeWriteText")
}

int32_t CPipe::GetServerProcessId() const {
  uint32_t pid = 0;
  return handle_ > 0 && pipe::GetNamedPipeServerProcessId(handle_, &pid) ? static_cast<int32_t>(pid) : 0;
}

}  // namespace qm
