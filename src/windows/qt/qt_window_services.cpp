#include "windows/qt/qt_window_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <algorithm>
#include <iostream>

#include "platform/run_end.h"
#include "windows/qt/folder_choosers.h"
#include "windows/qt/frm_status.h"
#include "windows/qt/message_box.h"
#include "windows/qt/tumbo_icon.h"

namespace tumbo {

namespace {

// Pulse() between yields pumps events at most this often, so a fast scan is not slowed down.
constexpr qint64 kPulseIntervalMs = 20;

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
  since_pump_.start();
}

QtWindowServices::~QtWindowServices() {
  status_.reset();
  save_as_.reset();
}

void QtWindowServices::ShowMessage(const std::string& text) { ShowMessageBox(text); }

void QtWindowServices::ShowErrorReport(const std::string& report) {
  // The same line as the terminal form writes, for logs and scripts.
  std::cerr << ("tumbo: " + report + "\n") << std::flush;
  ShowMessageBox(report);
}

ChooserContext QtWindowServices::MakeChooserContext() {
  ChooserContext context;
  context.screen = options_.screen();
  context.drives = options_.drives(FromText(process_.HomeFolder()));
  context.files = &files_;
  context.process = &process_;
  return context;
}

std::string QtWindowServices::ChooseSourceFolder() {
  auto chooser = std::make_unique<frmSelect>(MakeChooserContext());
  chooser->exec();
  const std::string chosen = chooser->ClosedByCloseCommand() ? "" : ToPath(chooser->Tag);
  chooser.reset();  // unloaded after use
  return chosen;
}

std::string QtWindowServices::ChooseDestFolder(const std::string& initial_folder) {
  // The first reference loads the window; its load handler runs before the presets.
  if (!save_as_) save_as_ = std::make_unique<frmSaveAs>(MakeChooserContext());
  const QString initial = QFile::decodeName(initial_folder.c_str());
  save_as_->drvSaveAs()->SetDrive(initial);
  save_as_->dirSaveAs()->SetFolder(initial);
  save_as_->exec();
  if (save_as_->ClosedByCloseCommand()) {
    save_as_.reset();  // the close command unloads the window
    return {};
  }
  return ToPath(save_as_->Tag);  // stays loaded and hidden
}

void QtWindowServices::StatusOpen() {
  if (!status_) status_ = std::make_unique<frmStatus>(options_.screen());
  status_->show();
}

void QtWindowServices::StatusSetType(const std::string& text) {
  if (status_) status_->lblFileTypeStatus->SetFullText(FromText(text));
}

void QtWindowServices::StatusSetFile(const std::string& text) {
  if (status_) status_->lblFileNameStatus->SetFullText(QFile::decodeName(text.c_str()));
}

void QtWindowServices::StatusSetState(const std::string& text) {
  if (status_) status_->lblStatus->setText(FromText(text));
}

void QtWindowServices::StatusSetProgress(const RunProgress& progress) {
  pending_progress_ = progress;
}

void QtWindowServices::PumpEvents() {
  if (status_ && pending_progress_) status_->ShowProgress(*pending_progress_);
  pending_progress_.reset();
  QCoreApplication::processEvents();
  since_pump_.restart();
}

void QtWindowServices::Yield() {
  PumpEvents();
  CarryOutCloseRequest();
}

void QtWindowServices::Pulse() {
  if (since_pump_.elapsed() >= kPulseIntervalMs) PumpEvents();
  CarryOutCloseRequest();
}

void QtWindowServices::CarryOutCloseRequest() {
  if (status_ && status_->CloseRequested()) EndWithFilesClosed(kExitInterrupted);
  if (const int status = process_.TakeCloseRequest(); status != 0) EndWithFilesClosed(status);
}

void QtWindowServices::StatusClose(const RunSummary& /*summary*/) {
  // The windows show no closing summary. Closing runs the close handler, as any close does.
  if (status_) status_->close();
  EndWithFilesClosed(kExitDone);
}

void QtWindowServices::EndWithFilesClosed(int status) {
  status_.reset();
  files_.CloseAll();
  EndRun(status);
}

}  // namespace tumbo
