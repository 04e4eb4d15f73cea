/*
 * Builds the two folder chooser windows from their twips tables and wires their buttons and drive
 * list. A subclass constructor connects its handlers and only then calls Form_Load. Form_Load
 * therefore runs with the connections live: it sets the tree's folder first and then the drive.
 * TakeOpenFolder and TakeNothing write Tag and hide, which ends exec; the close command leaves Tag
 * alone and only sets the flag that exec clears.
 */
#include "windows/qt/folder_choosers.h"

#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>

namespace tumbo {

// The numbers are twips, in the field order of ChooserLayout. The tree at top 720 with height 1890
// ends at 2610, above the drive list at 2760.
const ChooserLayout kSelectLayout = {"frmSelect",
                                     "CHK Files",
                                     "Select the directory where your CHK files are located",
                                     2775,
                                     3705,
                                     "cmdOk",
                                     "drvSelect",
                                     "dirSelect",
                                     // cmdCancel, cmdOk, drvSelect, dirSelect, Label1
                                     {1560, 3240, 975, 375},
                                     {240, 3240, 975, 375},
                                     {120, 2760, 2535, 315},
                                     {120, 720, 2535, 1890},
                                     {120, 120, 2535, 495}};

// The prompt box here is 375 high, so the tree starts at 600 and ends at 2490, above the drive
// list at 2640. OK is named "cmdOK" here.
const ChooserLayout kSaveAsLayout = {"frmSaveAs",
                                     "Recover To...",
                                     "Select a directory where recovered files will be saved",
                                     2790,
                                     3630,
                                     "cmdOK",
                                     "drvSaveAs",
                                     "dirSaveAs",
                                     // cmdCancel, cmdOK, drvSaveAs, dirSaveAs, Label1
                                     {1560, 3120, 975, 375},
                                     {240, 3120, 975, 375},
                                     {120, 2640, 2535, 315},
                                     {120, 600, 2535, 1890},
                                     {120, 120, 2535, 375}};

namespace {

QRect Place(const TwipsRect& rect, const ScreenMetrics& screen) {
  return TwipsToPixels(rect.left, rect.top, rect.width, rect.height, screen);
}

template <typename Control>
Control* Make(QWidget* window, const char* name, const TwipsRect& place,
              const ScreenMetrics& screen) {
  // Parented to the window, which deletes it with itself.
  auto* control = new Control(window);
  control->setObjectName(QLatin1String(name));
  control->setGeometry(Place(place, screen));
  return control;
}

QPushButton* MakeButton(QWidget* window, const char* name, const char* caption,
                        const TwipsRect& place, const ScreenMetrics& screen) {
  auto* button = Make<QPushButton>(window, name, place, screen);
  button->setText(QLatin1String(caption));
  return button;
}

// The prompt keeps its place from the table; where the platform's dialog font is larger than the
// one the table was made for, the prompt's font is made just small enough for it to fit.
void FitPrompt(QLabel& label) {
  QFont font = label.font();
  // The box is 10000 pixels high, so the full height of the wrapped text is measured.
  const auto height_needed = [&](const QFont& candidate) {
    return QFontMetrics(candidate)
        .boundingRect(QRect(0, 0, label.width(), 10000), Qt::TextWordWrap, label.text())
        .height();
  };
  bool changed = false;
  // Shrinks in half points until the text fits or the size is no longer above 6 points. A font is
  // set only if it was shrunk, so an unchanged label keeps the font it inherits.
  while (font.pointSizeF() > 6.0 && height_needed(font) > label.height()) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    changed = true;
  }
  if (changed) label.setFont(font);
}

}  // namespace

