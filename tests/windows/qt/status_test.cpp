// The status window (frmStatus) and the status, message and close operations of the Qt window
// services.
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <iostream>
#include <sstream>

#include "fake_process_services.h"
#include "fakes/memory_file_services.h"
#include "platform/exit_status.h"
#include "qt_test_support.h"
#include "windows/qt/message_box.h"
#include "windows/qt/qt_window_services.h"
#include "windows/qt/status_window.h"
#include "windows/qt/tumbo_icon.h"
#include "windows/window_layout.h"

using tumbo::testing::FakeProcessServices;
using tumbo::testing::MemoryFileServices;

namespace tumbo {

namespace {

// Notes the text of every message box shown while it lives and, when asked to, answers it with
// OK. Its timer goes with it, so it cannot touch a later test's windows.
class BoxWatch {
 public:
  // The timer polls every 5 ms. seen_ keeps a box that stays open across several ticks from being
  // recorded twice, which matters when the box is not answered.
  explicit BoxWatch(bool answer) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible() || box == seen_) return;
      seen_ = box;
      // The zero-width spaces that MessageBoxText inserts are removed, so tests can compare
      // against plain text.
      texts << box->text().remove(QChar(0x200B));
      // Without an answer the box is left open, so something else must close it, such as a close
      // request during EndRun.
      if (answer) box->button(QMessageBox::Ok)->click();
    });
    timer_.start();
  }
  QStringList texts;

 private:
  QTimer timer_;
  QMessageBox* seen_ = nullptr;
};

// Standard error, captured for the life of the object.
class CapturedStandardError {
 public:
  // Members initialise in declaration order, so captured_ exists before old_'s initialiser hands
  // its buffer to std::cerr. The destructor puts the previous buffer back.
  CapturedStandardError() : old_(std::cerr.rdbuf(captured_.rdbuf())) {}
  ~CapturedStandardError() { std::cerr.rdbuf(old_); }
  std::string text() const { return captured_.str(); }

 private:
  std::ostringstream captured_;
  std::streambuf* old_;
};

}  // namespace

class StatusTest : public QObject {
  Q_OBJECT

 private:
  MemoryFileServices files_;
  FakeProcessServices process_;
  int argc_ = 0;

  // The screen and drive functions return fixed, empty values, so window placement and the drive
  // list do not depend on the test machine. argc_ is 0 and argv is null.
  std::unique_ptr<QtWindowServices> MakeServices() {
    QtWindowOptions options;
    options.screen = [] { return ScreenMetrics{}; };
    options.drives = [](const QString&) { return DriveCatalog(); };
    return std::make_unique<QtWindowServices>(argc_, nullptr, files_, process_, "", options);
  }

 private slots:
  // init runs before every test function. It resets the fake, so close_request and watch_calls
  // left by an earlier test cannot leak into the next one.
  void init() { process_ = FakeProcessServices(); }

  // cleanup runs after every test function. It first lets pending events run, then requires that
  // no top-level window is still shown, so each test must close every window it opens.
  void cleanup() {
    QCoreApplication::processEvents();
    QCOMPARE(testing::VisibleTopLevelWindows(), QStringList());
  }

  // ---- The window

  void layoutFromTwips_data() {
    QTest::addColumn<double>("dpi");
    QTest::newRow("96 dpi") << 96.0;
    QTest::newRow("120 dpi") << 120.0;
    QTest::newRow("144 dpi") << 144.0;
  }
  void layoutFromTwips() {
    QFETCH(double, dpi);
    // Rounds twips * dpi / 1440; for example, 1440 twips at 120 dpi give 120 pixels.
    const auto px = [dpi](int twips) { return qRound(twips * dpi / 1440.0); };
    const auto pixels = [&px](const tumbo::TwipsRect& r) {
      return QRect(px(r.left), px(r.top), px(r.width), px(r.height));
    };
    const tumbo::StatusWindowLayout& layout = tumbo::kStatusWindowLayout;
    StatusWindow window(ScreenMetrics{QRect(0, 0, 1024, 768), dpi, dpi});
    QCOMPARE(window.objectName(), QString("frmStatus"));
    QCOMPARE(window.windowTitle(), QString("Tumbo Read / Recover Status"));
    // The window has a fixed size: its size, minimum size and maximum size all equal the layout's
    // client area in pixels.
    const QSize client(px(layout.client_width), px(layout.client_height));
    QCOMPARE(window.size(), client);
    QCOMPARE(window.minimumSize(), client);
    QCOMPARE(window.maximumSize(), client);
    QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!window.windowIcon().isNull());

