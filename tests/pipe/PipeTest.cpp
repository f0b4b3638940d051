/*
 * Drives a Win32-style named pipe API on a POSIX system, where each pipe appears as an entry under
 * RunDir()/pipe. A server end is created in message mode and does its reads and writes through an
 * Overlapped and an event; a client end is opened by name and works synchronously. Most tests
 * create the server first, connect a client, then check each result and the error code straight
 * after the call that set it. The tick offset and the peer uid source are shared by the whole
 * process, so a test that changes one puts it back before it ends.
 */
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/fs/Site.h"
#include "platform/pipe/Pipe.h"
#include "platform/runtime/Ticks.h"
#include "tests/support/TestEnv.h"

using namespace qm::pipe;

namespace {

std::string Full(const std::string& name) { return "\\\\.\\pipe\\" + name; }

// Allows a single instance, so a second create of a live name fails. The final 100 is the default
// wait in milliseconds, which WaitNamedPipeA falls back on when it is given 0.
Handle Server(const std::string& name) {
  return CreateNamedPipeA(Full(name), kPipeAccessDuplex | kFileFlagOverlapped,
                          kPipeTypeMessage | kPipeReadModeMessage | kPipeWait, 1, 2048, 2048, 100);
}

// For client ends, which read without an Overlapped. The buffer is cut to the count actually read,
// so a shorter result means fewer bytes were there.
std::string ReadSome(Handle h, uint32_t n, uint32_t* err = nullptr) {
  std::string buf(n, '\0');
  uint32_t got = 0;
  bool ok = ReadFile(h, buf.data(), n, &got, nullptr);
  if (err) *err = ok ? 0 : GetLastError();
  buf.resize(got);
  return buf;
}

// One call makes one message on the server's side, even though the client itself reads plain
// bytes.
bool Write(Handle h, const std::string& s) {
  uint32_t done = 0;
  return WriteFile(h, s.data(), static_cast<uint32_t>(s.size()), &done, nullptr);
}

// Overlapped read on a server end, completed by polling.
std::string ServerRead(Handle h, uint32_t n, uint32_t* err) {
  Handle ev = CreateEventA(true, false);
  Overlapped ov;
  ov.hEvent = ev;
  std::string buf(n, '\0');
  uint32_t got = 0;
  bool ok = ReadFile(h, buf.data(), n, &got, &ov);
  // Pending is the normal outcome when no message has arrived yet; the true makes this call block
  // until the read completes.
  if (!ok && GetLastError() == kErrorIoPending) ok = GetOverlappedResult(h, &ov, &got, true);
  *err = ok ? 0 : GetLastError();
  // A message longer than n fails with kErrorMoreData although the buffer was filled, so the count
  // comes from the Overlapped. Reading "hello" with n = 3 returns "hel" and that error.
  if (!ok && *err == kErrorMoreData) got = static_cast<uint32_t>(ov.InternalHigh);
  CloseHandle(ev);
  buf.resize(got);
  return buf;
}

// A failed peek gives 0xFFFFFFFF, which keeps a broken pipe apart from an empty one (0). It also
// ends the "while (Avail(h) < 7)" loops below instead of letting them spin for good.
uint32_t Avail(Handle h) {
  uint32_t total = 0;
  return PeekNamedPipe(h, nullptr, 0, nullptr, &total, nullptr) ? total : 0xFFFFFFFF;
}

}  // namespace

