#pragma once
#include <cstddef>
#include <cstdint>

// The MicroStation operations that libraries loaded into a MicroStation host call. The host
// program exports them by name (link it with qm_mdl_host() of keyinpipe/CMakeLists.txt, which
// applies MdlHost.exports); keyinpipe looks them up in the process that loaded it.
extern "C" {

// Called once on the host's own thread with the argument given when the timer was set.
typedef void (*MdlTimerFunction)(intptr_t argument);

// Queues a key-in; it runs later on the host's thread.
void mdlInput_sendKeyin(const char* keyin, int32_t literal, int32_t position, const char* taskId);
// Arms a one-shot timer; *timerHandle receives its handle.
int32_t mdlSystem_setTimerFunction(intptr_t* timerHandle, int32_t tenthsOfSecond, MdlTimerFunction function,
                                   intptr_t argument, int32_t repeat);
// Runs function `mdlFunction` of the MDL application `mdlDescriptor`; returns when it has returned.
int32_t dlmSystem_callMdlFunction(int32_t mdlDescriptor, int32_t mdlFunction, intptr_t argument);
// A zero-filled block of count * elementSize bytes from the MDL heap, null when it cannot be had.
void* dlmSystem_mdlCalloc(size_t elementSize, size_t count);
void dlmSystem_mdlFree(void* block);
}
