#pragma once
#include <cstdint>

// The exports of "keyinpipe.dll", the key-in pipe server that runs inside a MicroStation host.
// Loaders look them up by these undecorated names.
extern "C" {

// One command of the table given to Init: 260 bytes, copied byte for byte.
struct CommandEntry {
  char Key[256];        // command name, NUL-terminated; compared without case; empty never matches
  int32_t MdlFunction;  // the MDL function of the loading application that serves the command
};
static_assert(sizeof(CommandEntry) == 260, "CommandEntry is 260 bytes");

int32_t initialize();
// Takes the settings and a copy of the table; the copy's address, null when refused (name over 246
// or log path over 127 characters, table not allocated; the reason goes to stderr).
void* Init(int32_t mdlDescriptor, const char* pipeName, const char* logPath, int32_t exitMode,
           const CommandEntry* table, int32_t count);
// Starts the server thread; non-zero when it was started.
int32_t ServerStart();
// For the MDL functions: 0 when done, -1 on failure (the reason from DLLGetLastError).
int32_t PipeRead(void* buffer, uint32_t maxBytes);
int32_t PipeWrite(const void* buffer, int32_t length);
int32_t DLLGetLastError();
int32_t DLLSetEvent();
// The environment as one block: "NAME=value" entries, each NUL-ended, then one more NUL.
char* DLLGetEnvironmentStrings();
int32_t DLLFreeEnvironmentStrings(char* block);
}

// Shortens the limits of the server, in milliseconds, for tests; read at Init. "N" shortens all
// three (client connection, each MDL function arming, each read or write), "connect,mdl,io" each
// one ("" keeps a default: ",300," shortens only the MDL function's).
#define KEYINPIPE_LIMIT_ENV "QM_KEYINPIPE_LIMIT_MS"
