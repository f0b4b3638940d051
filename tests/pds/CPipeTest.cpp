/*
 * Exercises CPipe with both ends in one process, mostly through Pair, which creates the server end
 * and connects a client to it. Bytes written at one end are awaited at the other before they are
 * read, so the expected counts do not depend on timing. Failures are caught with Failure and
 * compared by ExpectError, whose source text names the method that raised. The time-out tests
 * change the process-wide gPipeTimeoutMs and pump handler and set both back before they end.
 */
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pds/CPipe.h"
#include "platform/runtime/Pump.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

using qm::CPipe;
using qm::test::Failure;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Str(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// A server end and a client connected to it.
struct Pair {
  CPipe server, client;
  // The server end must exist first, since connecting to a name nobody serves raises an error.
  explicit Pair(const std::string& name) {
    server.PipeCreate(name);
    client.PipeConnect(name, "");
  }
  // The count passed is the full size, so embedded and trailing NULs are sent as well.
  void Send(CPipe& from, const std::string& bytes) { from.PipeWrite(Bytes(bytes), static_cast<int32_t>(bytes.size())); }
  // Waits until `n` bytes have arrived at `to`.
  static void Await(CPipe& to, int32_t n) {
    while (to.GetAvailableBytesCount() < n) qm::pipe::Sleep(1);
  }
};

// The errors checked here all carry number 1; only source and description tell them apart.
void ExpectError(const qm::Error& e, const std::string& source, const std::string& text) {
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), source);
  EXPECT_EQ(e.Description(), text);
}

}  // namespace

TEST(CPipe, TextFramingOneWriteWithItsNul) {
  Pair p("framing");
  EXPECT_EQ(p.server.GetPipeName(), "\\\\.\\pipe\\framing");
  EXPECT_EQ(p.client.GetPipeName(), "\\\\.\\pipe\\framing");
  EXPECT_NE(p.client.GetPipeHandle(), 0);
  p.client.PipeWriteText("abc");
  // Three letters and the closing NUL make 4 bytes.
  Pair::Await(p.server, 4);
  EXPECT_EQ(p.server.GetAvailableBytesCount(), 4);
  EXPECT_EQ(Str(p.server.PipeRead(0)), std::string("abc\0", 4));
  // ANSI on the wire.
  p.client.PipeWriteText("caf\xC3\xA9");
  // The two UTF-8 bytes C3 A9 become the single byte E9, so four letters and the NUL make 5.
  Pair::Await(p.server, 5);
  EXPECT_EQ(Str(p.server.PipeRead(0)), std::string("caf\xE9\0", 5));

  // PipeReadText takes off one trailing NUL at most: "ab" with two NULs keeps one, and "ab"
  // without any stays whole. The last case turns ANSI bytes back into UTF-8.
  struct Case {
    std::string sent, text;
  } cases[] = {
      {std::string("abc\0", 4), "abc"},
      {std::string("ab\0\0", 4), std::string("ab\0", 3)},
      {"ab", "ab"},
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    p.Send(p.server, c.sent);
    Pair::Await(p.client, static_cast<int32_t>(c.sent.size()));
    EXPECT_EQ(p.client.PipeReadText(0), c.text);
  }
  ExpectError(Failure([&] { p.client.PipeWriteText(""); }), "CPipe::PipeWriteText", "Unsupported text format");
  // The count claims 3 bytes of a 2-byte array, so the write fails.
  ExpectError(Failure([&] { p.client.PipeWrite(Bytes("ab"), 3); }), "CPipe::PipeWrite", "Writing data to pipe failed");
  // Neither of the two failed writes has sent anything.
  EXPECT_EQ(p.server.GetAvailableBytesCount(), 0);
}

TEST(CPipe, ReadsOfAFixedCountMoreThanThereAndEverything) {
  Pair p("counts");
  p.Send(p.server, "0123456789");
  Pair::Await(p.client, 10);
  EXPECT_EQ(Str(p.client.PipeRead(4)), "0123");
  EXPECT_EQ(p.client.GetAvailableBytesCount(), 6);
  // Asking for 20 when 6 are left returns the 6 at once instead of waiting for more.
  EXPECT_EQ(Str(p.client.PipeRead(20)), "456789");
  p.Send(p.server, "0123456789");
  Pair::Await(p.client, 10);
  // A count of 0 takes whatever is there.
  EXPECT_EQ(Str(p.client.PipeRead(0)), "0123456789");
}

