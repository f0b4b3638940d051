#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pipe/Pipe.h"

// One end of a named pipe: the server end of "\\.\pipe\NAME" or a client of "\\SERVER\pipe\NAME".
// Texts travel as ANSI bytes with one terminating NUL. Waits poll and let window messages run;
// the object belongs to the user-interface thread and must not be used from its event handlers
// while one of its own waits runs.
namespace qm {

inline constexpr uint32_t kPipeTimeoutMs = 120000;  // each wait of a read or write
extern uint32_t gPipeTimeoutMs;                     // the limit in use; tests shorten it
inline constexpr uint32_t kPipePollSleepMs = 50;    // between completion polls and pumps
inline constexpr uint32_t kPipeBufferBytes = 2048;  // input and output buffers of a created pipe
inline constexpr uint32_t kPipeDefaultTimeoutMs = 100;

class CPipe {
 public:
  CPipe();
  ~CPipe();
  CPipe(const CPipe&) = delete;
  CPipe& operator=(const CPipe&) = delete;

  // True when there is a handle and a peek at the pipe succeeds (the peer is still there).
  bool IsPipeOpen() const;
  int32_t GetPipeHandle() const { return handle_; }
  const std::string& GetPipeName() const { return name_; }
  // The process id of the server this client end is connected to; 0 when unknown.
  int32_t GetServerProcessId() const;

  // Creates the server end "\\.\pipe\" + name (one instance, message mode, overlapped).
  void PipeCreate(const std::string& name);
  // Disconnects when open, closes the handle, clears handle and name.
  void PipeClose();
  void PipeDisconnect();
  // Waits for data and reads up to `maximum` bytes (everything waiting when maximum <= 0).
  // A server end returns at most one message; what does not fit stays for the next read.
  std::vector<uint8_t> PipeRead(int32_t maximum);
  // PipeRead as ANSI text; one NUL at its end is dropped.
  std::string PipeReadText(int32_t maximum);
  // Writes the first `count` bytes of data as one message.
  void PipeWrite(const std::vector<uint8_t>& data, int32_t count);
  // Writes the text as ANSI and one NUL byte.
  void PipeWriteText(const std::string& text);
  int32_t GetAvailableBytesCount();
  // Connects as client to "\\" + server + "\pipe\" + name; a blank server is this computer.
  void PipeConnect(const std::string& name, const std::string& server);
  // Whether an instance of the pipe can be connected to now (server used as given).
  bool IsPipeAvailable(const std::string& name, const std::string& server);

 private:
  std::vector<uint8_t> Read(int32_t maximum);
  void Write(const std::vector<uint8_t>& data, int32_t count);
  void DropHandle();

  pipe::Handle handle_ = 0;
  std::string name_;
};

}  // namespace qm
