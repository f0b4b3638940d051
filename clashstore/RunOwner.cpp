/*
 * Builds the identity of one run and condenses it into the short owner text of its marker locks.
 * StartRunOwner collects user, computer, process and start time and passes them to
 * RunLockOwnerText, which hashes them. The readable start time stops at seconds, while the hash
 * takes microseconds.
 */
#include "clashstore/RunOwner.h"

#include <chrono>

#include "core/IdentityModule.h"
#include "platform/process/Process.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr size_t kUserChars = 3;
constexpr int kTagChars = 4;

// The first `count` characters of a text.
std::string LeftChars(const std::string& text, size_t count) {
  size_t pos = 0;
  // Steps over whole characters, so a multi-byte letter is never cut in half.
  for (size_t n = 0; n < count && pos < text.size(); ++n) NextCodePoint(text, pos);
  return text.substr(0, pos);
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

std::string RunOwner::Description() const {
  return "user '" + user + "' on computer '" + computer + "', process " + std::to_string(process) + ", started " +
         started;
}

std::string RunLockOwnerText(const std::string& user, const std::string& computer, int64_t process,
                             int64_t startedMicroseconds) {
  // The line breaks keep the parts apart: "ab" with "c" hashes differently from "a" with "bc".
  uint64_t h =
      Fnv1a(user + '\n' + computer + '\n' + std::to_string(process) + '\n' + std::to_string(startedMicroseconds));
  std::string tag;
  // Takes four base-36 digits, lowest first, which gives 36^4 = 1,679,616 tags; two runs can
  // therefore share one.
  for (int k = 0; k < kTagChars; ++k, h /= 36) tag += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[h % 36];
  return "QM_" + LeftChars(std::string(TrimSpaces(user)), kUserChars) + tag;
}

RunOwner StartRunOwner() {
  RunOwner r;
  r.user = GetCurrentUserName();
  // Without a computer name the run still gets its identity, with that part left empty.
  try {
    r.computer = GetMyComputerName();
  } catch (...) {}
  r.process = process::OwnPid();
  r.started = FormatDate(Now(), "yyyy-mm-dd hh:nn:ss");
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  r.lockOwner = RunLockOwnerText(r.user, r.computer, r.process, micros);
  return r;
}

}  // namespace qm
