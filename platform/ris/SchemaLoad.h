#pragma once
#include <filesystem>
#include <string_view>

// The schema databases of the RIS stand-in and the lock of a load into one of them. A load (rislod)
// holds an exclusive lock on <schemas folder>/<schema>.load for its whole run; the lock ends with
// the loader's process, however that ends. Whoever must not write a schema beside a load (the
// restore of an interrupted write-back) waits until it is free.
namespace qm::ris {

// <site>/ris/schemas: one SQLite file per schema, and the schema file.
std::filesystem::path SchemasFolder();

// Held for its lifetime, by the loader only.
class SchemaLoadLock {
 public:
  // Takes the lock without waiting: Held() is false when another process holds it. Throws
  // qm::Error when the lock file cannot be made.
  explicit SchemaLoadLock(std::string_view schema);
  ~SchemaLoadLock();
  SchemaLoadLock(const SchemaLoadLock&) = delete;
  SchemaLoadLock& operator=(const SchemaLoadLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// True while a load into the schema runs.
bool IsSchemaLoadRunning(std::string_view schema);

}  // namespace qm::ris
