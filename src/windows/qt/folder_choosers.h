// The two folder chooser windows: frmSelect asks for the folder that holds the CHK files, frmSaveAs
// for the folder that recovered files go to. They are twins: a prompt, a folder tree, a drive list,
// OK and Cancel, laid out in twips from their tables, with the same handlers. Each hands its result
// back in Tag: the open folder when OK is pressed, empty text on Cancel. Tag is written only by
// those two handlers; the close command hides the window with Tag as it was (empty since load).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "windows/qt/drive_catalog.h"
#include "windows/qt/drive_list.h"
#include "windows/qt/folder_tree.h"
#include "windows/qt/window_geometry.h"

namespace tumbo {

// A place in twips: left, top, width, height.
struct TwipsRect {
  int left, top, width, height;
};

// What tells the two choosers apart on the screen.
struct ChooserLayout {
  const char* form_name;
  const char* caption;
  const char* prompt;
  int client_width, client_height;  // twips
  const char* ok_name;
  const char* drive_list_name;
  const char* folder_tree_name;
  TwipsRect cancel, ok, drive_list, folder_tree, label;
};

extern const ChooserLayout kSelectLayout;
extern const ChooserLayout kSaveAsLayout;

// What a chooser needs from around it when it loads.
struct ChooserContext {
  ScreenMetrics screen;
  DriveCatalog drives;
  FileServices* files = nullptr;
  ProcessServices* process = nullptr;
};

class FolderChooser : public QDialog {
  Q_OBJECT

 protected:
  // First, as the controls are made from it.
  const ChooserContext context_;

 public:
  // The window's result: the confirmed folder or empty text.
  QString Tag;

  // Whether the window was closed with the platform's close command since it was last shown.
  bool ClosedByCloseCommand() const { return closed_by_close_command_; }

  // Shows the window modally and waits until it is hidden or closed.
  int exec() override;

  // The controls, in the order in which the window creates them.
  QPushButton* const cmdCancel;
  QPushButton* const cmdOK;
  DriveList* const drive_list;
  FolderTree* const folder_tree;
  QLabel* const Label1;

 protected:
  FolderChooser(const ChooserLayout& layout, ChooserContext context);

  // What the handlers share.
  void TakeOpenFolder();   // Tag := the tree's folder; hide
  void TakeNothing();      // Tag := empty text; hide
  void OpenDriveInTree();  // the tree's folder := the drive list's drive
  void Centre();

  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool closed_by_close_command_ = false;
};

// The source chooser, "CHK Files". Opens at the user's home folder.
class frmSelect : public FolderChooser {
  Q_OBJECT

 public:
  explicit frmSelect(ChooserContext context);

  DriveList* drvSelect() const { return drive_list; }
  FolderTree* dirSelect() const { return folder_tree; }

 public slots:
  void Form_Load();
  void cmdOK_Click();
  void cmdCancel_Click();
  void drvSelect_Change();
};

// The destination chooser, "Recover To...". Opens at the documents folder when that holds a normal
// file, else at home; ChooseDestFolder then presets it to the run's folder.
class frmSaveAs : public FolderChooser {
  Q_OBJECT

 public:
  explicit frmSaveAs(ChooserContext context);

  DriveList* drvSaveAs() const { return drive_list; }
  FolderTree* dirSaveAs() const { return folder_tree; }

 public slots:
  void Form_Load();
  void cmdOK_Click();
  void cmdCancel_Click();
  void drvSaveAs_Change();
};

}  // namespace tumbo
