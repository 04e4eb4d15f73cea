#include "windows/qt/qt_window_services.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTimer>
#include <algorithm>
#include <iostream>

#include "platform/exit_status.h"
#include "windows/qt/folder_dialog.h"
#include "windows/qt/message_box.h"
#include "windows/qt/status_window.h"
#include "windows/qt/tumbo_icon.h"

namespace tumbo {

namespace {

// How often the box of the run's end looks for a close signal.
constexpr int kSignalWatchIntervalMs = 100;

QString FromText(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

bool QtPlatformPluginInstalled(const std::string& platform) {
  const QString name = QString::fromStdString(platform.substr(0, platform.find(':')));
  if (name.isEmpty()) return false;
  // Where Qt looks for platform plugins: its own folder and the folders the environment adds.
  QStringList folders = {QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms"};
  for (const QString& folder :
       qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
    folders << folder + "/platforms";
  folders << qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH")
                 .split(QLatin1Char(':'), Qt::SkipEmptyParts);
  const QStringList plugin_files = {"libq" + name + ".so", "lib" + name + ".so"};
  return std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
    return !QDir(folder).entryList(plugin_files, QDir::Files).isEmpty();
  });
}

QtWindowServices::QtWindowServices(int& argc, char** argv, FileServices& files,
                                   ProcessServices& process, const std::string& platform,
                                   QtWindowOptions options)
    : files_(files), process_(process), options_(std::move(options)) {
  if (QApplication::instance() == nullptr) {
    qt_arguments_.push_back(argc > 0 && argv[0] != nullptr ? argv[0] : "tumbo");
    if (!platform.empty()) {
      qt_arguments_.push_back("-platform");
      qt_arguments_.push_back(platform);
    }
    for (std::string& argument : qt_arguments_) qt_argv_.push_back(argument.data());
    qt_argv_.push_back(nullptr);
    qt_argc_ = static_cast<int>(qt_arguments_.size());
    application_ = std::make_unique<QApplication>(qt_argc_, qt_argv_.data());
  }
  QApplication::setApplicationName(QStringLiteral("Tumbo"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tumbo"));
  QApplication::setWindowIcon(TumboIcon());
}

// Members are destroyed in reverse order: the windows before the application they belong to.
QtWindowServices::~QtWindowServices() = default;

void QtWindowServices::ShowMessage(const std::string& text) { ShowMessageBox(text); }

void QtWindowServices::ShowErrorReport(const std::string& report) {
  // The same line as the terminal form writes, for logs and scripts.
  std::cerr << ("tumbo: " + report + "\n") << std::flush;
  ShowMessageBox(report, nullptr, MessageKind::kErrorReport);
}

void QtWindowServices::ShowReport(const std::string& text) {
  std::cerr << ("tumbo: " + text + "\n") << std::flush;
  ShowMessageBox(text);
}

void QtWindowServices::ShowNotice(const std::string& text) {
  std::cerr << ("tumbo: " + text + "\n") << std::flush;
  notices_.Add(text);
}

void QtWindowServices::EndRun() {
  if (notices_.empty() || pump_.CloseStatus() == kExitTerminated) return;
  // The close signals are still only noted here: one that comes while the box waits closes it,
  // so that Ctrl-C or a kill ends the program as the user expects.
  QTimer watch;
  watch.setInterval(kSignalWatchIntervalMs);
  QObject::connect(&watch, &QTimer::timeout, [this] {
    if (process_.TakeCloseRequest() == 0) return;
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
  });
  watch.start();
  ShowMessageBox(notices_.BoxText());
}

std::string QtWindowServices::ChooseSourceFolder() {
  const std::string home = process_.HomeFolder();
  const ScreenMetrics screen = options_.screen();
  DriveCatalog drives = options_.drives(FromText(home));
  // Loaded for this use and unloaded after it; it always opens at home.
  FolderDialog dialog(kSourceFolderDialog, screen, std::move(drives),
                      QFile::decodeName(home.c_str()));
  const std::optional<QString> chosen = dialog.Choose();
  return chosen ? ToPath(*chosen) : std::string();
}

QString QtWindowServices::DestinationLoadFolder() {
  // The documents folder counts only when it holds a normal file; subfolders alone do not, and
  // neither does one that cannot be listed.
  const std::string documents = process_.DocumentsFolder();
  const Result<std::vector<std::string>> listed = files_.ListNormalFiles(documents + "/*.*");
  const bool documents_hold_a_file = listed && !listed->empty();
  return QFile::decodeName((documents_hold_a_file ? documents : process_.HomeFolder()).c_str());
}

std::string QtWindowServices::ChooseDestFolder(const std::string& initial_folder) {
  // Loaded at the first use, open at its own load folder, and then preset to the run's folder.
  if (!destination_dialog_) {
    const ScreenMetrics screen = options_.screen();
    DriveCatalog drives = options_.drives(FromText(process_.HomeFolder()));
    const QString load_folder = DestinationLoadFolder();
    destination_dialog_ = std::make_unique<FolderDialog>(kDestinationFolderDialog, screen,
                                                         std::move(drives), load_folder);
  }
  destination_dialog_->OpenAt(QFile::decodeName(initial_folder.c_str()));
  const std::optional<QString> chosen = destination_dialog_->Choose();
  if (destination_dialog_->ClosedByCloseCommand()) {
    destination_dialog_.reset();  // the close command unloads it
    return {};
  }
  return chosen ? ToPath(*chosen) : std::string();  // stays loaded and hidden
}

void QtWindowServices::StatusOpen() {
  if (!status_) status_ = std::make_unique<StatusWindow>(options_.screen());
  status_->show();
  process_.WatchCloseSignals();
}

void QtWindowServices::StatusSetType(const std::string& text) {
  if (status_) status_->ShowType(FromText(text));
}

void QtWindowServices::StatusSetFile(const std::string& text) {
  if (status_) status_->ShowFile(QFile::decodeName(text.c_str()));
}

void QtWindowServices::StatusSetState(const std::string& text) {
  if (status_) status_->ShowState(FromText(text));
}

void QtWindowServices::DrawProgress(const RunProgress& progress) {
  if (status_) status_->ShowProgress(progress);
}

bool QtWindowServices::PumpOnce() {
  QCoreApplication::processEvents();
  return true;  // a session's end reaches the status window as its close
}

bool QtWindowServices::StatusWindowCloseRequested() { return status_ && status_->CloseRequested(); }

// The run stops here; the window goes at once.
void QtWindowServices::DropStatusWindow() { status_.reset(); }

void QtWindowServices::StatusClose(const RunSummary& /*summary*/) {
  // The windows show no closing summary. The window is unloaded without its close handler, which
  // would only record a close request that nobody asks for any more.
  status_.reset();
}

}  // namespace tumbo
