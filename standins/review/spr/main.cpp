// spr: the review viewer stand-in ("spr.exe" to the system).
//
//   spr [/Automation] [session file]    serves the viewer's automation class, shows the main window
//                                       "SmartPlant Review - <session>" with its four views, and
//                                       opens the session file when one is given; with a display
//                                       its "Main View" shows the main view's picture (drawn on a
//                                       thread of its own once a burst of changes has settled)
//   spr --help                          this text
//
// Without a display it runs offscreen. Journal and test knobs: standins/review/engine/Engine.h.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLabel>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "platform/automation/Automation.h"
#include "platform/process/ProgramStart.h"
#include "platform/process/WindowRecords.h"
#include "platform/ui/ViewerPictures.h"
#include "platform/ui/WindowFrame.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "standins/review/engine/Engine.h"
#include "standins/scene/view/SceneView.h"

namespace {

using qm::process::WindowHandle;
using qm::process::WindowRecord;
using qm::process::WindowRect;

constexpr int kApplyEveryMs = 50;
constexpr const char* kViewClass = "SPRViewWindow";
constexpr const char* kViewTitles[] = {"Main View", "Plan View", "Elevation View", "Text View"};

const char* kUsage =
    "usage: spr [/Automation] [session file]\n"
    "       spr --help\n"
    "The review viewer: serves its automation class and shows the session's windows.\n";

WindowRect RectOf(const QRect& r) { return WindowRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
QRect QRectOf(const WindowRect& r) {
  return QRect(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
}

// One window as the records show it and the widget that stands for it.
struct Published {
  WindowHandle handle = 0;
  QWidget* widget = nullptr;
  WindowRecord applied;  // what the widget shows now
};

class Viewer {
 public:
  explicit Viewer(qm::review::Engine& engine) : engine_(engine) {}

  void CreateWindows() {
    main_ = std::make_unique<QMainWindow>();
    main_->setWindowTitle("SmartPlant Review");
    qm::ui::PlaceFrame(*main_, QRect(0, 0, 1024, 768));
    auto* area = new QMdiArea(main_.get());
    main_->setCentralWidget(area);
    int order = 0;
    Add(qm::review::kWindowMain, main_.get(), 0, 0, qm::review::kMainWindowClass, "SmartPlant Review",
        WindowRect{0, 0, 1024, 768});
    Add(qm::review::kWindowMdiClient, area, windows_[qm::review::kWindowMain].handle, 0, "MDIClient", "",
        WindowRect{0, 0, 1024, 740});
    for (int i = 0; i < 4; ++i) {
      QWidget* content = nullptr;
      // Offscreen nobody sees the picture: it is not drawn.
      if (i == qm::review::kWindowMainView && QApplication::platformName() != QLatin1String("offscreen")) {
        // Drawn outside the engine's lock, once the calls of a change have settled: no call waits for it.
        content = mainPicture_ = new qm::scene::SceneView([this] { return engine_.MainViewFrame(); },
                                                          [this](uint64_t calls, const QImage&) {
                                                            engine_.Journal({"paint", "0", std::to_string(calls)});
                                                          });
      } else {
        auto* label = new QLabel(Title(i));
        label->setAlignment(Qt::AlignCenter);
        content = label;
      }
      auto* sub = area->addSubWindow(content);
      sub->setWindowTitle(Title(i));
      WindowRect r{(i % 2) * 512, (i / 2) * 370, (i % 2) * 512 + 512, (i / 2) * 370 + 370};
      sub->setGeometry(QRectOf(r));
      sub->show();
      Add(i, sub, windows_[qm::review::kWindowMdiClient].handle, order++, kViewClass, Title(i).toStdString().c_str(),
          r);
    }
    main_->show();
  }

  void SetTitle(const std::string& title) {
    auto it = windows_.find(qm::review::kWindowMain);
    if (it == windows_.end()) return;
    qm::process::UpdateWindowRecord(it->second.handle, [&title](WindowRecord& r) {
      r.title = title;
      return true;
    });
    QMetaObject::invokeMethod(
        main_.get(), [w = main_.get(), title] { w->setWindowTitle(QString::fromStdString(title)); },
        Qt::QueuedConnection);
  }

  QString Title(int view) const {
    return view == qm::review::kWindowMainView ? QString::fromStdString(engine_.Behaviour().mainViewTitle)
                                               : QString(kViewTitles[view]);
  }

  // Draws the main view anew (from any thread).
  void ViewChanged() {
    if (mainPicture_) mainPicture_->Changed();
  }

  bool Record(int32_t window, qm::automation::DrWindow& out) const {
    auto it = windows_.find(window);
    WindowRecord r;
    if (it == windows_.end() || !qm::process::ReadWindowRecord(it->second.handle, r)) return false;
    out.handle = r.handle;
    out.left = r.current.left, out.top = r.current.top;
    out.width = r.current.right - r.current.left, out.height = r.current.bottom - r.current.top;
    out.state = r.showCmd == qm::process::kShowMinimized ? 1 : r.showCmd == qm::process::kShowMaximized ? 2 : 0;
    return true;
  }

  // What other programs asked of the windows, applied to the widgets in the order asked.
  void Apply() {
    for (auto& [number, p] : windows_) {
      WindowRecord r;
      if (!qm::process::ReadWindowRecord(p.handle, r)) continue;
      const bool asked =
          r.visible != p.applied.visible || r.showCmd != p.applied.showCmd || r.normal != p.applied.normal;
      if (!asked && r.request == p.applied.request) continue;
      if (asked) Show(*p.widget, r);
      p.applied = r;
      // Where the window is now; a minimised one keeps the place its record was given.
      if (r.visible && r.showCmd != qm::process::kShowMinimized) WriteBackRectangle(number, p);
    }
  }

  void Withdraw() {
    for (auto& [number, p] : windows_) qm::process::WithdrawWindow(p.handle);
    windows_.clear();
  }

 private:
  void Add(int32_t number, QWidget* w, WindowHandle parent, int order, const char* cls, const char* title,
           const WindowRect& rect) {
    WindowRecord r;
    r.handle = qm::process::NewWindowHandle();
    r.parent = parent, r.order = order, r.className = cls, r.title = title;
    r.normal = r.current = rect;
    qm::process::PublishWindowRecord(r);
    windows_[number] = Published{r.handle, w, r};
  }

  static void Show(QWidget& w, const WindowRecord& r) {
    if (!r.visible) {
      w.hide();
    } else if (r.showCmd == qm::process::kShowMinimized) {
      w.showMinimized();
    } else if (r.showCmd == qm::process::kShowMaximized) {
      w.showMaximized();
    } else {
      w.showNormal();
      if (w.isWindow()) qm::ui::PlaceFrame(w, QRectOf(r.normal));
      else w.setGeometry(QRectOf(r.normal));
    }
  }

  // Writes back only what the viewer owns, the window's current rectangle, and only while no request
  // came after the one applied: that one is applied on the next round and writes its own.
  void WriteBackRectangle(int32_t number, const Published& p) {
    const WindowRect now = RectOf(p.widget->isWindow() ? p.widget->frameGeometry() : p.widget->geometry());
    const uint32_t hold = engine_.Behaviour().applyHoldMs;
    qm::process::UpdateWindowRecord(p.handle, [&](WindowRecord& r) {
      if (hold) {
        engine_.Journal({"hold", std::to_string(number)});
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
      }
      if (r.request != p.applied.request) return false;
      r.current = now;
      return true;
    });
    if (hold) engine_.Journal({"held", std::to_string(number)});
  }

  qm::review::Engine& engine_;
  std::unique_ptr<QMainWindow> main_;
  qm::scene::SceneView* mainPicture_ = nullptr;
  std::map<int32_t, Published> windows_;
};

// True for the first viewer started with the knob file: the one that creates "<knob file>.left".
bool FirstToLeave() {
  const char* knobs = std::getenv(qm::review::kBehaviourEnv);
  if (!knobs || !*knobs) return false;
  const int fd = ::open((std::string(knobs) + ".left").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string session;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h" || a == "/?") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (qm::EqualsNoCase(a, "/Automation") || qm::EqualsNoCase(a, "-Automation")) continue;
    if (!a.empty() && (a[0] == '-' || (a[0] == '/' && a.find('/', 1) == std::string::npos))) {
      std::fprintf(stderr, "spr: unknown switch '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
    session = a;
  }
  qm::process::FillWindowsEnvironment();
  if (!qm::process::HasDisplay()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setWindowIcon(qm::ui::ViewerIcon(qm::ui::ViewerPictureKind::Review));

  std::atomic<Viewer*> viewer{nullptr};  // set once the windows exist
  qm::review::WindowLayer layer;
  layer.setTitle = [&viewer](const std::string& t) {
    if (Viewer* v = viewer.load()) v->SetTitle(t);
  };
  layer.windowRecord = [&viewer](int32_t n, qm::automation::DrWindow& w) {
    Viewer* v = viewer.load();
    return v && v->Record(n, w);
  };
  layer.viewChanged = [&viewer] {
    if (Viewer* v = viewer.load()) v->ViewChanged();
  };
  qm::review::Engine engine(qm::review::Knobs::FromEnvironment(), layer);
  Viewer windows(engine);

  qm::automation::Server server(qm::automation::kReviewServerProgId,
                                qm::automation::ByRefHandler{[&engine](const std::string& m, qm::automation::Args& a) {
                                  return engine.Call(m, a);
                                }});
  try {
    server.Publish();
  } catch (const qm::Error& e) {
    std::fprintf(stderr, "spr: %s\n", e.Description().c_str());
    return 1;
  }
  if (engine.Behaviour().leaveUnservedMs && FirstToLeave()) {
    // Registered, answering nothing, then gone without withdrawing: a client that took it meets its end.
    engine.Journal({"leave"});
    std::this_thread::sleep_for(std::chrono::milliseconds(engine.Behaviour().leaveUnservedMs));
    engine.Journal({"end", "0"});
    std::fflush(nullptr);
    std::_Exit(0);
  }
  std::atomic<bool> served{false};
  std::thread serving([&] {
    server.Run([&engine] { return !engine.ExitRequested(); });
    server.Withdraw();  // at once, so no client waits on a viewer that no longer answers
    served = true;
  });

  QTimer::singleShot(static_cast<int>(engine.Behaviour().startDelayMs), [&] {
    windows.CreateWindows();
    viewer = &windows;
    if (!session.empty()) {
      qm::automation::Args a{qm::automation::Value(session), qm::automation::Value(int32_t{0})};
      engine.SetReady();
      engine.Call("SessionAttach", a);
    } else {
      engine.SetReady();
    }
  });
  QTimer tick;
  QElapsedTimer sinceExit;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (served) {
      if (!sinceExit.isValid()) sinceExit.start();
      if (sinceExit.elapsed() < static_cast<qint64>(engine.Behaviour().exitWindowsMs)) return;
      windows.Withdraw();
      app.quit();
      return;
    }
    if (viewer) windows.Apply();
  });
  tick.start(kApplyEveryMs);
  app.exec();
  // Closed from its frame, the viewer still serves: it ends without waiting for the server.
  if (served) serving.join();
  else serving.detach(), windows.Withdraw();
  if (served && engine.Behaviour().exitDelayMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(engine.Behaviour().exitDelayMs));
  engine.Journal({"end", "0"});
  std::fflush(nullptr);
  std::_Exit(0);
}
