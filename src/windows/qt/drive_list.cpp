/*
 * Drop-down of drive roots whose choice follows a folder through ExistingFolderFor and the
 * catalog's RootOf.
 */
#include "windows/qt/drive_list.h"

#include <QDir>

#include "windows/qt/folder_tree.h"

namespace tumbo {

DriveList::DriveList(const DriveCatalog& drives, QWidget* parent)
    : QComboBox(parent), drives_(drives) {
  for (const tumbo::Drive& drive : drives_.drives()) addItem(drive.label, drive.root);
  // This runs before the connect, so neither the first addItem nor this choice raises
  // DriveChanged.
  SetDrive(QDir::currentPath());
  connect(this, &QComboBox::currentIndexChanged, this, &DriveList::DriveChanged);
}

QString DriveList::Drive() const { return currentData().toString(); }

void DriveList::SetDrive(const QString& folder) {
  const QString root = drives_.RootOf(ExistingFolderFor(folder));
  int index = findData(root);
  if (index < 0) {
    addItem(drives_.DriveWithRoot(root).label, root);
    index = count() - 1;
  }
  // QComboBox signals only on a real change of index, so choosing the same drive raises nothing.
  setCurrentIndex(index);
}

}  // namespace tumbo