    struct Label {
      QLabel* label;
      const char* name;
      tumbo::TwipsRect place;
      bool bordered;
      const char* text;
    };
    const Label labels[] = {
        {window.state_label, "lblStatus", layout.state, false, "Reading"},
        {window.file_label, "lblFileNameStatus", layout.file, true, ""},
        {window.type_label, "lblFileTypeStatus", layout.type, true, ""},
    };
    QStringList created;
    // children() lists the children in creation order. Counting only widgets checks both which
    // controls exist and the order they were created in.
    for (const QObject* child : window.children()) {
      if (child->isWidgetType()) created << child->objectName();
    }
    QCOMPARE(created,
             (QStringList{"lblStatus", "lblFileNameStatus", "lblFileTypeStatus", "progress"}));
    for (const Label& expected : labels) {
      QCOMPARE(expected.label->objectName(), QString(expected.name));
      QCOMPARE(expected.label->geometry(), pixels(expected.place));
      QCOMPARE(expected.label->alignment(), Qt::AlignCenter);
      QCOMPARE(expected.label->text(), QString(expected.text));
      // Bordered labels draw a plain box one pixel wide; the state label has no frame.
      QCOMPARE(expected.label->frameShape(), expected.bordered ? QFrame::Box : QFrame::NoFrame);
      if (expected.bordered) {
        QCOMPARE(expected.label->frameShadow(), QFrame::Plain);
        QCOMPARE(expected.label->lineWidth(), 1);
      }
      // The window's font and colours, not their own.
      QCOMPARE(expected.label->font(), window.font());
      // Each label's background takes the window's Base colour and its text takes the window's
      // Text colour.
      QCOMPARE(expected.label->palette().color(QPalette::Window),
               window.palette().color(QPalette::Base));
      QCOMPARE(expected.label->palette().color(QPalette::WindowText),
               window.palette().color(QPalette::Text));
    }
    QVERIFY(window.font().bold());
    // The window font is bold at 8.25 points, and the loop above shows that every label inherits
    // it.
    QCOMPARE(window.font().pointSizeF(), 8.25);

