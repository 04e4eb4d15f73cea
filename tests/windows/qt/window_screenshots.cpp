// Takes the pictures of the windows for the documentation: run under an X server (with a window
// manager, so the frames show), e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" sh -c 'openbox & sleep 1; qt_window_screenshots docs'
// It writes frmSelect.png, frmSaveAs.png, frmStatus.png, message.png and screen.png (the whole
// screen with the status window and a message box) into the folder given, and prints where each
// window was placed against the centring formula.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <iostream>

#include "fake_process_services.h"
#include "fakes/memory_file_services.h"
#include "qt_test_support.h"
#include "windows/qt/folder_dialog.h"
#include "windows/qt/qt_window_services.h"
#include "windows/qt/status_window.h"

namespace {

using tumbo::testing::WhenModalShows;

void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The window with its frame, as the screen shows it.
QImage GrabFramed(QWidget& window) {
  const QRect frame = window.frameGeometry();
  return window.screen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .toImage();
}

void Report(const char* name, QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect screen = window.screen()->geometry();
  const QPoint expected = tumbo::CentredTopLeft(frame.size(), tumbo::PrimaryScreenMetrics());
  std::cout << name << ": client " << window.width() << "x" << window.height() << ", outer "
            << frame.width() << "x" << frame.height() << " at " << frame.x() << "," << frame.y()
            << " (centred: " << expected.x() << "," << expected.y() << "; screen " << screen.width()
            << "x" << screen.height() << ")\n";
}

void Save(const QImage& image, const QString& path) {
  if (!image.save(path)) std::cerr << "cannot write " << path.toStdString() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const QString out = argc > 1 ? argv[1] : ".";
  QDir().mkpath(out);

  // A home folder like a user's, with a lost-cluster folder in it.
  const QString home = "/tmp/tumbo-demo/ann";
  for (const char* folder : {"Documents", "Music", "Pictures", "Projects", "FOUND.000"})
    QDir().mkpath(home + "/" + folder);

  tumbo::testing::MemoryFileServices files;
  tumbo::testing::FakeProcessServices process;
  process.home = home.toStdString();
  process.documents = (home + "/Documents").toStdString();
  tumbo::QtWindowServices services(argc, argv, files, process);

  WhenModalShows([&](QWidget* window) {
    Wait(500);
    Report("frmSelect", *window);
    Save(GrabFramed(*window), out + "/frmSelect.png");
    static_cast<tumbo::FolderDialog*>(window)->cancel_button()->click();
  });
  services.ChooseSourceFolder();

  WhenModalShows([&](QWidget* window) {
    auto* dialog = static_cast<tumbo::FolderDialog*>(window);
    // The user has highlighted a folder with the arrow keys but not opened it.
    tumbo::FolderTree* tree = dialog->folder_tree();
    tree->setCurrentItem(tree->ItemFor(home + "/Music"));
    Wait(500);
    Report("frmSaveAs", *window);
    Save(GrabFramed(*window), out + "/frmSaveAs.png");
    dialog->cancel_button()->click();
  });
  services.ChooseDestFolder(home.toStdString());

  services.StatusOpen();
  services.StatusSetType("JPG");
  services.StatusSetFile((home + "/FOUND.000/FILE0003.CHK").toStdString());
  services.StatusSetState("***** Recovering *****");
  tumbo::RunProgress progress;
  progress.run_bytes_done = 42;
  progress.run_bytes_total = 100;
  services.StatusSetProgress(progress);
  for (int i = 0; i < 25 && services.Yield(); ++i) Wait(20);
  tumbo::StatusWindow* status = services.status_window();
  if (status == nullptr) return 1;  // closed meanwhile
  Report("frmStatus", *status);
  Save(GrabFramed(*status), out + "/frmStatus.png");

  WhenModalShows([&](QWidget* window) {
    Wait(500);
    Report("message", *window);
    Save(GrabFramed(*window), out + "/message.png");
    Save(window->screen()->grabWindow(0).toImage(), out + "/screen.png");
    static_cast<QMessageBox*>(window)->button(QMessageBox::Ok)->click();
  });
  services.ShowMessage(
      "Unable to find CHK files in that directory. Program will now terminate so you can locate "
      "your CHK files.");

  services.StatusClose(tumbo::RunSummary{});
  return 0;
}
