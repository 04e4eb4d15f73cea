/*
 * Builds the drive list of the folder choosers from the volumes Qt reports as mounted. Mounted
 * gathers the root, the volume of the home folder and every mount that passes IsUserVolume and is
 * a folder; FromDrives then drops repeated roots, makes sure "/" is present and sorts. RootOf and
 * DriveWithRoot answer lookups against that fixed list. FolderIsOnRoot is the prefix test that all
 * of them share.
 */
#include "windows/qt/drive_catalog.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

namespace tumbo {

namespace {

// The type is compared whole and case-sensitively, as Qt reports it. So "fuse.lxcfs" is rejected
// while another fuse type such as "fuse.sshfs" passes.
bool IsPseudoFileSystem(const QByteArray& type) {
  static const QList<QByteArray> kPseudo = {"proc",          "sysfs",
                                            "devtmpfs",      "devpts",
                                            "tmpfs",         "ramfs",
                                            "cgroup",        "cgroup2",
                                            "securityfs",    "pstore",
                                            "debugfs",       "tracefs",
                                            "configfs",      "fusectl",
                                            "mqueue",        "hugetlbfs",
                                            "bpf",           "autofs",
                                            "binfmt_misc",   "efivarfs",
                                            "nsfs",          "rpc_pipefs",
                                            "nfsd",          "selinuxfs",
                                            "squashfs",      "overlay",
                                            "aufs",          "rootfs",
                                            "none",          "fuse.gvfsd-fuse",
                                            "fuse.portal",   "fuse.lxcfs",
                                            "fuse.snapfuse", "fuse.xdg-document-portal"};
  return kPseudo.contains(type);
}

}  // namespace

bool FolderIsOnRoot(const QString& folder, const QString& root) {
  // "/" is handled apart because root + '/' would give "//", which no clean path starts with. Any
  // absolute folder lies on "/".
  if (root == QLatin1String("/")) return folder.startsWith(QLatin1Char('/'));
  // The added slash keeps a sibling with a longer name from matching: "/media/usb2" is not on root
  // "/media/usb".
  return folder == root || folder.startsWith(root + QLatin1Char('/'));
}

bool IsUserVolume(const QString& root, const QByteArray& file_system_type) {
  // The root passes before its type is checked, so "/" is kept even when it is an overlay or
  // rootfs mount, as inside a container.
  if (root == QLatin1String("/")) return true;
  if (IsPseudoFileSystem(file_system_type)) return false;
  // A mount below /run/media passes but /run/media itself does not. This test comes before the
  // system list, which would otherwise reject it through "/run".
  if (FolderIsOnRoot(root, QStringLiteral("/run/media"))) return root != "/run/media";
  static const QStringList kSystemFolders = {"/proc", "/sys", "/dev", "/run",    "/boot",
                                             "/snap", "/etc", "/usr", "/var/lib"};
  // For example "/var/lib/docker" is rejected, while "/var/log" and "/var" pass.
  return std::none_of(kSystemFolders.begin(), kSystemFolders.end(),
                      [&](const QString& system) { return FolderIsOnRoot(root, system); });
}

QString DriveLabel(const QString& root, const QString& volume_name) {
  // For example, root "/media/USB" with name "USB" gives "USB (/media/USB)", and an empty name
  // gives "/media/USB".
  if (volume_name.isEmpty() || volume_name == root) return root;
  return volume_name + QStringLiteral(" (") + root + QLatin1Char(')');
}

DriveCatalog::DriveCatalog(QList<Drive> drives) : drives_(std::move(drives)) {}

DriveCatalog DriveCatalog::Mounted(const QString& home_folder) {
  QList<Drive> drives;
  const auto add = [&](const QStorageInfo& volume) {
    const QString root = volume.rootPath();
    // A volume whose root path is empty is skipped.
    if (!root.isEmpty()) drives.append(Drive{DriveLabel(root, volume.name()), root});
  };
  // The root and the home volume go in first and unfiltered. The first-entry rule of FromDrives
  // then keeps these entries when mountedVolumes lists the same root again.
  add(QStorageInfo::root());
  if (!home_folder.isEmpty()) add(QStorageInfo(home_folder));
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Bind mounts of single files (as containers have) are no folders to browse.
    if (volume.isValid() && IsUserVolume(volume.rootPath(), volume.fileSystemType()) &&
        QFileInfo(volume.rootPath()).isDir()) {
      add(volume);
    }
  }
  return FromDrives(drives);
}

DriveCatalog DriveCatalog::FromDrives(const QList<Drive>& drives) {
  QList<Drive> unique;
  for (const Drive& drive : drives) {
    const bool known = std::any_of(unique.begin(), unique.end(),
                                   [&](const Drive& seen) { return seen.root == drive.root; });
    // Only the first entry for a root counts; a later entry with a different label is dropped.
    if (!known) unique.append(drive);
  }
  const QString root = QStringLiteral("/");
  if (std::none_of(unique.begin(), unique.end(), [&](const Drive& d) { return d.root == root; })) {
    // Labelled with itself, as no volume name is known for it.
    unique.append(Drive{root, root});
  }
  std::sort(unique.begin(), unique.end(), [](const Drive& a, const Drive& b) {
    // "/" sorts before everything. The rest follow QString's operator<, which compares code units
    // and so is case-sensitive: "/media/Z" comes before "/media/a".
    if ((a.root == "/") != (b.root == "/")) return a.root == "/";
    return a.root < b.root;
  });
  return DriveCatalog(std::move(unique));
}

QString DriveCatalog::RootOf(const QString& folder) const {
  QString best;
  for (const Drive& drive : drives_) {
    // Longest match wins. With "/" and "/media/usb" listed, "/media/usb/photos" gets "/media/usb",
    // since 10 characters beats 1.
    if (FolderIsOnRoot(folder, drive.root) && drive.root.size() > best.size()) best = drive.root;
  }
  if (!best.isEmpty()) return best;
  // When no listed root holds the folder, Qt is asked for the folder's mount. That mount is used
  // only if the folder really lies on it.
  const QStorageInfo volume(folder);
  if (volume.isValid() && !volume.rootPath().isEmpty() && FolderIsOnRoot(folder, volume.rootPath()))
    return volume.rootPath();
  // Reached when neither the list nor Qt gives a root that holds the folder, for example for a
  // relative path.
  return QStringLiteral("/");
}

Drive DriveCatalog::DriveWithRoot(const QString& root) const {
  for (const Drive& drive : drives_) {
    if (drive.root == root) return drive;
  }
  // The same labelling that FromDrives gives an unlisted "/".
  return Drive{root, root};
}

}  // namespace tumbo
