// A whole recovery run with the Qt windows, on this system's files and process services, stopped
// by a close signal during a copy: the run ends with the signal's status, every file closed, the
// recovered file keeping what was copied and named on standard error as incomplete.
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/exit_status.h"
#include "platform/posix_file_services.h"
#include "platform/posix_process_services.h"
#include "qt_test_support.h"
#include "run/run_program.h"
#include "windows/qt/folder_dialog.h"
#include "windows/qt/qt_window_services.h"
#include "windows/qt/status_window.h"

namespace tumbo {

namespace fs = std::filesystem;

namespace {

// The process services of this system, with the program in a folder of the test's own, so that
// the settings file is written there.
class ProgramInFolder : public PosixProcessServices {
 public:
  ProgramInFolder(int argc, char** argv, std::string executable)
      : PosixProcessServices(argc, argv), executable_(std::move(executable)) {}
  std::string ExecutablePath() override { return executable_; }

 private:
  std::string executable_;
};

// The files open in this process, as /proc/self/fd shows them.
std::vector<fs::path> OpenFiles() {
  std::vector<fs::path> open;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error) open.push_back(target);
  }
  return open;
}

}  // namespace

class CloseSignalTest : public QObject {
  Q_OBJECT

 private slots:
  void signalDuringACopyEndsTheRunWithItsStatus_data() {
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGTERM") << SIGTERM << kExitTerminated;
    QTest::newRow("SIGHUP") << SIGHUP << kExitTerminated;
  }
  void signalDuringACopyEndsTheRunWithItsStatus() {
    QFETCH(int, signal_number);
    QFETCH(int, status);
    const fs::path work =
        fs::temp_directory_path() /
        ("tumbo-close-signal-" + std::to_string(::getpid()) + "-" + std::to_string(signal_number));
    fs::remove_all(work);
    fs::create_directories(work / "prog");
    fs::create_directories(work / "lost");
    // A long copy: the JPG signature at the start of a large sparse CHK file.
    const fs::path chk = work / "lost" / "FILE0000.CHK";
    constexpr std::uint64_t kChkSize = std::uint64_t{8} << 30;
    std::ofstream(chk, std::ios::binary) << "\xFF\xD8\xFF\xE0";
    fs::resize_file(chk, kChkSize);
    const fs::path recovered = work / "lost" / "FILE0000.JPG";

    std::string program_name = "tumbo", argument = chk.string();
    char* argv[] = {program_name.data(), argument.data(), nullptr};
    ProgramInFolder process(2, argv, (work / "prog" / "tumbo").string());
    PosixFileServices files;
    QtWindowOptions options;
    options.screen = [] { return ScreenMetrics{}; };
    options.drives = [](const QString&) { return DriveCatalog(); };
    int argc = 0;
    QtWindowServices windows(argc, nullptr, files, process, "", options);

    // "Recover To..." opens at the CHK file's folder: OK takes it. Once the copy has gone on for a
    // while (the third pump of the event loop during it), the signal comes.
    testing::WhenModalShows(
        [](QWidget* dialog) { qobject_cast<FolderDialog*>(dialog)->ok_button()->click(); });
    int pumps_during_the_copy = 0;
    QTimer sender;
    sender.setInterval(0);
    QObject::connect(&sender, &QTimer::timeout, [&] {
      const StatusWindow* status = windows.status_window();
      if (status == nullptr || status->state_label->text() != "***** Recovering *****") return;
      if (++pumps_during_the_copy == 3) ::kill(::getpid(), signal_number);
    });
    sender.start();

    std::ostringstream err;
    std::streambuf* const old = std::cerr.rdbuf(err.rdbuf());
    const int ended = RunProgram(files, process, windows);
    std::cerr.rdbuf(old);
    sender.stop();

    QCOMPARE(ended, status);
    QVERIFY2(pumps_during_the_copy >= 3, "the copy ended before the signal came");
    for (const fs::path& open : OpenFiles()) {
      QVERIFY2(open != chk && open != recovered, open.c_str());
    }
    // What was copied stays: a beginning of the CHK file.
    const std::uint64_t size = fs::file_size(recovered);
    QVERIFY(size >= 4 && size < kChkSize);
    std::ifstream in(recovered, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    QCOMPARE(std::string(head, 4), std::string("\xFF\xD8\xFF\xE0"));
    std::string grouped = std::to_string(size);
    for (int at = static_cast<int>(grouped.size()) - 3; at > 0; at -= 3) grouped.insert(at, ",");
    const std::string line =
        "tumbo: " + recovered.string() + " is incomplete: " + grouped + " of 8,589,934,592 bytes\n";
    QVERIFY2(err.str().ends_with(line), err.str().c_str());
    QCOMPARE(testing::VisibleTopLevelWindows(), QStringList());
    fs::remove_all(work);
  }
};

}  // namespace tumbo

QTEST_MAIN(tumbo::CloseSignalTest)
#include "close_signal_test.moc"
