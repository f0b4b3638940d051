#pragma once
#include <QProcess>
#include <QStringList>
#include <string>

namespace qm::test {

// Runs a poppler tool on a file and returns its standard output ("" when it failed to run).
inline std::string RunPdfTool(const QString& tool, QStringList args) {
  QProcess p;
  p.start(tool, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return "";
  return p.readAllStandardOutput().toStdString();
}

inline std::string PdfText(const std::string& file) {
  return RunPdfTool("pdftotext", {QString::fromStdString(file), "-"});
}
inline std::string PdfInfo(const std::string& file) {
  return RunPdfTool("pdfinfo", {"-isodates", QString::fromStdString(file)});
}
// The value of one "Key:   value" line of pdfinfo.
inline std::string PdfInfoValue(const std::string& info, const std::string& key) {
  const auto p = info.find("\n" + key + ":");
  const auto start = p == std::string::npos ? (info.rfind(key + ":", 0) == 0 ? 0 : std::string::npos) : p + 1;
  if (start == std::string::npos) return "";
  auto v = info.find_first_not_of(' ', start + key.size() + 1);
  return info.substr(v, info.find('\n', v) - v);
}

}  // namespace qm::test