// The drive list and the tree are given context_.drives, which lives in this window.
FolderChooser::FolderChooser(const ChooserLayout& layout, ChooserContext context)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      context_(std::move(context)),
      cmdCancel(MakeButton(this, "cmdCancel", "Cancel", layout.cancel, context_.screen)),
      cmdOK(MakeButton(this, layout.ok_name, "OK", layout.ok, context_.screen)),
      drive_list(new DriveList(context_.drives, this)),
      folder_tree(new FolderTree(context_.drives, this)),
      Label1(Make<QLabel>(this, "Label1", layout.label, context_.screen)) {
  setObjectName(QLatin1String(layout.form_name));
  setWindowTitle(QLatin1String(layout.caption));
  setFixedSize(TwipsToPixels(layout.client_width, layout.client_height, context_.screen));
  setModal(true);

  drive_list->setObjectName(QLatin1String(layout.drive_list_name));
  drive_list->setGeometry(Place(layout.drive_list, context_.screen));
  folder_tree->setObjectName(QLatin1String(layout.folder_tree_name));
  folder_tree->setGeometry(Place(layout.folder_tree, context_.screen));

  Label1->setText(QLatin1String(layout.prompt));
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setWordWrap(true);
  // Called after the label's geometry and text are set, since it measures against them.
  FitPrompt(*Label1);

  // Enter presses OK wherever the focus is, except on Cancel itself.
  cmdOK->setDefault(true);
  // Tab order: tree, drive list, OK, Cancel; the tree has the focus when the window shows.
  setTabOrder(folder_tree, drive_list);
  setTabOrder(drive_list, cmdOK);
  setTabOrder(cmdOK, cmdCancel);
  folder_tree->setFocus();
}

int FolderChooser::exec() {
  // The flag is cleared on each showing, so it reports only the close command of this showing.
  closed_by_close_command_ = false;
  folder_tree->setFocus();
  return QDialog::exec();
}

void FolderChooser::TakeOpenFolder() {
  // The caller tells OK from Cancel by Tag, not by exec's return value.
  Tag = folder_tree->Folder();
  hide();
}

void FolderChooser::TakeNothing() {
  Tag.clear();
  hide();
}

// OpenDrive reopens the folder last visited on that drive, or the drive's root.
void FolderChooser::OpenDriveInTree() { folder_tree->OpenDrive(drive_list->Drive()); }

void FolderChooser::Centre() { CentreWindow(*this, context_.screen); }

void FolderChooser::keyPressEvent(QKeyEvent* event) {
  // Esc presses Cancel, so that its handler writes Tag.
  if (event->matches(QKeySequence::Cancel)) {
    // The click emits clicked, so the connected cancel handler runs as for a mouse click.
    cmdCancel->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void FolderChooser::closeEvent(QCloseEvent* event) {
  // Tag is left unchanged here.
  closed_by_close_command_ = true;
  QDialog::closeEvent(event);
}

frmSelect::frmSelect(ChooserContext context) : FolderChooser(kSelectLayout, std::move(context)) {
  connect(cmdOK, &QPushButton::clicked, this, &frmSelect::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmSelect::cmdCancel_Click);
  connect(drive_list, &DriveList::DriveChanged, this, &frmSelect::drvSelect_Change);
  // Called after the connects, so a change of drive during loading reaches drvSelect_Change.
  Form_Load();
}

void frmSelect::Form_Load() {
  const QString home = QFile::decodeName(context_.process->HomeFolder().c_str());
  // The tree goes first: SetFolder records home as the last folder on its drive. If the drive then
  // changes, OpenDriveInTree reopens home rather than the drive's root.
  dirSelect()->SetFolder(home);
  drvSelect()->SetDrive(home);
  Centre();
}

void frmSelect::cmdOK_Click() { TakeOpenFolder(); }
void frmSelect::cmdCancel_Click() { TakeNothing(); }
void frmSelect::drvSelect_Change() { OpenDriveInTree(); }

frmSaveAs::frmSaveAs(ChooserContext context) : FolderChooser(kSaveAsLayout, std::move(context)) {
  connect(cmdOK, &QPushButton::clicked, this, &frmSaveAs::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmSaveAs::cmdCancel_Click);
  connect(drive_list, &DriveList::DriveChanged, this, &frmSaveAs::drvSaveAs_Change);
  Form_Load();
}

void frmSaveAs::Form_Load() {
  // The documents folder counts only when it holds a normal file; subfolders alone do not.
  const std::string documents = context_.process->DocumentsFolder();
  // An empty listing sends the chooser to the home folder.
  const bool documents_hold_a_file = !context_.files->ListNormalFiles(documents + "/*.*").empty();
  const std::string folder = documents_hold_a_file ? documents : context_.process->HomeFolder();
  dirSaveAs()->SetFolder(QFile::decodeName(folder.c_str()));
  // The drive comes from the tree's folder, which SetFolder has already walked up to one that
  // exists.
  drvSaveAs()->SetDrive(dirSaveAs()->Folder());
  Centre();
}

void frmSaveAs::cmdOK_Click() { TakeOpenFolder(); }
void frmSaveAs::cmdCancel_Click() { TakeNothing(); }
void frmSaveAs::drvSaveAs_Change() { OpenDriveInTree(); }

}  // namespace tumbo
