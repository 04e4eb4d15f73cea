// The display probe that decides between the Qt windows and the terminal form: what it makes of
// real X servers (Xvfb, skipped where it is not installed) and of sockets that are no X server,
// and the platform it chooses from the environment.
#include "platform/display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/scoped_environment.h"
#include "x_server_fixtures.h"

namespace tumbo {
namespace {

namespace fs = std::filesystem;
using testing::FakeXServer;
using testing::ScopedEnvironment;
using testing::XvfbServer;
using Answer = XDisplayProbe::Answer;

const char* AnswerName(Answer answer) {
  switch (answer) {
    case Answer::kNone:
      return "none";
    case Answer::kRefused:
      return "refused";
    case Answer::kAccepted:
      return "accepted";
  }
  return "?";
}

class XDisplayProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tumbo-display-test-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const char* name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

// A server that refuses this program must leave it to the terminal, not to Qt, which would abort.
TEST_F(XDisplayProbeTest, RealServersAcceptOrRefuse) {
  const std::string cookie_file = PathOf("cookie");
  const std::string other_cookie_file = PathOf("other-cookie");
  ASSERT_TRUE(testing::WriteCookieFile(cookie_file, "0123456789abcdef"));
  ASSERT_TRUE(testing::WriteCookieFile(other_cookie_file, "fedcba9876543210"));
  const XvfbServer open_server;
  if (open_server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
  const XvfbServer guarded_server(cookie_file);
  ASSERT_FALSE(guarded_server.display().empty());

  enum class Server { kOpen, kGuarded };
  struct Case {
    const char* name;
    Server server;
    const char* screen;      // appended to the display
    const char* xauthority;  // a file in the test's folder
    Answer answer;
    const char* why;    // the whole of why, or its start when the server's words follow
    bool server_words;  // the server's reason follows
  };
  const Case cases[] = {
      {"a server without access control", Server::kOpen, "", "missing", Answer::kAccepted, "",
       false},
      {"with a screen number", Server::kOpen, ".0", "missing", Answer::kAccepted, "", false},
      {"a screen the server lacks", Server::kOpen, ".3", "missing", Answer::kRefused,
       "has no such screen", false},
      {"the server's own cookie", Server::kGuarded, "", "cookie", Answer::kAccepted, "", false},
      {"no cookie for the server", Server::kGuarded, "", "missing", Answer::kRefused,
       "refused the connection: ", true},
      {"a wrong cookie", Server::kGuarded, "", "other-cookie", Answer::kRefused,
       "refused the connection: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnvironment xauthority("XAUTHORITY", PathOf(c.xauthority).c_str());
    const std::string display =
        (c.server == Server::kOpen ? open_server : guarded_server).display() + c.screen;
    const XDisplayProbe probe = ProbeXDisplay(display);
    EXPECT_STREQ(AnswerName(probe.answer), AnswerName(c.answer)) << probe.why;
    if (c.server_words) {
      // The server's reason, on one line.
      EXPECT_TRUE(probe.why.starts_with(c.why)) << probe.why;
      EXPECT_GT(probe.why.size(), std::string(c.why).size()) << probe.why;
      EXPECT_EQ(probe.why.find('\n'), std::string::npos) << probe.why;
    } else {
      EXPECT_EQ(probe.why, c.why);
    }
  }
}

// An X server without other clients resets when its last client leaves and drops the
// connections that arrive meanwhile. The probe keeps its connection until the windows have made
// theirs, so that theirs never meets such a reset.
TEST_F(XDisplayProbeTest, AcceptedConnectionIsHeldForTheWindows) {
  const std::string cookie_file = PathOf("cookie");
  ASSERT_TRUE(testing::WriteCookieFile(cookie_file, "0123456789abcdef"));
  const XvfbServer server(cookie_file, XvfbServer::Reset::kWhenLastClientLeaves);
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
  const ScopedEnvironment xauthority("XAUTHORITY", cookie_file.c_str());

  XDisplayProbe probe = ProbeXDisplay(server.display());
  ASSERT_STREQ(AnswerName(probe.answer), AnswerName(Answer::kAccepted)) << probe.why;
  ASSERT_NE(probe.connection, nullptr);
  // While it is held, connections come and go, each of which would otherwise be the last.
  for (int i = 0; i < 30; ++i)
    EXPECT_TRUE(testing::XConnects(server.display())) << "connection " << i;
  probe.connection.reset();
}

TEST_F(XDisplayProbeTest, SocketsThatAreNoXServer) {
  enum class Fake { kSilent, kHangsUp, kDead, kNone };
  struct Case {
    const char* name;
    Fake fake;
    const char* display;  // used when there is no fake
    Answer answer;
    const char* why;
  };
  const Case cases[] = {
      {"a socket that never answers", Fake::kSilent, "", Answer::kRefused,
       "did not answer within 200 ms"},
      {"a socket that hangs up", Fake::kHangsUp, "", Answer::kRefused, "closed the connection"},
      {"a socket left by a dead server", Fake::kDead, "", Answer::kNone, ""},
      {"empty", Fake::kNone, "", Answer::kNone, ""},
      {"no number", Fake::kNone, ":", Answer::kNone, ""},
      {"no colon", Fake::kNone, "seven", Answer::kNone, ""},
      // Port 6000 + 99 on this machine: nobody listens there, so the probe is refused at once.
      {"a remote display nobody serves", Fake::kNone, "127.0.0.1:99", Answer::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FakeXServer> fake;
    std::string display = c.display;
    if (c.fake != Fake::kNone) {
      fake = std::make_unique<FakeXServer>(c.fake == Fake::kSilent ? FakeXServer::Behaviour::kSilent
                                           : c.fake == Fake::kHangsUp
                                               ? FakeXServer::Behaviour::kHangsUp
                                               : FakeXServer::Behaviour::kDead);
      ASSERT_FALSE(fake->display().empty());
      display = fake->display();
    }
    const auto started = std::chrono::steady_clock::now();
    const XDisplayProbe probe = ProbeXDisplay(display, std::chrono::milliseconds(200));
    EXPECT_STREQ(AnswerName(probe.answer), AnswerName(c.answer));
    EXPECT_EQ(probe.why, c.why);
    // However the socket behaves, the probe gives up in time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  }
}

// The choice from the environment, with the X server's answer given and Wayland compositors stood
// in for by UNIX sockets in a temporary folder.
TEST(DisplayPlatformTest, ChoosesFromTheEnvironment) {
  struct Case {
    const char* name;
    const char* qt_platform;
    Answer x;
    bool wayland_live;
    const char* chosen;
    const char* refusal;
  };
  const Case cases[] = {
      {"nothing", "", Answer::kNone, false, "", ""},
      {"an X server", "", Answer::kAccepted, false, "xcb", ""},
      {"X is preferred", "", Answer::kAccepted, true, "xcb", ""},
      {"Wayland alone", "", Answer::kNone, true, "wayland", ""},
      {"an X server that refuses", "", Answer::kRefused, false, "",
       "the X server on :3 refused the connection: No protocol specified"},
      {"X refuses, Wayland answers", "", Answer::kRefused, true, "wayland", ""},
      {"offscreen as asked", "offscreen", Answer::kNone, false, "offscreen", ""},
      {"xcb asked, X dead", "xcb", Answer::kNone, true, "", ""},
      {"xcb asked, X live", "xcb", Answer::kAccepted, false, "xcb", ""},
      {"xcb asked, X refuses", "xcb", Answer::kRefused, true, "",
       "the X server on :3 refused the connection: No protocol specified"},
      {"a list, first usable", "wayland;xcb", Answer::kAccepted, false, "xcb", ""},
      {"a list with options", "wayland-egl;xcb:nograb", Answer::kNone, true, "wayland-egl", ""},
      {"a list of nothing usable", "wayland;xcb", Answer::kNone, false, "", ""},
      {"a list: X refuses, then offscreen", "xcb;offscreen", Answer::kRefused, false, "offscreen",
       ""},
      {"a list naming X twice", "xcb;xcb:nograb", Answer::kRefused, false, "",
       "the X server on :3 refused the connection: No protocol specified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base =
        fs::temp_directory_path() / ("tumbo-platform-test-" + std::to_string(::getpid()));
    fs::create_directories(base);
    std::optional<testing::UnixListener> wayland;
    if (c.wayland_live) {
      wayland.emplace((base / "wayland-1").string());
      ASSERT_TRUE(wayland->listening());
    }
    const std::map<std::string, std::string> environment = {{"QT_QPA_PLATFORM", c.qt_platform},
                                                            {"DISPLAY", ":3"},
                                                            {"WAYLAND_DISPLAY", "wayland-1"},
                                                            {"XDG_RUNTIME_DIR", base.string()}};
    const auto reader = [&](const std::string& name) {
      const auto found = environment.find(name);
      return found == environment.end() ? std::string() : found->second;
    };
    int x_probes = 0;
    const auto probe_x = [&](const std::string& display) {
      ++x_probes;
      EXPECT_EQ(display, ":3");
      XDisplayProbe probe;
      probe.answer = c.x;
      if (c.x == Answer::kRefused) probe.why = "refused the connection: No protocol specified";
      return probe;
    };
    const DisplayChoice choice = ChooseDisplayPlatform(reader, probe_x);
    EXPECT_EQ(choice.platform, c.chosen);
    EXPECT_EQ(choice.refusal, c.refusal);
    EXPECT_LE(x_probes, 1);  // each probe of X starts a process
    wayland.reset();
    fs::remove_all(base);
  }
}

}  // namespace
}  // namespace tumbo
