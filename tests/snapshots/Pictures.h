#pragma once
// Reading the pictures the viewers leave in the run's temporary folder.
#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <string>
#include <vector>

#include "viewer/SnapShot.h"

namespace qm::test {

inline QImage ReadPicture(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  return reader.read();
}

// Which of "Image1.jpg" to "Image4.jpg" lie in the folder.
inline std::vector<bool> PicturesPresent(const std::filesystem::path& folder) {
  std::vector<bool> out;
  for (const char* f : kSnapShotFiles) out.push_back(std::filesystem::exists(folder / f));
  return out;
}

// The files of the folder, by name.
inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qm::test
