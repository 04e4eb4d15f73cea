// The pieces under the windows: twips and centring, the drive catalog, the message text and the
// icon.
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>

#include "windows/qt/drive_catalog.h"
#include "windows/qt/message_box.h"
#include "windows/qt/tumbo_icon.h"
#include "windows/qt/window_geometry.h"

namespace tumbo {

// QTest runs each private slot as a test function in the order declared, and a slot named like
// another with _data appended supplies that function's rows, which QFETCH reads back by column
// name and type.
class GeometryTest : public QObject {
  Q_OBJECT

 private slots:
  void twipsToPixels_data() {
    QTest::addColumn<double>("twips");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("pixels");
    // 2775 twips at 96 dpi give 2775 * 96 / 1440 = 185 pixels exactly, since 1440 twips make an
    // inch.
    QTest::newRow("15 twips a pixel at 96 dpi") << 2775.0 << 96.0 << 185;
    QTest::newRow("12 twips a pixel at 120 dpi") << 2775.0 << 120.0 << 231;  // 231.25
    // 375 * 144 / 1440 = 37.5, so this row shows that halves round away from zero rather than
    // truncating.
    QTest::newRow("10 twips a pixel at 144 dpi") << 375.0 << 144.0 << 38;    // 37.5 rounds up
    QTest::newRow("an inch") << 1440.0 << 72.0 << 72;
    QTest::newRow("nothing") << 0.0 << 96.0 << 0;
    // -1500 * 96 / 1440 = -100: negative lengths convert with their sign and are not clamped to
    // zero.
    QTest::newRow("negative") << -1500.0 << 96.0 << -100;
  }
  void twipsToPixels() {
    QFETCH(double, twips);
    QFETCH(double, dpi);
    QFETCH(int, pixels);
    // The screen rectangle plays no part in the conversion; giving the same dpi for both axes lets
    // one expected value check the X and the Y conversion alike.
    const ScreenMetrics screen{QRect(0, 0, 800, 600), dpi, dpi};
    QCOMPARE(TwipsToPixelsX(twips, screen), pixels);
    QCOMPARE(TwipsToPixelsY(twips, screen), pixels);
  }

  void centredTopLeft_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("top_left");
    // (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334.
    QTest::newRow("fits") << QRect(0, 0, 1024, 768) << 96.0 << QSize(200, 100) << QPoint(412, 334);
    // Halves of odd sizes stay fractional until the end: 511.5 - 100.5 = 411, 383.5 - 50.5 = 333.
    QTest::newRow("odd sizes") << QRect(0, 0, 1023, 767) << 96.0 << QSize(201, 101)
                               << QPoint(411, 333);
    // (640 - 1000) / 2 = -180: a window wider than the screen is not clamped to the screen's edge,
    // while the height still centres at (480 - 100) / 2 = 190.
    QTest::newRow("wider than the screen")
        << QRect(0, 0, 640, 480) << 96.0 << QSize(1000, 100) << QPoint(-180, 190);
    // (100 - 300) / 2 = -100 and (80 - 200) / 2 = -60: both coordinates go negative.
    QTest::newRow("larger than the screen")
        << QRect(0, 0, 100, 80) << 96.0 << QSize(300, 200) << QPoint(-100, -60);
    // The offset is taken from the screen's own corner: 1920 + (1280 - 280) / 2 = 2420 and 100 +
    // (1024 - 24) / 2 = 600.
    QTest::newRow("a screen not at the origin")
        << QRect(1920, 100, 1280, 1024) << 96.0 << QSize(280, 24) << QPoint(2420, 600);
    // The outer size is already in pixels, so dpi does not scale it: (1001 - 100) / 2 = 450.5 and
    // (701 - 50) / 2 = 325.5.
    QTest::newRow("at 120 dpi") << QRect(0, 0, 1001, 701) << 120.0 << QSize(100, 50)
                                << QPoint(451, 326);  // 450.5 and 325.5 round up
  }
  void centredTopLeft() {
    QFETCH(QRect, screen);
    QFETCH(double, dpi);
    QFETCH(QSize, outer);
    QFETCH(QPoint, top_left);
    QCOMPARE(CentredTopLeft(outer, ScreenMetrics{screen, dpi, dpi}), top_left);
  }

