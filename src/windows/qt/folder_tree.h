// The folder tree of the choosers: the folders of one drive from its root down to the open folder,
// then the open folder's subfolders. Hidden ones, whose names begin with a dot, are left out: a
// disk check's folder (lost+found, or FOUND.000 on a Windows drive, whose hidden mark Linux does
// not show as one) is always listed. A line wider than the tree scrolls sideways. A double-click
// opens a folder; a single click or the arrow keys only highlight an entry, and the open folder
// stays what it was. Enter is left to the window, whose default button then takes the open folder.
#pragma once

#include <QHash>
#include <QString>
#include <QTreeWidget>

#include "windows/qt/drive_catalog.h"

namespace tumbo {

class FolderTree : public QTreeWidget {
  Q_OBJECT

 public:
  FolderTree(const DriveCatalog& drives, QWidget* parent = nullptr);

  // The full path of the open folder; only the root "/" ends in '/'.
  QString Folder() const { return folder_; }

  // Opens a folder: a relative path counts from the process's current folder, empty text is the
  // current folder itself, and a path that names no folder opens its nearest existing ancestor.
  void SetFolder(const QString& path);

  // Opens a drive's current folder: the folder last opened on that drive in this tree, or the
  // drive's root when none was.
  void OpenDrive(const QString& root);

  // The folder of the highlighted entry, which is not the open folder unless it was opened.
  QString HighlightedFolder() const;

  // The entry showing a folder, or null.
  QTreeWidgetItem* ItemFor(const QString& folder) const;

 signals:
  void FolderOpened(const QString& folder);

 private:
  void Rebuild();

  const DriveCatalog& drives_;
  QString folder_;
  QHash<QString, QString> last_folder_on_drive_;
};

// The absolute, clean form of a folder path as FolderTree::SetFolder opens it.
QString ExistingFolderFor(const QString& path);

}  // namespace tumbo