TEST(CPipe, ServerReadSmallerThanAMessageKeepsTheRest) {
  Pair p("partial");
  p.Send(p.client, "0123456789");
  p.Send(p.client, "ab");
  Pair::Await(p.server, 12);
  EXPECT_EQ(Str(p.server.PipeRead(4)), "0123");
  // The 6 bytes left of the first message and the 2 of the second.
  EXPECT_EQ(p.server.GetAvailableBytesCount(), 8);
  EXPECT_EQ(Str(p.server.PipeRead(0)), "456789");  // one message at most
  EXPECT_EQ(Str(p.server.PipeRead(0)), "ab");
}

TEST(CPipe, AvailabilityBeforeAndAfterAClientAndASecondClient) {
  CPipe server, client, second;
  EXPECT_FALSE(client.IsPipeAvailable("avail", "."));
  server.PipeCreate("avail");
  EXPECT_TRUE(client.IsPipeAvailable("avail", "."));
  EXPECT_FALSE(client.IsPipeAvailable("avail", ""));  // "\\\pipe\avail"
  // A blank computer name means the local machine here, whereas IsPipeAvailable puts the name it
  // is given into the path unchanged.
  client.PipeConnect("avail", "  ");
  EXPECT_EQ(client.GetPipeName(), "\\\\.\\pipe\\avail");
  // The pipe takes one client, so it is no longer available once that client is connected.
  EXPECT_FALSE(client.IsPipeAvailable("avail", "."));
  ExpectError(Failure([&] { second.PipeConnect("avail", "."); }), "CPipe::PipeConnect",
              "Pipe: '\\\\.\\pipe\\avail' is not available");
  // A failed connect leaves the object as unused: no handle and no name.
  EXPECT_EQ(second.GetPipeHandle(), 0);
  EXPECT_EQ(second.GetPipeName(), "");
  EXPECT_TRUE(client.IsPipeOpen());
  EXPECT_TRUE(server.IsPipeOpen());
  ExpectError(Failure([&] { second.PipeCreate("avail"); }), "CPipe::PipeCreate",
              "Creating pipe '\\\\.\\pipe\\avail' failed");
  EXPECT_EQ(second.GetPipeName(), "");
}

TEST(CPipe, MissingNameAndConnectWhileConnected) {
  CPipe client;
  ExpectError(Failure([&] { client.PipeConnect("nosuch", ""); }), "CPipe::PipeConnect",
              "Pipe: '\\\\.\\pipe\\nosuch' is not available");
  EXPECT_EQ(client.GetPipeHandle(), 0);
  EXPECT_EQ(client.GetPipeName(), "");
  ExpectError(Failure([&] { client.PipeConnect("x", "OTHERPC"); }), "CPipe::PipeConnect",
              "Pipe: '\\\\OTHERPC\\pipe\\x' is not available");
  EXPECT_FALSE(client.IsPipeAvailable("x", "OTHERPC"));

  {
    Pair q("busyserver");
    ASSERT_TRUE(q.server.IsPipeOpen());
    ExpectError(Failure([&] { q.server.PipeCreate("again"); }), "CPipe::PipeCreate", "Pipe is already in use");
    // Creating on an endpoint in use does more than raise: it also closes the existing pipe, and
    // so the client loses its peer.
    EXPECT_EQ(q.server.GetPipeHandle(), 0);
    EXPECT_FALSE(q.client.IsPipeOpen());
  }
  Pair p("twice");
  ExpectError(Failure([&] { p.client.PipeConnect("twice", ""); }), "CPipe::PipeConnect", "Pipe is already in use");
  // Connecting twice likewise drops the connection that was there.
  EXPECT_FALSE(p.client.IsPipeOpen());
  EXPECT_EQ(p.client.GetPipeHandle(), 0);
  EXPECT_EQ(p.client.GetPipeName(), "");
}