  void userVolumes_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("offered");
    // The path decides this row: an overlay type is accepted because the root is "/".
    QTest::newRow("the root, whatever its type") << "/" << QByteArray("overlay") << true;
    QTest::newRow("a disk partition") << "/home" << QByteArray("ext4") << true;
    // The same vfat type is refused at /boot/efi below, so both the path and the type decide
    // whether a volume is offered.
    QTest::newRow("a USB stick") << "/media/ann/STICK" << QByteArray("vfat") << true;
    QTest::newRow("an NTFS disk") << "/run/media/ann/DATA" << QByteArray("fuseblk") << true;
    QTest::newRow("a network share") << "/mnt/share" << QByteArray("cifs") << true;
    QTest::newRow("proc") << "/proc" << QByteArray("proc") << false;
    QTest::newRow("sysfs") << "/sys" << QByteArray("sysfs") << false;
    QTest::newRow("devices") << "/dev" << QByteArray("devtmpfs") << false;
    QTest::newRow("a cgroup") << "/sys/fs/cgroup/cpu" << QByteArray("cgroup") << false;
    QTest::newRow("tmpfs") << "/tmp" << QByteArray("tmpfs") << false;
    QTest::newRow("a snap image") << "/snap/core/1" << QByteArray("squashfs") << false;
    QTest::newRow("a desktop portal") << "/run/user/1000/doc" << QByteArray("fuse.portal") << false;
    QTest::newRow("the boot partition") << "/boot/efi" << QByteArray("vfat") << false;
    // Refused even with an ordinary disk type: the runtime folder, a single bound file and
    // /run/media itself are rejected by their paths.
    QTest::newRow("a runtime folder") << "/run/lock" << QByteArray("ext4") << false;
    QTest::newRow("a file bound into a container") << "/etc/hosts" << QByteArray("ext4") << false;
    QTest::newRow("the media folder itself") << "/run/media" << QByteArray("ext4") << false;
  }
  void userVolumes() {
    QFETCH(QString, root);
    QFETCH(QByteArray, type);
    QFETCH(bool, offered);
    QCOMPARE(IsUserVolume(root, type), offered);
  }

  void rootOf_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("root");
    // RootOf picks the deepest catalog root that is the folder itself or one of its parents, and
    // falls back to "/".
    QTest::newRow("on the root file system") << "/home/ann"
                                             << "/";
    QTest::newRow("the root itself") << "/"
                                     << "/";
    QTest::newRow("a mount folder") << "/media/ann/STICK"
                                    << "/media/ann/STICK";
    QTest::newRow("below a mount") << "/media/ann/STICK/FOUND.000"
                                   << "/media/ann/STICK";
    // The match must end at a path separator, so a shared string prefix alone does not make
    // /media/ann/STICK2 part of /media/ann/STICK.
    QTest::newRow("a name that only begins like a mount") << "/media/ann/STICK2"
                                                          << "/";
    // /data/inner/x lies under both /data and /data/inner; the longer root wins.
    QTest::newRow("nested mounts") << "/data/inner/x"
                                   << "/data/inner";
  }
  void rootOf() {
    QFETCH(QString, folder);
    QFETCH(QString, root);
    // Each Drive is a label followed by a root; the labels here follow the pattern that DriveLabel
    // produces.
    const DriveCatalog catalog({Drive{"/", "/"},
                                Drive{"STICK (/media/ann/STICK)", "/media/ann/STICK"},
                                Drive{"/data", "/data"}, Drive{"/data/inner", "/data/inner"}});
    QCOMPARE(catalog.RootOf(folder), root);
  }

  // The result depends on the machine running the test, so only properties that hold on any system
  // are checked.
  void mountedDrives() {
    // Whatever this machine has mounted, the root comes first and nothing is a pseudo mount.
    const DriveCatalog catalog = DriveCatalog::Mounted(QDir::homePath());
    QVERIFY(!catalog.drives().isEmpty());
    QCOMPARE(catalog.drives().first().root, QString("/"));
    for (const Drive& drive : catalog.drives()) {
      QVERIFY2(!drive.root.startsWith("/proc") && !drive.root.startsWith("/sys"),
               qPrintable(drive.root));
    }
    // Whatever root RootOf picks for the home folder, DriveWithRoot must return a drive that
    // equals one in the listed catalog.
    QVERIFY(catalog.drives().contains(catalog.DriveWithRoot(catalog.RootOf(QDir::homePath()))));
  }

  void drivesFromMounts() {
    // Drives as "label|root", in the catalog's order.
    const auto listed = [](const QList<Drive>& drives) {
      QStringList shown;
      const DriveCatalog catalog = DriveCatalog::FromDrives(drives);
      for (const Drive& drive : catalog.drives()) shown << drive.label + "|" + drive.root;
      return shown;
    };
    // The cases show that FromDrives adds a "/" drive labelled "/" when none is given, keeps the
    // first entry for a duplicate root, places "/" first and sorts the rest by root.
    const struct {
      const char* name;
      QList<Drive> mounts;
      QStringList expected;
    } cases[] = {
        {"a chroot: no mount is / (and none at all)", {}, {"/|/"}},
        {"a chroot with a mount of its own", {{"/data", "/data"}}, {"/|/", "/data|/data"}},
        {"/ mounted with a name, the first entry of a root counts",
         {{"home", "/home"}, {"Debian (/)", "/"}, {"again", "/home"}},
         {"Debian (/)|/", "home|/home"}},
        {"sorted by root",
         {{"b", "/mnt/b"}, {"a", "/mnt/a"}, {"/", "/"}},
         {"/|/", "a|/mnt/a", "b|/mnt/b"}},
    };
    for (const auto& c : cases) {
      // listed is computed again only to put the actual order into the failure message.
      QVERIFY2(listed(c.mounts) == c.expected,
               qPrintable(QString(c.name) + ": " + listed(c.mounts).join(", ")));
    }
  }

  void driveLabels_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    // An empty name leaves the root alone as the label.
    QTest::newRow("no volume name") << "/"
                                    << ""
                                    << "/";
    // A distinct name becomes "name (root)".
    QTest::newRow("a volume name") << "/media/ann/STICK"
                                   << "STICK"
                                   << "STICK (/media/ann/STICK)";
    // A name equal to the root is not repeated in parentheses.
    QTest::newRow("a name equal to the folder") << "/data"
                                                << "/data"
                                                << "/data";
  }
  void driveLabels() {
    QFETCH(QString, root);
    QFETCH(QString, name);
    QFETCH(QString, label);
    QCOMPARE(DriveLabel(root, name), label);
  }

  void messageText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // '|' marks a chance to break the line
    // CR LF pairs are reduced to a single LF.
    QTest::newRow("CR LF") << "one\r\ntwo"
                           << "one\ntwo";
    // A zero-width space is placed after each '/', so a long path can wrap at its separators.
    QTest::newRow("a path breaks after separators") << "see /a/b"
                                                    << "see /|a/|b";
    // 85 characters without a space get break chances after the 40th and 80th characters, which
    // leaves 5 at the end.
    QTest::newRow("a long word breaks every 40 characters")
        << QString(85, 'x') << QString(40, 'x') + "|" + QString(40, 'x') + "|" + QString(5, 'x');
    // A space resets the count, so neither run of 39 reaches 40 and nothing is inserted.
    QTest::newRow("spaces start the count again")
        << QString(39, 'x') + " " + QString(39, 'x') << QString(39, 'x') + " " + QString(39, 'x');
  }
  void messageText() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The expected text writes break chances as '|'; these are turned into U+200B before the
    // comparison.
    QCOMPARE(MessageBoxText(text.toStdString()), shown.replace('|', QChar(0x200B)));
  }

  // The built-in picture must be 32 by 32 with at most 16 distinct colours. The PNG under the
  // source tree's desktop folder must match it pixel for pixel.
  void iconFileMatchesTheBuiltInPicture() {
    const QImage built_in = TumboIconImage();
    QCOMPARE(built_in.size(), QSize(32, 32));
    QSet<QRgb> colours;
    for (int y = 0; y < built_in.height(); ++y) {
      for (int x = 0; x < built_in.width(); ++x) colours.insert(built_in.pixel(x, y));
    }
    QVERIFY(colours.size() <= 16);
    // TUMBO_SOURCE_DIR is a string-literal macro, so the path is joined at compile time; a missing
    // file gives a null image, which the next check catches.
    const QImage installed(QStringLiteral(TUMBO_SOURCE_DIR "/desktop/tumbo.png"));
    QVERIFY(!installed.isNull());
    // Both images are converted to ARGB32 so that only pixel values are compared, not the storage
    // format.
    QCOMPARE(installed.convertToFormat(QImage::Format_ARGB32),
             built_in.convertToFormat(QImage::Format_ARGB32));
  }
};

}  // namespace tumbo

// QTEST_MAIN supplies main, which creates the application object and runs the slots. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tumbo::GeometryTest)
#include "geometry_test.moc"
