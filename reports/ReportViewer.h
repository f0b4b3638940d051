#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qm {

// The clash viewer as the reports reach it. main() points it at the viewer's functions; tests at a
// viewer of their own. Until then every call reports the viewer as unavailable.
struct ReportViewer {
  std::function<void(int32_t clashId, const std::string& modelA, const std::string& modelB, double x, double y,
                     double z)>
      ShowClashInViewer;
  // Leaves "Image1.jpg" to "Image4.jpg" in gTempDir; failures raise.
  std::function<void()> CreateSnapShot;
  std::function<bool()> IsViewerActive;
  std::function<void()> CloseViewer;
};

// A viewer whose display and snapshot calls raise "The clash viewer is not available", which is
// never active and whose close does nothing.
ReportViewer UnavailableReportViewer();
void SetReportViewer(ReportViewer viewer);
// The viewer in use; members left empty fall back to the unavailable viewer's.
const ReportViewer& GetReportViewer();

}  // namespace qm
