// The display probe that decides between the Qt windows and the terminal form. Servers are stood
// in for by UNIX sockets listening in a temporary folder.
#include "platform/display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <map>

namespace tumbo {

namespace {

// A UNIX socket at path that listens (or, when listening is false, is left behind by a server
// that is gone: the file is there, nobody answers).
class FakeServer {
 public:
  FakeServer(const std::string& path, bool listening) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (listening) {
      bound_ = bound_ && ::listen(fd_, 4) == 0;
    } else {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FakeServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace

class DisplayTest : public QObject {
  Q_OBJECT

 private slots:
  void xDisplay_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("server");  // "live", "gone" or "none" at <folder>/X7
    QTest::addColumn<bool>("reachable");
    QTest::newRow("a live server") << ":7"
                                   << "live" << true;
    QTest::newRow("with a screen number") << ":7.0"
                                          << "live" << true;
    QTest::newRow("unix host") << "unix:7"
                               << "live" << true;
    QTest::newRow("another display number") << ":8"
                                            << "live" << false;
    QTest::newRow("a socket left by a dead server") << ":7"
                                                    << "gone" << false;
    QTest::newRow("no server") << ":7"
                               << "none" << false;
    QTest::newRow("empty") << ""
                           << "live" << false;
    QTest::newRow("no number") << ":"
                               << "live" << false;
    QTest::newRow("no colon") << "seven"
                              << "live" << false;
  }
  void xDisplay() {
    QFETCH(QString, display);
    QFETCH(QString, server);
    QFETCH(bool, reachable);
    QTemporaryDir folder;
    const std::string sockets = folder.path().toStdString();
    std::unique_ptr<FakeServer> fake;
    if (server != "none") {
      fake = std::make_unique<FakeServer>(sockets + "/X7", server == "live");
      QVERIFY(fake->ok());
    }
    QCOMPARE(XDisplayReachable(display.toStdString(), sockets), reachable);
  }

  void remoteDisplayThatNobodyServes() {
    // Port 6000 + 99 on this machine: nobody listens there, so the probe is refused at once.
    QVERIFY(!XDisplayReachable("127.0.0.1:99"));
  }

  void platform_data() {
    QTest::addColumn<QString>("qt_platform");
    QTest::addColumn<bool>("x_live");
    QTest::addColumn<bool>("wayland_live");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("nothing") << "" << false << false << "";
    QTest::newRow("an X server") << "" << true << false << "xcb";
    QTest::newRow("X is preferred") << "" << true << true << "xcb";
    QTest::newRow("Wayland alone") << "" << false << true << "wayland";
    QTest::newRow("offscreen as asked") << "offscreen" << false << false << "offscreen";
    QTest::newRow("xcb asked, X dead") << "xcb" << false << true << "";
    QTest::newRow("xcb asked, X live") << "xcb" << true << false << "xcb";
    QTest::newRow("a list, first usable") << "wayland;xcb" << true << false << "xcb";
    QTest::newRow("a list with options")
        << "wayland-egl;xcb:nograb" << false << true << "wayland-egl";
    QTest::newRow("a list of nothing usable") << "wayland;xcb" << false << false << "";
  }
  void platform() {
    QFETCH(QString, qt_platform);
    QFETCH(bool, x_live);
    QFETCH(bool, wayland_live);
    QFETCH(QString, chosen);
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    FakeServer x(base + "/X3", x_live);
    FakeServer wayland(base + "/wayland-1", wayland_live);
    QVERIFY(x.ok() && wayland.ok());
    const std::map<std::string, std::string> environment = {
        {"QT_QPA_PLATFORM", qt_platform.toStdString()},
        {"DISPLAY", ":3"},
        {"WAYLAND_DISPLAY", "wayland-1"},
        {"XDG_RUNTIME_DIR", base}};
    const auto reader = [&](const std::string& name) {
      const auto found = environment.find(name);
      return found == environment.end() ? std::string() : found->second;
    };
    QCOMPARE(QString::fromStdString(UsableDisplayPlatform(reader, base)), chosen);
  }
};

}  // namespace tumbo

QTEST_MAIN(tumbo::DisplayTest)
#include "display_test.moc"