// Each name goes through create, open and wait; the last two must report the same code. A name
// with another host in it is merely invalid for a server, but a bad network path for a client. The
// case with a NUL needs its explicit length, 9 for the prefix plus 3, or the string would stop
// after "a". The 247 letters are one more than the longest name accepted in the next test.
TEST(Pipe, NamesOutsideTheRulesAreRefused) {
  struct Case {
    std::string full;
    uint32_t create, open;
  } cases[] = {
      {"\\\\.\\pipe\\", kErrorInvalidName, kErrorInvalidName},
      {"\\\\.\\pipe\\a\\b", kErrorInvalidName, kErrorInvalidName},
      {"\\\\.\\pipe\\a/b", kErrorInvalidName, kErrorInvalidName},
      {"\\\\.\\pipe\\..", kErrorInvalidName, kErrorInvalidName},
      {"\\\\.\\mail\\x", kErrorInvalidName, kErrorInvalidName},
      {"\\\\\\pipe\\x", kErrorInvalidName, kErrorInvalidName},
      {std::string("\\\\.\\pipe\\a\0b", 12), kErrorInvalidName, kErrorInvalidName},
      {Full(std::string(247, 'n')), kErrorInvalidName, kErrorInvalidName},
      {"\\\\SRV\\pipe\\x", kErrorInvalidName, kErrorBadNetPath},
      {"\\\\srv\\PIPE\\x", kErrorInvalidName, kErrorBadNetPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(CreateNamedPipeA(c.full, 3, 6, 1, 2048, 2048, 100), kInvalidHandle);
    EXPECT_EQ(GetLastError(), c.create);
    EXPECT_EQ(CreateFileA(c.full), kInvalidHandle);
    EXPECT_EQ(GetLastError(), c.open);
    EXPECT_FALSE(WaitNamedPipeA(c.full, 0));
    EXPECT_EQ(GetLastError(), c.open);
  }
}

TEST(Pipe, LongNameWorksAndTheFoldersArePrivate) {
  // The longest accepted name. It is longer than sun_path, which holds 108 bytes on Linux, so it
  // covers a name that cannot be bound by its plain path.
  std::string name(246, 'n');
  Handle s = Server(name);
  ASSERT_NE(s, kInvalidHandle) << GetLastError();
  EXPECT_TRUE(std::filesystem::exists(qm::site::RunDir() / "pipe" / name));
  struct stat st {};
  ASSERT_EQ(::stat((qm::site::RunDir() / "pipe").c_str(), &st), 0);
  // Only the owner may enter the folder; the same is required of its parent below.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(qm::site::RunDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  Handle c = CreateFileA(Full(name));
  ASSERT_NE(c, kInvalidHandle) << GetLastError();
  EXPECT_TRUE(Write(c, "hi"));
  // Starts at 1 so that the 0 checked below can only come from ServerRead.
  uint32_t err = 1;
  EXPECT_EQ(ServerRead(s, 10, &err), "hi");
  EXPECT_EQ(err, 0u);
  CloseHandle(c);
  CloseHandle(s);
  // Closing the server end removes the pipe's entry.
  EXPECT_FALSE(std::filesystem::exists(qm::site::RunDir() / "pipe" / name));
}

TEST(Pipe, OneInstanceALiveNameIsInUseAStaleSocketIsReplaced) {
  Handle s = Server("one");
  ASSERT_NE(s, kInvalidHandle);
  EXPECT_EQ(Server("one"), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorPipeBusy);
  CloseHandle(s);
  // The socket of a server that ended without removing it.
  std::filesystem::path stale = qm::site::RunDir() / "pipe" / "stale";
  // Binding creates the socket's file and closing the descriptor leaves it behind with nobody
  // listening. The folder is there by now, because Server("one") made its entry in it.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The structure was zeroed and the copy stops one byte short, so the path always ends in a NUL.
  std::strncpy(a.sun_path, stale.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
  // An entry without a listener counts as no pipe at all: not found, rather than busy.
  EXPECT_FALSE(WaitNamedPipeA(Full("stale"), 0));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  EXPECT_EQ(CreateFileA(Full("stale")), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  Handle s2 = Server("stale");
  ASSERT_NE(s2, kInvalidHandle) << GetLastError();
  Handle c = CreateFileA(Full("stale"));
  EXPECT_NE(c, kInvalidHandle);
  CloseHandle(c);
  CloseHandle(s2);
}

// As on Windows, a name is the same whatever the case of its letters (Windows-1252 letters too).
TEST(Pipe, NamesIgnoreLetterCase) {
  // C3 84 and C3 A4 are the UTF-8 bytes of Ä and ä, so folding has to work on letters beyond ASCII
  // and not byte by byte.
  Handle s = Server("KeyinPipe\xC3\x84");
  ASSERT_NE(s, kInvalidHandle) << GetLastError();
  EXPECT_TRUE(WaitNamedPipeA(Full("keyinpipe\xC3\xA4"), 0));
  EXPECT_EQ(Server("KEYINPIPE\xC3\x84"), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorPipeBusy);
  Handle c = CreateFileA(Full("keyinPIPE\xC3\xA4"));
  ASSERT_NE(c, kInvalidHandle) << GetLastError();
  EXPECT_TRUE(Write(c, "hi"));
  uint32_t err = 1;
  EXPECT_EQ(ServerRead(s, 10, &err), "hi");
  CloseHandle(c);
  CloseHandle(s);
  EXPECT_FALSE(WaitNamedPipeA(Full("KEYINPIPE\xC3\x84"), 0));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST(Pipe, WaitForInputWakesOnDataAClientAndThePeersEnd) {
  Handle s = Server("waits");
  uint32_t start = qm::TickCount();
  EXPECT_FALSE(WaitForPipeInput(s, 50));  // no client
  // Leaves 5 ms of slack below the 50 ms asked for.
  EXPECT_GE(qm::TicksSince(start), 45u);
  // The pauses keep the three events apart, so that each wait below has one of them to wake for.
  std::thread client([] {
    Sleep(30);
    Handle c = CreateFileA(Full("waits"));
    Sleep(30);
    Write(c, "x");
    Sleep(30);
    CloseHandle(c);
  });
  EXPECT_TRUE(WaitForPipeInput(s, 5000));  // the client came
  EXPECT_TRUE(WaitForPipeInput(s, 5000));  // its message
  EXPECT_EQ(Avail(s), 1u);
  uint32_t err = 0;
  // Taking the message out leaves the client's end as the only thing the next wait can report.
  EXPECT_EQ(ServerRead(s, 4, &err), "x");
  EXPECT_TRUE(WaitForPipeInput(s, 5000));  // its end
  client.join();
  EXPECT_EQ(Avail(s), 0xFFFFFFFFu);
  // An unknown handle gives false, the same as a timeout.
  EXPECT_FALSE(WaitForPipeInput(12345, 10));
  CloseHandle(s);
}

TEST(Pipe, ServerReadsMessagesClientReadsBytes) {
  Handle s = Server("frames");
  Handle c = CreateFileA(Full("frames"));
  ASSERT_NE(c, kInvalidHandle);
  ASSERT_TRUE(Write(c, "hello"));
  ASSERT_TRUE(Write(c, "xy"));
  uint32_t err = 0;
  // Wait until both messages are there, then read smaller than the first one.
  while (Avail(s) < 7) Sleep(1);
  uint32_t left = 0, total = 0;
  // The total covers both messages, 5 + 2 = 7, while the last argument counts only what is left of
  // the first one.
  ASSERT_TRUE(PeekNamedPipe(s, nullptr, 0, nullptr, &total, &left));
  EXPECT_EQ(total, 7u);
  EXPECT_EQ(left, 5u);
  // The unread part of a message is kept: "hel" now, "lo" with the next read, and "xy" only after
  // that.
  EXPECT_EQ(ServerRead(s, 3, &err), "hel");
  EXPECT_EQ(err, kErrorMoreData);
  EXPECT_EQ(ServerRead(s, 100, &err), "lo");  // one message at most
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(ServerRead(s, 100, &err), "xy");
  EXPECT_EQ(err, 0u);

  Handle ev = CreateEventA(true, false);
  for (std::string m : {"abc", "defg"}) {
    Overlapped ov;
    ov.hEvent = ev;
    uint32_t n = 0;
    // The write may finish at once or stay pending. It is waited for in either case, because ov
    // and m are gone at the end of this turn of the loop.
    bool ok = WriteFile(s, m.data(), static_cast<uint32_t>(m.size()), &n, &ov);
    if (!ok) {
      ASSERT_TRUE(GetOverlappedResult(s, &ov, &n, true));
    }
  }
  CloseHandle(ev);
  while (Avail(c) < 7) Sleep(1);
  // Five bytes cross the border between "abc" and "defg": the client's end does not keep messages
  // apart.
  EXPECT_EQ(ReadSome(c, 5), "abcde");
  EXPECT_EQ(Avail(c), 2u);
  EXPECT_EQ(ReadSome(c, 10), "fg");
  EXPECT_EQ(Avail(c), 0u);
  CloseHandle(c);
  CloseHandle(s);
}

TEST(Pipe, AvailabilityAndASecondClient) {
  EXPECT_FALSE(WaitNamedPipeA(Full("avail"), 0));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  Handle s = Server("avail");
  EXPECT_TRUE(WaitNamedPipeA(Full("avail"), 0));
  // The client gets in before the server has made any call for it, and from here on the single
  // instance is taken.
  Handle c = CreateFileA(Full("avail"));
  ASSERT_NE(c, kInvalidHandle);
  EXPECT_FALSE(WaitNamedPipeA(Full("avail"), 0));  // the server's 100 ms
  EXPECT_EQ(GetLastError(), kErrorSemTimeout);
  EXPECT_EQ(CreateFileA(Full("avail")), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorPipeBusy);
  uint32_t total = 1;
  EXPECT_TRUE(PeekNamedPipe(s, nullptr, 0, nullptr, &total, nullptr));  // takes the client
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(CreateFileA(Full("avail")), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorPipeBusy);
  // Dropped and listening again.
  EXPECT_TRUE(DisconnectNamedPipe(s));
  // The dropped client still holds its handle, but the pipe behind it is broken.
  EXPECT_FALSE(PeekNamedPipe(c, nullptr, 0, nullptr, &total, nullptr));
  EXPECT_EQ(GetLastError(), kErrorBrokenPipe);
  // Disconnecting alone does not let anyone in; the server has to call ConnectNamedPipe first.
  EXPECT_EQ(CreateFileA(Full("avail")), kInvalidHandle);
  Handle ev = CreateEventA(true, false);
  Overlapped ov;
  ov.hEvent = ev;
  // False with kErrorIoPending means the connect is under way. The event stays unsignalled until
  // c2 opens the pipe.
  EXPECT_FALSE(ConnectNamedPipe(s, &ov));
  EXPECT_EQ(GetLastError(), kErrorIoPending);
  EXPECT_EQ(WaitForSingleObject(ev, 20), kWaitTimeout);
  Handle c2 = CreateFileA(Full("avail"));
  ASSERT_NE(c2, kInvalidHandle) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(ev, kInfinite), kWaitObject0);
  uint32_t n = 0;
  EXPECT_TRUE(GetOverlappedResult(s, &ov, &n, false));
  CloseHandle(ev);
  CloseHandle(c2);
  CloseHandle(c);
  CloseHandle(s);
}

// A client waiting for a busy pipe wakes when the server listens again, and when it ends.
TEST(Pipe, AWaitingClientWakesWhenTheServerListensAgainOrEnds) {
  Handle s = Server("waited");
  Handle c = CreateFileA(Full("waited"));
  ASSERT_NE(c, kInvalidHandle);
  uint32_t total = 0;
  ASSERT_TRUE(PeekNamedPipe(s, nullptr, 0, nullptr, &total, nullptr));  // takes the client
  Handle ev = CreateEventA(true, false);
  Overlapped ov;
  ov.hEvent = ev;
  // The new connect stays pending after the thread has ended, so ov and ev belong to the test and
  // ev is closed only after the server.
  std::thread relisten([&] {
    Sleep(30);
    DisconnectNamedPipe(s);
    ConnectNamedPipe(s, &ov);
  });
  EXPECT_TRUE(WaitNamedPipeA(Full("waited"), 5000));
  relisten.join();
  // Takes the instance again; otherwise the second wait would succeed at once instead of waiting
  // for the server's end.
  Handle c2 = CreateFileA(Full("waited"));
  ASSERT_NE(c2, kInvalidHandle);
  std::thread end([&] {
    Sleep(30);
    CloseHandle(s);
  });
  // The end of the server is reported as a missing pipe well before the 5000 ms are over, not as a
  // timeout.
  EXPECT_FALSE(WaitNamedPipeA(Full("waited"), 5000));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  end.join();
  CloseHandle(ev);
  CloseHandle(c2);
  CloseHandle(c);
}

TEST(Pipe, ConnectWhenTheClientCameFirstAndPendingReads) {
  Handle s = Server("first");
  Handle c = CreateFileA(Full("first"));
  Handle ev = CreateEventA(true, false);
  Overlapped ov;
  ov.hEvent = ev;
  // False with kErrorPipeConnected is a success: the client is already there, nothing is pending,
  // and reads can start.
  EXPECT_FALSE(ConnectNamedPipe(s, &ov));
  EXPECT_EQ(GetLastError(), kErrorPipeConnected);
  Overlapped rov;
  rov.hEvent = ev;
  char buf[16] = {};
  uint32_t n = 0;
  EXPECT_FALSE(ReadFile(s, buf, sizeof buf, &n, &rov));
  EXPECT_EQ(GetLastError(), kErrorIoPending);
  // Asked without waiting, an unfinished read reports kErrorIoIncomplete and stays pending; buf
  // and rov have to live until it completes.
  EXPECT_FALSE(GetOverlappedResult(s, &rov, &n, false));
  EXPECT_EQ(GetLastError(), kErrorIoIncomplete);
  EXPECT_EQ(WaitForSingleObject(ev, 10), kWaitTimeout);
  ASSERT_TRUE(Write(c, "cmd"));
  EXPECT_EQ(WaitForSingleObject(ev, kInfinite), kWaitObject0);
  EXPECT_TRUE(GetOverlappedResult(s, &rov, &n, false));
  EXPECT_EQ(std::string(buf, n), "cmd");
  // A pending read that is cancelled completes as aborted.
  EXPECT_FALSE(ReadFile(s, buf, sizeof buf, &n, &rov));
  EXPECT_TRUE(CancelIo(s));
  EXPECT_FALSE(GetOverlappedResult(s, &rov, &n, false));
  EXPECT_EQ(GetLastError(), kErrorOperationAborted);
  // The client's close ends a waiting read with a broken pipe.
  EXPECT_FALSE(ReadFile(s, buf, sizeof buf, &n, &rov));
  CloseHandle(c);
  EXPECT_FALSE(GetOverlappedResult(s, &rov, &n, true));
  EXPECT_EQ(GetLastError(), kErrorBrokenPipe);
  // After the client has gone, a read reports a broken pipe but a write reports kErrorNoData.
  EXPECT_FALSE(WriteFile(s, "x", 1, &n, &rov));
  EXPECT_EQ(GetLastError(), kErrorNoData);
  CloseHandle(ev);
  CloseHandle(s);
}

TEST(Pipe, ClosedServerIsABrokenPipeAfterTheLastBytes) {
  Handle s = Server("gone");
  Handle c = CreateFileA(Full("gone"));
  uint32_t total = 0;
  // Takes the client, so that the write below has somebody to go to.
  ASSERT_TRUE(PeekNamedPipe(s, nullptr, 0, nullptr, &total, nullptr));
  Handle ev = CreateEventA(true, false);
  Overlapped ov;
  ov.hEvent = ev;
  uint32_t n = 0;
  if (!WriteFile(s, "bye", 3, &n, &ov)) {
    ASSERT_TRUE(GetOverlappedResult(s, &ov, &n, true));
  }
  CloseHandle(ev);
  CloseHandle(s);
  // Bytes written before the server closed can still be read; the broken pipe shows only once all
  // 3 are taken.
  EXPECT_EQ(Avail(c), 3u);
  EXPECT_EQ(ReadSome(c, 3), "bye");
  EXPECT_FALSE(PeekNamedPipe(c, nullptr, 0, nullptr, &total, nullptr));
  EXPECT_EQ(GetLastError(), kErrorBrokenPipe);
  EXPECT_FALSE(Write(c, "x"));
  EXPECT_EQ(GetLastError(), kErrorNoData);
  CloseHandle(c);
  // A handle is good for one close; the second fails and reports it.
  EXPECT_FALSE(CloseHandle(c));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

TEST(Pipe, ManualResetEventsAndTheTickWrap) {
  Handle ev = CreateEventA(true, false);
  ASSERT_NE(ev, 0);
  // Only manual-reset events exist here, so asking for another kind returns 0.
  EXPECT_EQ(CreateEventA(false, false), 0);
  EXPECT_EQ(WaitForSingleObject(ev, 0), kWaitTimeout);
  SetEvent(ev);
  SetEvent(ev);
  EXPECT_EQ(WaitForSingleObject(ev, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(ev, 0), kWaitObject0);  // stays signalled
  ResetEvent(ev);
  EXPECT_EQ(WaitForSingleObject(ev, 0), kWaitTimeout);
  // The counter wraps during the wait; the wait still lasts its time.
  qm::SetTickOffset(0xFFFFFFFFu - qm::TickCount() - 20);
  // Measured with a clock that the offset does not touch.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(ev, 60), kWaitTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(60));
  qm::SetTickOffset(0);
  CloseHandle(ev);
  EXPECT_EQ(WaitForSingleObject(ev, 0), kWaitFailed);
}

TEST(Pipe, PeerOfAnotherUserIsRefusedThroughTheSeam) {
  Handle s = Server("seam");
  // The flag tells which end is asking about its peer. Here the server sees its client as user
  // 4242, while the client sees a server of its own user and goes ahead.
  SetPeerUidSource([](int, bool server) { return server ? 4242L : static_cast<long>(::geteuid()); });
  Handle intruder = CreateFileA(Full("seam"));
  // Opening succeeds, because the server checks its peer only when it takes the client, in the
  // peek below.
  ASSERT_NE(intruder, kInvalidHandle);
  uint32_t total = 0;
  EXPECT_FALSE(PeekNamedPipe(s, nullptr, 0, nullptr, &total, nullptr));
  EXPECT_EQ(GetLastError(), kErrorPipeListening);
  EXPECT_FALSE(PeekNamedPipe(intruder, nullptr, 0, nullptr, &total, nullptr));
  EXPECT_EQ(GetLastError(), kErrorBrokenPipe);
  EXPECT_TRUE(WaitNamedPipeA(Full("seam"), 0));  // still waiting for a client
  CloseHandle(intruder);
  // A server of another user is refused by the client.
  SetPeerUidSource([](int, bool server) { return server ? static_cast<long>(::geteuid()) : 4242L; });
  EXPECT_EQ(CreateFileA(Full("seam")), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  // An empty source brings back the normal lookup; the second pipe then shows that an ordinary
  // client is accepted again.
  SetPeerUidSource({});
  CloseHandle(s);
  s = Server("seam2");
  Handle c = CreateFileA(Full("seam2"));
  ASSERT_NE(c, kInvalidHandle);
  EXPECT_TRUE(PeekNamedPipe(s, nullptr, 0, nullptr, &total, nullptr));
  CloseHandle(c);
  CloseHandle(s);
}

namespace {
// A child that runs as another user but still reaches the site's files.
bool BecomeOtherUser() { return ::setresuid(0, 65534, 0) == 0 && (::setfsuid(0), true); }
}  // namespace

TEST(Pipe, PeerOfAnotherUserIsRefusedForReal) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child of another user";
  Handle s = Server("realuid");
  // A client of another user: connects (it trusts any server), writes and is turned away.
  int failures = qm::test::RunInChildren(1, [](int) {
    // Only the effective user changes. The file system user follows it on Linux, so it is set back
    // to 0 afterwards, which keeps the pipe's folder reachable.
    if (!BecomeOtherUser()) return false;
    SetPeerUidSource([](int, bool) { return static_cast<long>(::geteuid()); });
    Handle c = CreateFileA(Full("realuid"));
    if (c == kInvalidHandle) return false;
    uint32_t n = 0;
    return WriteFile(c, "evil", 4, &n, nullptr);
  });
  EXPECT_EQ(failures, 0);
  uint32_t total = 0;
  // The first server call since the child connected, so this is where its connection is taken and
  // refused.
  EXPECT_FALSE(PeekNamedPipe(s, nullptr, 0, nullptr, &total, nullptr));
  EXPECT_EQ(GetLastError(), kErrorPipeListening);
  Handle c = CreateFileA(Full("realuid"));
  ASSERT_NE(c, kInvalidHandle);
  ASSERT_TRUE(Write(c, "good"));
  uint32_t err = 0;
  // Getting "good" alone shows that nothing the refused client wrote reaches the next one.
  EXPECT_EQ(ServerRead(s, 10, &err), "good");
  CloseHandle(c);
  CloseHandle(s);

  // A server of another user: this client refuses it.
  int fds[2];
  // Tells the parent when the child's server exists. If the child exits early, the read below
  // returns 0 and the test stops instead of hanging.
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // _exit leaves without running the cleanup that the child inherited from the test program.
    if (!BecomeOtherUser()) ::_exit(1);
    Handle h = Server("otheruser");
    char ok = h == kInvalidHandle ? 'n' : 'y';
    (void)!::write(fds[1], &ok, 1);
    ::sleep(30);  // ended by the parent
    ::_exit(0);
  }
  ::close(fds[1]);
  char ok = 0;
  ASSERT_EQ(::read(fds[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_EQ(CreateFileA(Full("otheruser")), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(fds[0]);
}
