#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Named pipes, manual-reset events and completion polling as the Windows kernel offers them,
// over Unix-domain sockets of the site.
//
// "\\.\pipe\NAME" is the socket <site>/run/pipe/name (the name in lower case: names compare without
// case, ASCII and Windows-1252 letters); its instance lock and state lie in <site>/run/pipe.lock/name
// (both folders 0700). "\\SERVER\pipe\NAME" with another SERVER is not available here. A name
// holds 1 to kMaxPipeNameChars characters and no "\", "/" or NUL.
//
// One instance per name: a name whose server is alive is in use; the socket of an ended server is
// replaced. The server reads in message mode (each write is one message; a read returns at most
// one message, a smaller read returns what fits with kErrorMoreData and keeps the rest); the
// client reads in byte mode. Once a client is connected no second client can connect. Both ends
// accept only a peer of the same user; a refused client is closed and the server keeps waiting.
// Server handles made with kFileFlagOverlapped run reads, writes and connects overlapped: an
// operation that cannot finish at once is pending and completes when GetOverlappedResult or a wait
// on its event polls it. Other handles block until the operation is done.
//
// Blocking calls here never pump window messages; callers on the user-interface thread poll.
namespace qm::pipe {

using Handle = int32_t;
inline constexpr Handle kInvalidHandle = -1;

// Windows error numbers, kept so that callers' texts and branches work unchanged.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorBadNetPath = 53;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;
inline constexpr uint32_t kErrorSemTimeout = 121;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorPipeBusy = 231;
inline constexpr uint32_t kErrorNoData = 232;
inline constexpr uint32_t kErrorPipeNotConnected = 233;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorPipeConnected = 535;
inline constexpr uint32_t kErrorPipeListening = 536;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kErrorIoIncomplete = 996;
inline constexpr uint32_t kErrorIoPending = 997;

// Open and pipe modes of CreateNamedPipeA.
inline constexpr uint32_t kPipeAccessDuplex = 3;
inline constexpr uint32_t kFileFlagOverlapped = 0x40000000;
inline constexpr uint32_t kPipeTypeMessage = 4;
inline constexpr uint32_t kPipeReadModeMessage = 2;
inline constexpr uint32_t kPipeWait = 0;

// Time-outs and wait results.
inline constexpr uint32_t kNmpWaitUseDefaultWait = 0;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

inline constexpr int kMaxPipeNameChars = 246;
// Largest single message; a larger write fails with kErrorInvalidParameter.
inline constexpr uint32_t kMaxMessageBytes = 65536;
// WaitNamedPipeA sleeps on a watch of the instance's state and wakes when it changes; it looks at
// the state at least every kWaitNamedPipePollMs. Without a watch it pauses between looks, the first
// pauses far shorter, as a server busy with one client listens again within a fraction of a millisecond.
inline constexpr uint32_t kWaitNamedPipePollMs = 5;
inline constexpr uint32_t kWaitNamedPipeFirstPollUs = 50;

// The record of one overlapped operation; Internal holds the status while it runs (kStatusPending)
// and the error number once it completed, InternalHigh the bytes moved. The record, its event and
// the buffer must stay valid until the operation completed or CancelIo/CloseHandle dropped it.
inline constexpr uintptr_t kStatusPending = 0x103;
struct Overlapped {
  uintptr_t Internal = 0;
  uintptr_t InternalHigh = 0;
  uint32_t Offset = 0;
  uint32_t OffsetHigh = 0;
  Handle hEvent = 0;
};

// The calling thread's last error.
uint32_t GetLastError();
void SetLastError(uint32_t error);

// The server end of "\\.\pipe\NAME". kInvalidHandle on failure (kErrorPipeBusy: the name is in
// use; kErrorInvalidName, kErrorAccessDenied ...). Only one instance is ever made.
Handle CreateNamedPipeA(const std::string& name, uint32_t openMode, uint32_t pipeMode, uint32_t maxInstances,
                        uint32_t outBufferSize, uint32_t inBufferSize, uint32_t defaultTimeoutMs);
// Waits for a client. Overlapped: false with kErrorIoPending while none is there (the event of
// `ov` is signalled when one comes), false with kErrorPipeConnected when one already is.
// A disconnected instance listens again.
bool ConnectNamedPipe(Handle pipe, Overlapped* ov);
// Drops the client (unread data is lost); the instance then refuses clients until ConnectNamedPipe.
bool DisconnectNamedPipe(Handle pipe);

// Opens "\\.\pipe\NAME" as a client, read and write, byte mode, no overlapped I/O. Errors:
// kErrorFileNotFound (no server), kErrorPipeBusy (a client is connected), kErrorAccessDenied
// (the server belongs to another user), kErrorBadNetPath (another computer).
Handle CreateFileA(const std::string& name);
// True when an instance of the pipe can be connected to, waiting up to timeoutMs
// (kNmpWaitUseDefaultWait: the server's default time-out). Never connects. False at once with
// kErrorFileNotFound when no server has the name; kErrorSemTimeout when the time ran out.
bool WaitNamedPipeA(const std::string& name, uint32_t timeoutMs);

// Bytes waiting without reading them (buffer may be null). Fails with kErrorBrokenPipe once the
// peer is gone and nothing is left, kErrorPipeListening while a server has no client.
bool PeekNamedPipe(Handle pipe, void* buffer, uint32_t bufferSize, uint32_t* bytesRead, uint32_t* totalBytesAvailable,
                   uint32_t* bytesLeftThisMessage);
// Waits up to timeoutMs, asleep on the socket, until bytes are waiting at the end or its state has
// changed (the peer has gone, a client came to a listening server); reads nothing. True then, false
// when the time ran out or the handle is no pipe end. Not a Windows call: for callers that let
// window messages run between short waits instead of polling.
bool WaitForPipeInput(Handle pipe, uint32_t timeoutMs);
// The process id of the server of a client end (the peer's credentials); false when unknown.
bool GetNamedPipeServerProcessId(Handle pipe, uint32_t* processId);
bool ReadFile(Handle pipe, void* buffer, uint32_t count, uint32_t* bytesRead, Overlapped* ov);
bool WriteFile(Handle pipe, const void* buffer, uint32_t count, uint32_t* bytesWritten, Overlapped* ov);
// The result of an overlapped operation: false with kErrorIoIncomplete while it runs (wait false);
// with wait true it blocks until the operation is done.
bool GetOverlappedResult(Handle pipe, Overlapped* ov, uint32_t* bytes, bool wait);
// Drops the pending operations of the handle (they complete with kErrorOperationAborted).
bool CancelIo(Handle pipe);
bool CloseHandle(Handle handle);

// Unnamed events; only manual reset is offered. Null (0) on failure.
Handle CreateEventA(bool manualReset, bool initialState);
bool SetEvent(Handle event);
bool ResetEvent(Handle event);
// kWaitObject0, kWaitTimeout or kWaitFailed. Waiting on the event of a pending overlapped
// operation drives that operation.
uint32_t WaitForSingleObject(Handle event, uint32_t timeoutMs);

void Sleep(uint32_t ms);

// The user id a peer is taken for; the default reads the socket's credentials. Tests replace it
// (an empty function restores the default).
using PeerUidSource = std::function<long(int socketFd, bool serverSide)>;
void SetPeerUidSource(PeerUidSource source);

}  // namespace qm::pipe
