// The "drives" of the folder choosers on POSIX: the mounted file systems a user cares about. Each
// is known by its mount folder (its root) and shown with a readable label.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tumbo {

struct Drive {
  QString label;  // what the drive list shows
  QString root;   // the mount folder, e.g. "/" or "/media/ann/USBSTICK"
  friend bool operator==(const Drive&, const Drive&) = default;
};

class DriveCatalog {
 public:
  explicit DriveCatalog(QList<Drive> drives = {});

  // The mounted file systems worth offering (see IsUserVolume), "/" first and the rest by mount
  // folder; the root folder and the file system holding home_folder are always there.
  static DriveCatalog Mounted(const QString& home_folder);

  // The catalog of these drives, each root once (its first entry counts), "/" first and the rest
  // by root. "/" is always there, whether or not it is a mount point of its own (in a chroot it
  // is not, and no mount names it): then it is labelled with itself.
  static DriveCatalog FromDrives(const QList<Drive>& drives);

  const QList<Drive>& drives() const { return drives_; }

  // The root of the drive that holds an absolute folder: the longest listed root that is the
  // folder or one of its ancestors. A folder on no listed drive gets its own file system's mount
  // folder, or "/".
  QString RootOf(const QString& folder) const;

  // The listed drive with that root, or a new entry labelled with the root itself.
  Drive DriveWithRoot(const QString& root) const;

 private:
  QList<Drive> drives_;
};

// Whether a mount is a file system a user would look for files on: the root always; never the
// kernel's and the system's own mounts (proc, sysfs, devices, cgroups, tmpfs and other memory file
// systems, overlay layers, snap images, desktop portals) nor anything mounted under /proc, /sys,
// /dev, /run (except /run/media, where removable media appear), /boot, /snap, /etc, /usr or
// /var/lib.
bool IsUserVolume(const QString& root, const QByteArray& file_system_type);

// The label of a mount: the volume's name with its mount folder, or the mount folder alone.
QString DriveLabel(const QString& root, const QString& volume_name);

// Whether folder is root or lies below it; both absolute and clean.
bool FolderIsOnRoot(const QString& folder, const QString& root);

}  // namespace tumbo
