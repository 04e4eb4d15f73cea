// The folder dialog: a prompt, a folder tree, a drive list, OK and Cancel, laid out in twips from a
// table. The program shows it twice over, configured by its table: as the source dialog ("CHK
// Files", object name frmSelect) that asks for the folder holding the CHK files, and as the
// destination dialog ("Recover To...", frmSaveAs) that asks for the folder recovered files go to.
// The controls keep the object names of their tables, by which tests and screenshots find them.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <optional>

#include "windows/qt/drive_catalog.h"
#include "windows/qt/drive_list.h"
#include "windows/qt/folder_tree.h"
#include "windows/qt/window_geometry.h"
#include "windows/window_layout.h"

class QLabel;

namespace tumbo {

class FolderDialog : public QDialog {
  Q_OBJECT

 public:
  // Loads the dialog open at load_folder (the drive that holds it chosen in the drive list), then
  // centres it on the screen.
  FolderDialog(const FolderDialogLayout& layout, const ScreenMetrics& screen, DriveCatalog drives,
               const QString& load_folder);

  // Shows the dialog modally and waits until it is hidden or closed: the open folder when OK was
  // pressed (Enter, or a click), nothing for Cancel, Esc or the platform's close command. Only the
  // root "/" ends in '/'.
  std::optional<QString> Choose();

  // Whether the last Choose() ended with the platform's close command.
  bool ClosedByCloseCommand() const { return closed_by_close_command_; }

  // Opens a folder in a loaded dialog: the drive that holds it first (whose change opens that
  // drive's current folder, as any change of drive does), then the folder itself.
  void OpenAt(const QString& folder);

  DriveList* drive_list() const { return drive_list_; }
  FolderTree* folder_tree() const { return folder_tree_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void TakeOpenFolder();   // OK
  void TakeNothing();      // Cancel
  void OpenDriveInTree();  // a change of drive

  // First, as the controls are made from them.
  const ScreenMetrics screen_;
  const DriveCatalog drives_;
  // In the order in which the dialog creates them.
  QPushButton* const cancel_;
  QPushButton* const ok_;
  DriveList* const drive_list_;
  FolderTree* const folder_tree_;
  QLabel* const prompt_;

  std::optional<QString> answer_;
  bool closed_by_close_command_ = false;
};

}  // namespace tumbo
