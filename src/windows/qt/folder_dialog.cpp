#include "windows/qt/folder_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace tumbo {

namespace {

template <typename Control>
Control* Make(Control* control, const char* name, const TwipsRect& place,
              const ScreenMetrics& screen) {
  control->setObjectName(QLatin1String(name));
  control->setGeometry(TwipsToPixels(place, screen));
  return control;
}

QPushButton* MakeButton(QWidget* window, const char* name, const char* caption,
                        const TwipsRect& place, const ScreenMetrics& screen) {
  auto* button = Make(new QPushButton(window), name, place, screen);
  button->setText(QLatin1String(caption));
  return button;
}

// The prompt keeps its place from the table; where the platform's dialog font is larger than the
// one the table was made for, the prompt's font is made just small enough for it to fit.
void FitPrompt(QLabel& label) {
  QFont font = label.font();
  const auto height_needed = [&](const QFont& candidate) {
    return QFontMetrics(candidate)
        .boundingRect(QRect(0, 0, label.width(), 10000), Qt::TextWordWrap, label.text())
        .height();
  };
  bool changed = false;
  while (font.pointSizeF() > 6.0 && height_needed(font) > label.height()) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    changed = true;
  }
  if (changed) label.setFont(font);
}

}  // namespace

FolderDialog::FolderDialog(const FolderDialogLayout& layout, const ScreenMetrics& screen,
                           DriveCatalog drives, const QString& load_folder)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      screen_(screen),
      drives_(std::move(drives)),
      cancel_(MakeButton(this, "cmdCancel", "Cancel", layout.cancel, screen_)),
      ok_(MakeButton(this, layout.ok_name, "OK", layout.ok, screen_)),
      drive_list_(
          Make(new DriveList(drives_, this), layout.drive_list_name, layout.drive_list, screen_)),
      folder_tree_(Make(new FolderTree(drives_, this), layout.folder_tree_name, layout.folder_tree,
                        screen_)),
      prompt_(Make(new QLabel(this), "Label1", layout.prompt_place, screen_)) {
  setObjectName(QLatin1String(layout.window_name));
  setWindowTitle(QLatin1String(layout.caption));
  setFixedSize(TwipsToPixels(layout.client_width, layout.client_height, screen_));
  setModal(true);

  prompt_->setText(QLatin1String(layout.prompt));
  prompt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  prompt_->setWordWrap(true);
  FitPrompt(*prompt_);

  // Enter presses OK wherever the focus is, except on Cancel itself.
  ok_->setDefault(true);
  // Tab order: tree, drive list, OK, Cancel; the tree has the focus when the dialog shows.
  setTabOrder(folder_tree_, drive_list_);
  setTabOrder(drive_list_, ok_);
  setTabOrder(ok_, cancel_);
  folder_tree_->setFocus();

  connect(ok_, &QPushButton::clicked, this, &FolderDialog::TakeOpenFolder);
  connect(cancel_, &QPushButton::clicked, this, &FolderDialog::TakeNothing);
  connect(drive_list_, &DriveList::DriveChanged, this, &FolderDialog::OpenDriveInTree);

  // Loading: the folder, then its drive (whose change opens that same folder again), then the
  // place on the screen.
  folder_tree_->SetFolder(load_folder);
  drive_list_->SetDrive(folder_tree_->Folder());
  CentreWindow(*this, screen_);
}

std::optional<QString> FolderDialog::Choose() {
  answer_.reset();
  closed_by_close_command_ = false;
  folder_tree_->setFocus();
  exec();
  return answer_;
}

void FolderDialog::OpenAt(const QString& folder) {
  drive_list_->SetDrive(folder);
  folder_tree_->SetFolder(folder);
}

void FolderDialog::TakeOpenFolder() {
  answer_ = folder_tree_->Folder();
  hide();
}

void FolderDialog::TakeNothing() {
  answer_.reset();
  hide();
}

void FolderDialog::OpenDriveInTree() { folder_tree_->OpenDrive(drive_list_->Drive()); }

void FolderDialog::keyPressEvent(QKeyEvent* event) {
  // Esc presses Cancel, as a click on it would.
  if (event->matches(QKeySequence::Cancel)) {
    cancel_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void FolderDialog::closeEvent(QCloseEvent* event) {
  closed_by_close_command_ = true;
  answer_.reset();
  QDialog::closeEvent(event);
}

}  // namespace tumbo
