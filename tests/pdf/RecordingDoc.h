/*
 * Lets layout tests see what was drawn: text, line and fill calls go on to the base class, and
 * each is then kept in call order with the Rect, layer and colour of that moment. Tests can thus
 * check settings that the caller has since put back.
 */
#pragma once
#include <string>
#include <vector>

#include "platform/pdf/Doc.h"

namespace qm::test {

// A document that records what a table layout asks of it.
class RecordingDoc : public pdf::Doc {
 public:
  struct Call {
    std::string what;  // "text", "line", "fill"
    int id = 0;
    pdf::PdfRect rect;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int layer = 0;
    std::string color;
    std::string text;
  };
  std::vector<Call> calls;
  std::vector<int> deleted;

  int AddText(std::string_view text) override {
    const int id = pdf::Doc::AddText(text);
    // Filled by position, so the values must follow the order of Call's members.
    calls.push_back({"text", id, Rect(), 0, 0, 0, 0, Layer(), Color(), std::string(text)});
    return id;
  }
  int AddLine(double x1, double y1, double x2, double y2) override {
    const int id = pdf::Doc::AddLine(x1, y1, x2, y2);
    calls.push_back({"line", id, Rect(), x1, y1, x2, y2, Layer(), Color(), ""});
    return id;
  }
  int FillRect() override {
    const int id = pdf::Doc::FillRect();
    calls.push_back({"fill", id, Rect(), 0, 0, 0, 0, Layer(), Color(), ""});
    return id;
  }
  void Delete(int id) override {
    deleted.push_back(id);
    pdf::Doc::Delete(id);
  }
  // Returns copies, which later calls do not change.
  std::vector<Call> Of(const std::string& what) const {
    std::vector<Call> out;
    for (const auto& c : calls)
      if (c.what == what) out.push_back(c);
    return out;
  }
};

}  // namespace qm::test