TEST(CPipe, AClosedPeerMakesTheEndpointNotOpen) {
  Pair p("closed");
  ASSERT_TRUE(p.client.IsPipeOpen());
  p.server.PipeClose();
  EXPECT_EQ(p.server.GetPipeHandle(), 0);
  EXPECT_EQ(p.server.GetPipeName(), "");
  EXPECT_FALSE(p.client.IsPipeOpen());
  const std::string na = "Pipe is not available";
  // With the peer gone, each operation raises the same text under its own method name.
  ExpectError(Failure([&] { p.client.PipeWriteText("x"); }), "CPipe::PipeWriteText", na);
  ExpectError(Failure([&] { p.client.PipeWrite(Bytes("x"), 1); }), "CPipe::PipeWrite", na);
  ExpectError(Failure([&] { p.client.PipeRead(0); }), "CPipe::PipeRead", na);
  ExpectError(Failure([&] { p.client.PipeReadText(0); }), "CPipe::PipeReadText", na);
  ExpectError(Failure([&] { p.client.GetAvailableBytesCount(); }), "CPipe::GetAvailableBytesCount", na);
  ExpectError(Failure([&] { p.client.PipeDisconnect(); }), "CPipe::PipeDisconnect", na);
  // PipeClose still works without an error and resets the handle.
  p.client.PipeClose();
  EXPECT_EQ(p.client.GetPipeHandle(), 0);

  // The client goes: the server end is no longer open either.
  Pair q("clientgone");
  ASSERT_TRUE(q.server.IsPipeOpen());
  q.client.PipeClose();
  EXPECT_FALSE(q.server.IsPipeOpen());
  ExpectError(Failure([&] { q.server.PipeWriteText("x"); }), "CPipe::PipeWriteText", na);
}

TEST(CPipe, ReadTimeOutKeepsThePipeOpenAndPumps) {
  Pair p("timeout");
  std::atomic<int> pumped{0};
  qm::SetPumpHandler([&] { ++pumped; });
  // Shortens the real wait to 100 ms. The expected message still says 120000, as its text does not
  // follow this variable.
  qm::gPipeTimeoutMs = 100;
  ExpectError(Failure([&] { p.client.PipeRead(0); }), "CPipe::PipeRead",
              "No data to read from pipe is available (timeout 120000 milliseconds is reached)");
  // PipeReadText reads through PipeRead, so the source names both, the outer method first.
  ExpectError(Failure([&] { p.client.PipeReadText(0); }), "CPipe::PipeReadText: CPipe::PipeRead",
              "No data to read from pipe is available (timeout 120000 milliseconds is reached)");
  qm::gPipeTimeoutMs = qm::kPipeTimeoutMs;
  // The handler refers to the local counter and must not outlive this test.
  qm::SetPumpHandler({});
  EXPECT_GT(pumped.load(), 0);
  EXPECT_TRUE(p.client.IsPipeOpen());
  p.client.PipeWriteText("still");
  // Five letters and the NUL; the time-out has not harmed the connection.
  Pair::Await(p.server, 6);
  EXPECT_EQ(p.server.PipeReadText(0), "still");
}

// Processor time of the calling thread alone, in milliseconds: 1 s and 500000000 ns give 1500.
double ThreadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Waiting for data sleeps on the socket between pumps: the time waited costs no processor time, and
// data that comes during the wait is read.
TEST(CPipe, WaitingForDataCostsNoProcessorTime) {
  Pair p("idle");
  std::atomic<int> pumped{0};
  qm::SetPumpHandler([&] { ++pumped; });
  qm::gPipeTimeoutMs = 600;
  const double before = ThreadCpuMs();
  Failure([&] { p.client.PipeRead(0); });
  const double spent = ThreadCpuMs() - before;
  // A loop that spins instead of sleeping would use close to the full 600 ms.
  EXPECT_LT(spent, 150) << "processor time of a 600 ms wait";
  EXPECT_GT(pumped.load(), 2);

  qm::gPipeTimeoutMs = 10000;
  // The delay lets the read begin waiting first. The thread writes straight to the server's handle
  // while the main thread is blocked in the client's read.
  std::thread late([&] {
    qm::pipe::Sleep(100);
    uint32_t done = 0;
    qm::pipe::WriteFile(p.server.GetPipeHandle(), "late", 4, &done, nullptr);
  });
  EXPECT_EQ(Str(p.client.PipeRead(0)), "late");
  // The thread uses the pair's handle, so it has to end before the pair is destroyed.
  late.join();
  qm::gPipeTimeoutMs = qm::kPipeTimeoutMs;
  qm::SetPumpHandler({});
}

TEST(CPipe, DestroyingTheObjectClosesThePipe) {
  CPipe server;
  server.PipeCreate("scope");
  {
    CPipe client;
    client.PipeConnect("scope", ".");
    EXPECT_TRUE(server.IsPipeOpen());
  }
  // The client's destructor has closed its end, which the server notices as a closed peer.
  EXPECT_FALSE(server.IsPipeOpen());
}

TEST(CPipe, AClientKnowsItsServersProcess) {
  CPipe unconnected;
  EXPECT_EQ(unconnected.GetServerProcessId(), 0);
  Pair p("whoserves");
  // Both ends live in this process, so the server's process id is our own.
  EXPECT_EQ(p.client.GetServerProcessId(), static_cast<int32_t>(::getpid()));
}
