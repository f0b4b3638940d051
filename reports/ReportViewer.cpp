/*
 * Holds the one set of viewer functions that the reports call and replaces it as a whole. Members
 * left empty in a new set are filled from the unavailable viewer before it is stored, so a caller
 * can invoke each of them without testing it first.
 */
#include "reports/ReportViewer.h"

#include "platform/runtime/Error.h"

namespace qm {

namespace {

constexpr std::string_view kMsgViewerNotAvailable = "The clash viewer is not available";

// The static is built on first use, so a call made before SetReportViewer already finds the
// unavailable viewer.
ReportViewer& Current() {
  static ReportViewer viewer = UnavailableReportViewer();
  return viewer;
}

}  // namespace

ReportViewer UnavailableReportViewer() {
  ReportViewer v;
  v.ShowClashInViewer = [](int32_t, const std::string&, const std::string&, double, double, double) {
    throw OwnError("ShowClashInViewer", kMsgViewerNotAvailable);
  };
  v.CreateSnapShot = [] { throw OwnError("CreateSnapShot", kMsgViewerNotAvailable); };
  v.IsViewerActive = [] { return false; };
  v.CloseViewer = [] {};
  return v;
}

void SetReportViewer(ReportViewer viewer) {
  const ReportViewer fallback = UnavailableReportViewer();
  if (!viewer.ShowClashInViewer) viewer.ShowClashInViewer = fallback.ShowClashInViewer;
  if (!viewer.CreateSnapShot) viewer.CreateSnapShot = fallback.CreateSnapShot;
  if (!viewer.IsViewerActive) viewer.IsViewerActive = fallback.IsViewerActive;
  if (!viewer.CloseViewer) viewer.CloseViewer = fallback.CloseViewer;
  Current() = std::move(viewer);
}

const ReportViewer& GetReportViewer() { return Current(); }

}  // namespace qm
