#pragma once
// Reading the pictures the viewers leave in the run's temporary folder, and rows of the store.
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <filesystem>
#include <sstream>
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

// The fields of a row as the store's test helper writes them ("|" between fields).
inline std::vector<std::string> RowFields(const std::string& row) {
  std::vector<std::string> out;
  std::istringstream in(row);
  for (std::string s; std::getline(in, s, '|');) out.push_back(s);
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