    // The progress bar lies below the state line, inside the client area.
    const QRect bar = window.progress_bar->geometry();
    // QRect::bottom is top + height - 1, so the bar may start on the row just below the state
    // label.
    QVERIFY(bar.top() >= window.state_label->geometry().bottom());
    QVERIFY(QRect(QPoint(0, 0), client).contains(bar));
  }

  // The label text keeps the path's start and its file name, with U+2026 in between, and must fit
  // the label's contents width. The full path goes into the tool tip.
  void longPathIsElidedInTheMiddle() {
    StatusWindow window{ScreenMetrics{}};
    const QString path = "/media/usb/" + QString(300, 'd') + "/FOUND.000/FILE0000.CHK";
    window.ShowFile(path);
    const QString shown = window.file_label->text();
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.startsWith("/media/"));
    QVERIFY(shown.endsWith("FILE0000.CHK"));
    QVERIFY(window.file_label->fontMetrics().horizontalAdvance(shown) <=
            window.file_label->contentsRect().width());
    QCOMPARE(window.file_label->toolTip(), path);
    // A short text is shown whole, without a tool tip.
    window.ShowFile("/lost/FILE0000.CHK");
    QCOMPARE(window.file_label->text(), QString("/lost/FILE0000.CHK"));
    QCOMPARE(window.file_label->toolTip(), QString());
  }

  void centring_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<bool>("negative");
    QTest::newRow("an ordinary screen") << QRect(0, 0, 1280, 1024) << false;
    QTest::newRow("a screen smaller than the window") << QRect(0, 0, 200, 80) << true;
  }
  // The frame geometry includes the window decorations, and its corner must equal CentredTopLeft
  // of the frame size.
  void centring() {
    QFETCH(QRect, screen);
    QFETCH(bool, negative);
    const ScreenMetrics metrics{screen, 96.0, 96.0};
    StatusWindow window(metrics);
    QCOMPARE(window.frameGeometry().topLeft(),
             CentredTopLeft(window.frameGeometry().size(), metrics));
    // On a 200 by 80 screen the window is larger than the screen, so both coordinates go negative,
    // as CentredTopLeft does not clamp.
    QCOMPARE(window.pos().x() < 0 && window.pos().y() < 0, negative);
  }

  // ---- A run through the window services

  void statusTextsThroughARun() {
    auto services = MakeServices();
    services->StatusOpen();
    // Yield pumps the event loop, which shows the window that StatusOpen created.
    QVERIFY(services->Yield());
    StatusWindow* window = services->status_window();
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->state_label->text(), QString("Reading"));
    QCOMPARE(window->type_label->text(), QString());
    QCOMPARE(window->file_label->text(), QString());

    struct Step {
      const char* type;
      const char* file;
      const char* state;
      std::uint64_t done, total;
      // The bar runs from 0 to 1000, done * 1000 / total; for example, 1000 of 4000 bytes give
      // 250.
      int bar;  // of 1000
    };
    const Step steps[] = {
        {"JPG", "/lost/FILE0000.CHK", "Searching", 0, 4000, 0},
        {"JPG", "/lost/FILE0000.CHK", "***** Recovering *****", 1000, 4000, 250},
        {"JPG", "/lost/FILE0001.CHK", "Searching", 2000, 4000, 500},
        {"gif", "/lost/FILE0000.CHK", "Searching", 4000, 4000, 1000},
    };
    for (const Step& step : steps) {
      services->StatusSetType(step.type);
      services->StatusSetFile(step.file);
      services->StatusSetState(step.state);
      RunProgress progress;
      progress.run_bytes_done = step.done;
      progress.run_bytes_total = step.total;
      services->StatusSetProgress(progress);
      QVERIFY(services->Yield());
      QCOMPARE(window->type_label->text(), QString(step.type));
      QCOMPARE(window->file_label->text(), QString(step.file));
      QCOMPARE(window->state_label->text(), QString(step.state));
      QCOMPARE(window->progress_bar->value(), step.bar);
    }
    // Progress is shown at the next pump, not before.
    RunProgress half;
    half.run_bytes_done = 1;
    half.run_bytes_total = 2;
    // Right after the call the bar still shows 1000 from the last step; 500 appears only once
    // Pulse has pumped.
    services->StatusSetProgress(half);
    QCOMPARE(window->progress_bar->value(), 1000);
    QTest::qWait(30);
    QVERIFY(services->Pulse());
    QCOMPARE(window->progress_bar->value(), 500);
    QCOMPARE(window->state_label->text(), QString("Searching"));

    // The end of the run unloads the window and returns; no close request is reported.
    services->StatusClose(RunSummary{});
    // StatusClose removes the window, so status_window() returns null afterwards.
    QVERIFY(services->status_window() == nullptr);
    QCOMPARE(services->CloseStatus(), 0);
  }

  void closeRequestEndsTheRun_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");
    // The how strings are read only through startsWith and endsWith; the signal numbers in them
    // are descriptive.
    QTest::newRow("window closed, then Yield") << "close event, Yield" << kExitInterrupted;
    QTest::newRow("window closed, then Pulse") << "close event, Pulse" << kExitInterrupted;
    QTest::newRow("SIGTERM, then Yield") << "signal 143, Yield" << kExitTerminated;
    QTest::newRow("SIGINT, then Pulse") << "signal 130, Pulse" << kExitInterrupted;
  }
  void closeRequestEndsTheRun() {
    QFETCH(QString, how);
    QFETCH(int, status);
    auto services = MakeServices();
    services->StatusOpen();
    QVERIFY(services->Yield());
    StatusWindow* window = services->status_window();
    if (how.startsWith("close event")) {
      // The close request waits for the next pump; the handler itself only records it.
      QCoreApplication::postEvent(window, new QCloseEvent);
    } else {
      // Setting close_request on the fake makes a close request pending, as a received signal
      // would.
      process_.close_request = status;
    }
    // Before the next pump the request has no visible effect: the window is still shown and
    // CloseStatus is still 0.
    QVERIFY(window->isVisible());
    QCOMPARE(services->CloseStatus(), 0);
    QTest::qWait(30);  // lets Pulse pump
    const bool go_on = how.endsWith("Yield") ? services->Yield() : services->Pulse();
    QVERIFY(!go_on);
    QCOMPARE(services->CloseStatus(), status);
    // Reporting the request also unloads the status window.
    QVERIFY(services->status_window() == nullptr);
    // Reported again at every later call, though nothing is pending any more.
    QVERIFY(!services->Yield());
    QVERIFY(!services->Pulse());
    QCOMPARE(services->CloseStatus(), status);
  }

  void closeHandlerOnlyRecords() {
    auto services = MakeServices();
    services->StatusOpen();
    StatusWindow* window = services->status_window();
    QVERIFY(!window->CloseRequested());
    // Called straight from the event, the handler neither throws nor hides the window.
    QVERIFY(!window->close());
    QVERIFY(window->CloseRequested());
    QVERIFY(window->isVisible());
    QCOMPARE(services->CloseStatus(), 0);  // reported at the next pump, not before
    // The recorded request is reported at this Yield, which returns false and sets the interrupted
    // status.
    QVERIFY(!services->Yield());
    QCOMPARE(services->CloseStatus(), kExitInterrupted);
  }

  void platformPlugins_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("installed");
    QTest::newRow("offscreen, which comes with Qt's GUI library") << "offscreen" << true;
    // Options after the colon are accepted: only the platform name before them decides the lookup.
    QTest::newRow("with options") << "offscreen:fontconfig" << true;
    QTest::newRow("a platform nobody made") << "nosuchplatform" << false;
    // An empty name counts as no plugin installed.
    QTest::newRow("empty") << "" << false;
  }
  void platformPlugins() {
    QFETCH(QString, platform);
    QFETCH(bool, installed);
    QCOMPARE(QtPlatformPluginInstalled(platform.toStdString()), installed);
  }

  // ---- Message boxes

  void messageBox_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("error_report");
    // Only error reports carry the Critical icon; plain messages have none.
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("one line") << "Learned JPG."
                              << "Learned JPG." << false << QMessageBox::NoIcon;
    QTest::newRow("CR LF between paragraphs")
        << "First.\r\n\r\nSecond."
        << "First.\n\nSecond." << false << QMessageBox::NoIcon;
    QTest::newRow("an error report")
        << "Cannot open /x/FILE0000.CHK"
        << "Cannot open /x/FILE0000.CHK" << true << QMessageBox::Critical;
  }
  void messageBox() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(bool, error_report);
    QFETCH(QMessageBox::Icon, icon);
    auto services = MakeServices();
    QString title, box_text;
    QImage title_icon;
    int buttons = 0;
    // The starting value, Warning, matches no row, so a box that was never seen fails the icon
    // comparison.
    QMessageBox::Icon shown_icon = QMessageBox::Warning;
    // The action runs inside the box's modal wait. Pressing Return answers it, which lets the
    // blocking ShowMessage or ShowErrorReport call return.
    testing::WhenModalShows([&](QWidget* window) {
      auto* box = qobject_cast<QMessageBox*>(window);
      QVERIFY(box != nullptr);
      title = box->windowTitle();
      title_icon = box->windowIcon().pixmap(32, 32).toImage();
      box_text = box->text();
      buttons = box->buttons().size();
      shown_icon = box->icon();
      QTest::keyClick(box, Qt::Key_Return);
    });
    if (error_report) {
      std::ostringstream captured;  // the report's line on standard error is checked below
      std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
      services->ShowErrorReport(text.toStdString());
      std::cerr.rdbuf(old);
    } else {
      services->ShowMessage(text.toStdString());
    }
    QCOMPARE(title, QString("Tumbo"));
    // The window icon is rendered at 32 by 32 and compared in ARGB32 with the built-in picture.
    QCOMPARE(title_icon.convertToFormat(QImage::Format_ARGB32),
             TumboIconImage().convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(box_text.remove(QChar(0x200B)), shown);
    QCOMPARE(buttons, 1);
    QCOMPARE(shown_icon, icon);
  }

  void longLinesWrap_data() {
    QTest::addColumn<QString>("text");
    // Sixty repeats of "word " make 300 characters; the path row makes a 328-character line with
    // no spaces after "open".
    QTest::newRow("a long paragraph") << QString("word ").repeated(60);
    QTest::newRow("a long path") << "Cannot open /" + QString("folder/").repeated(45) + "x.CHK";
  }
  void longLinesWrap() {
    QFETCH(QString, text);
    QMessageBox box;
    // qt_msgbox_label is the object name Qt gives the box's text label. A box narrower than 800
    // pixels whose label is taller than three lines shows that the text wraps instead of widening
    // the box.
    SetUpMessageBox(box, text.toStdString());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    QVERIFY(label != nullptr);
    const int one_line = label->fontMetrics().height();
    QVERIFY2(box.width() < 800, qPrintable(QString::number(box.width())));
    QVERIFY(label->height() > 3 * one_line);
    box.close();
  }

  // ---- What reaches the user at the run's end

  void noticesAreShownTogetherAtTheRunsEnd_data() {
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("end");  // how the run ended
    QTest::addColumn<QString>("box");  // the one box's text; empty for no box
    QTest::newRow("no notices") << 0 << "done"
                                << "";
    QTest::newRow("two notices") << 2 << "done"
                                 << "Notice 1\nNotice 2";
    QTest::newRow("the status window closed") << 2 << "window"
                                              << "Notice 1\nNotice 2";
    QTest::newRow("SIGINT") << 1 << "SIGINT"
                            << "Notice 1";
    QTest::newRow("SIGTERM: nobody waits") << 2 << "SIGTERM"
                                           << "";
    // Twenty-seven notices list the first 25 and end with a count of the 2 that were left out.
    QString listed;
    for (int i = 1; i <= 25; ++i) listed += "Notice " + QString::number(i) + "\n";
    QTest::newRow("more than a box can list") << 27 << "done" << listed + "... and 2 more";
  }
  void noticesAreShownTogetherAtTheRunsEnd() {
    QFETCH(int, notices);
    QFETCH(QString, end);
    QFETCH(QString, box);
    auto services = MakeServices();
    const CapturedStandardError err;
    std::string expected_err;
    services->StatusOpen();
    for (int i = 1; i <= notices; ++i) {
      services->ShowNotice("notice " + std::to_string(i));
      // Each notice reaches standard error as soon as it is given, while the box collects them.
      // The expected box text also shows that each notice's first letter is capitalised there.
      expected_err += "tumbo: notice " + std::to_string(i) + "\n";
    }
    // Closing the window only records a close request, which the Yield below then reports.
    if (end == "window") services->status_window()->close();
    if (end == "SIGINT") process_.close_request = kExitInterrupted;
    if (end == "SIGTERM") process_.close_request = kExitTerminated;
    // Only a run that ends normally still goes on at this Yield.
    QCOMPARE(services->Yield(), end == "done");
    // On the other ends the close request has already unloaded the window.
    if (end == "done") services->StatusClose(RunSummary{});
    // The watch is created just before EndRun so that it answers the box while EndRun waits on it.
    const BoxWatch watch(/*answer=*/true);
    services->EndRun();  // returns once the box, if any, is answered
    QCOMPARE(watch.texts, box.isEmpty() ? QStringList() : QStringList{box});
    // Standard error has every notice at once, as in the terminal.
    QCOMPARE(err.text(), expected_err);
  }

  void closeSignalClosesTheBoxOfTheRunsEnd() {
    auto services = MakeServices();
    const CapturedStandardError err;
    services->StatusOpen();
    services->ShowNotice("/out/FILE0000.JPG is incomplete: 1,024 of 4,096 bytes");
    QVERIFY(services->Yield());
    services->StatusClose(RunSummary{});
    // Ctrl-C while the box waits, which nobody answers.
    process_.close_request = kExitInterrupted;
    // The box is left unanswered. EndRun must still return because of the pending close request,
    // and cleanup then confirms that the box was closed.
    const BoxWatch watch(/*answer=*/false);
    services->EndRun();
    QCOMPARE(watch.texts, QStringList{"/out/FILE0000.JPG is incomplete: 1,024 of 4,096 bytes"});
  }

  void reportThatEndsTheRunIsShownInABox() {
    auto services = MakeServices();
    const CapturedStandardError err;
    {
      const BoxWatch watch(/*answer=*/true);
      services->ShowReport("No CHK files in /lost/FOUND.000/");
      QCOMPARE(watch.texts, QStringList{"No CHK files in /lost/FOUND.000/"});
    }
    QCOMPARE(err.text(), std::string("tumbo: No CHK files in /lost/FOUND.000/\n"));
    // It is the run's report, not a notice: the end of the run shows no second box.
    const BoxWatch watch(/*answer=*/true);
    services->EndRun();
    QCOMPARE(watch.texts, QStringList());
  }

  void statusWindowWatchesTheCloseSignals() {
    auto services = MakeServices();
    // watch_calls counts how often the services asked the fake to watch for close signals.
    // Creating the services asks nothing, and StatusOpen asks once.
    QCOMPARE(process_.watch_calls, 0);
    services->StatusOpen();
    QCOMPARE(process_.watch_calls, 1);
    services->StatusClose(RunSummary{});
  }

  void errorReportAlsoOnStandardError() {
    auto services = MakeServices();
    std::ostringstream captured;
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    QString box_text;
    testing::WhenModalShows([&](QWidget* window) {
      box_text = static_cast<QMessageBox*>(window)->text();
      static_cast<QMessageBox*>(window)->button(QMessageBox::Ok)->click();
    });
    services->ShowErrorReport("Cannot open /x/FILE0000.CHK for reading: Permission denied");
    // std::cerr is restored before the comparisons, so a failing check still reports through the
    // real stream.
    std::cerr.rdbuf(old);
    QCOMPARE(captured.str(),
             std::string("tumbo: Cannot open /x/FILE0000.CHK for reading: Permission "
                         "denied\n"));
    // The box shows the same text as the line on standard error, apart from the inserted break
    // chances.
    QCOMPARE(box_text.remove(QChar(0x200B)),
             QString("Cannot open /x/FILE0000.CHK for reading: Permission denied"));
  }
};

}  // namespace tumbo

// QTEST_MAIN supplies main for this test class, and the moc include compiles the meta-object code
// for the Q_OBJECT class declared in this file.
QTEST_MAIN(tumbo::StatusTest)
#include "status_test.moc"
