#include "windows/qt/folder_tree.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStyle>

namespace tumbo {

namespace {

constexpr int kPathRole = Qt::UserRole;

QString ParentFolder(const QString& folder) {
  const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

}  // namespace

QString ExistingFolderFor(const QString& path) {
  QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  while (folder != QLatin1String("/") && !QFileInfo(folder).isDir()) folder = ParentFolder(folder);
  return folder;
}

FolderTree::FolderTree(const DriveCatalog& drives, QWidget* parent)
    : QTreeWidget(parent), drives_(drives) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIndentation(12);
  connect(this, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { SetFolder(item->data(0, kPathRole).toString()); });
}

void FolderTree::SetFolder(const QString& path) {
  folder_ = ExistingFolderFor(path);
  last_folder_on_drive_.insert(drives_.RootOf(folder_), folder_);
  Rebuild();
  emit FolderOpened(folder_);
}

void FolderTree::OpenDrive(const QString& root) {
  SetFolder(last_folder_on_drive_.value(root, root));
}

QString FolderTree::HighlightedFolder() const {
  const QTreeWidgetItem* item = currentItem();
  return item == nullptr ? QString() : item->data(0, kPathRole).toString();
}

QTreeWidgetItem* FolderTree::ItemFor(const QString& folder) const {
  for (QTreeWidgetItemIterator it(const_cast<FolderTree*>(this)); *it != nullptr; ++it) {
    if ((*it)->data(0, kPathRole).toString() == folder) return *it;
  }
  return nullptr;
}

void FolderTree::Rebuild() {
  clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);

  // The chain from the drive's root down to the open folder.
  const QString root = drives_.RootOf(folder_);
  auto* item = new QTreeWidgetItem(this, QStringList(root));
  item->setData(0, kPathRole, root);
  item->setIcon(0, open_icon);
  QString path = root;
  const QString below_root = folder_.mid(root.size());
  for (const QString& name : below_root.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path = path == QLatin1String("/") ? path + name : path + QLatin1Char('/') + name;
    item = new QTreeWidgetItem(item, QStringList(name));
    item->setData(0, kPathRole, path);
    item->setIcon(0, open_icon);
  }
  QTreeWidgetItem* open_item = item;

  // The open folder's own subfolders; hidden ones are not shown.
  const QDir open_dir(folder_);
  const QStringList names =
      open_dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) {
    auto* child = new QTreeWidgetItem(open_item, QStringList(name));
    child->setData(0, kPathRole, open_dir.filePath(name));
    child->setIcon(0, closed_icon);
  }
  expandAll();
  // The one column fills the tree, and is wider where a line needs more room (a long name, a deep
  // folder): the tree then scrolls sideways instead of cutting the name short.
  header()->setMinimumSectionSize(sizeHintForColumn(0));
  setCurrentItem(open_item);
  // From the top where the open folder still shows, so the drive's root stays in view.
  scrollToTop();
  scrollToItem(open_item);
}

}  // namespace tumbo
