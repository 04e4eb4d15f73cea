// The drive list of the choosers: a drop-down list of the catalog's drives. Its drive is set from
// a folder (the drive holding it) and read back as the drive's root, which the folder tree
// accepts. Every change of the drive, by the user or by the program, raises DriveChanged.
#pragma once

#include <QComboBox>
#include <QString>

#include "windows/qt/drive_catalog.h"

namespace tumbo {

class DriveList : public QComboBox {
  Q_OBJECT

 public:
  // A new list shows the drive of the process's current folder.
  DriveList(const DriveCatalog& drives, QWidget* parent = nullptr);

  // The root of the chosen drive.
  QString Drive() const;

  // Chooses the drive that holds a folder (relative paths count from the current folder); a drive
  // the catalog does not list is added. Raises DriveChanged when the drive changes.
  void SetDrive(const QString& folder);

 signals:
  void DriveChanged();

 private:
  const DriveCatalog& drives_;
};

}  // namespace tumbo
