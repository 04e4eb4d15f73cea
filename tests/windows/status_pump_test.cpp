#include "windows/status_pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakes/fake_process_services.h"
#include "platform/exit_status.h"

namespace tumbo {
namespace {

using std::chrono::milliseconds;
using testing::FakeProcessServices;
using Log = std::vector<std::string>;

// A window form that records what the pump asks of it, in order.
class RecordingForm : public StatusPump::Form {
 public:
  Log log;
  bool close_button = false;  // the user closed the status window
  bool loop_quits = false;    // the next pass of the event loop is asked to end

  void DrawProgress(const RunProgress& progress) override {
    log.push_back("draw " + std::to_string(progress.run_bytes_done));
  }
  bool PumpOnce() override {
    log.push_back("pump");
    return !loop_quits;
  }
  bool StatusWindowCloseRequested() override { return close_button; }
  void DropStatusWindow() override { log.push_back("drop"); }
};

RunProgress ProgressAt(std::uint64_t run_bytes_done) {
  RunProgress progress;
  progress.run_bytes_done = run_bytes_done;
  return progress;
}

// A pump on a recording form, fake process services and a clock that the test moves.
struct PumpRig {
  std::chrono::steady_clock::time_point now;
  RecordingForm form;
  FakeProcessServices process;
  StatusPump pump{form, process, [this] { return now; }};
};

class StatusPumpTest : public ::testing::Test, protected PumpRig {};

TEST_F(StatusPumpTest, YieldPumpsEveryTimeAndPulseAtMostEveryTwentyMilliseconds) {
  struct Case {
    const char* name;
    milliseconds since_last_pump;
    bool pulse_pumps;
  };
  const Case cases[] = {
      {"at once", milliseconds(0), false},
      {"just short", milliseconds(19), false},
      {"exactly the interval", milliseconds(20), true},
      {"long after", milliseconds(500), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.log.clear();
    ASSERT_TRUE(pump.Yield());
    EXPECT_EQ(form.log, Log{"pump"});
    now += c.since_last_pump;
    form.log.clear();
    ASSERT_TRUE(pump.Pulse());
    EXPECT_EQ(form.log, c.pulse_pumps ? Log{"pump"} : Log{});
    // A pump by Pulse() restarts the interval as one by Yield() does.
    if (c.pulse_pumps) {
      now += milliseconds(19);
      form.log.clear();
      ASSERT_TRUE(pump.Pulse());
      EXPECT_EQ(form.log, Log{});
    }
  }
}

TEST_F(StatusPumpTest, IntervalCountsFromTheStart) {
  now += milliseconds(19);
  ASSERT_TRUE(pump.Pulse());
  EXPECT_EQ(form.log, Log{});
  now += milliseconds(1);
  ASSERT_TRUE(pump.Pulse());
  EXPECT_EQ(form.log, Log{"pump"});
}

TEST_F(StatusPumpTest, PendingProgressIsDrawnOnceAtTheNextPumpBeforeTheLoopRuns) {
  pump.SetProgress(ProgressAt(10));
  pump.SetProgress(ProgressAt(20));  // only the last one is drawn
  ASSERT_TRUE(pump.Pulse());         // no pump yet: nothing drawn
  EXPECT_EQ(form.log, Log{});

  now += milliseconds(20);
  ASSERT_TRUE(pump.Pulse());
  EXPECT_EQ(form.log, (Log{"draw 20", "pump"}));

  form.log.clear();
  ASSERT_TRUE(pump.Yield());  // drawn already: not again
  EXPECT_EQ(form.log, Log{"pump"});

  pump.SetProgress(ProgressAt(30));
  form.log.clear();
  ASSERT_TRUE(pump.Yield());
  EXPECT_EQ(form.log, (Log{"draw 30", "pump"}));
}

TEST_F(StatusPumpTest, NoCloseRequestGoesOn) {
  ASSERT_TRUE(pump.Yield());
  now += milliseconds(20);
  ASSERT_TRUE(pump.Pulse());
  EXPECT_EQ(pump.CloseStatus(), 0);
  EXPECT_EQ(form.log, (Log{"pump", "pump"}));
}

// Each way a close request comes, seen by Yield() or by Pulse() (with or without a pump): the
// call that sees it returns false with the request's status, the window is dropped once, and
// every later call returns false without pumping, drawing or taking another request.
TEST(StatusPumpCloseTest, FirstCloseRequestIsLatched) {
  struct Case {
    const char* name;
    bool close_button;
    bool loop_quits;
    int signal;        // pending in the process services
    const char* call;  // "Yield", "Pulse" (the interval over) or "early Pulse" (it is not)
    int status;
  };
  const Case cases[] = {
      {"close button, Yield", true, false, 0, "Yield", kExitInterrupted},
      {"close button, early Pulse", true, false, 0, "early Pulse", kExitInterrupted},
      {"close button before a pending signal", true, false, kExitTerminated, "Yield",
       kExitInterrupted},
      {"loop asked to end, Yield", false, true, 0, "Yield", kExitInterrupted},
      {"loop asked to end, Pulse", false, true, 0, "Pulse", kExitInterrupted},
      {"loop asked to end before a pending signal", false, true, kExitTerminated, "Pulse",
       kExitInterrupted},
      {"SIGINT, Yield", false, false, kExitInterrupted, "Yield", kExitInterrupted},
      {"SIGTERM, Pulse", false, false, kExitTerminated, "Pulse", kExitTerminated},
      {"SIGHUP, early Pulse", false, false, kExitTerminated, "early Pulse", kExitTerminated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PumpRig rig;
    auto& [now, form, process, pump] = rig;
    ASSERT_TRUE(pump.Yield());
    form.log.clear();

    pump.SetProgress(ProgressAt(7));
    form.close_button = c.close_button;
    form.loop_quits = c.loop_quits;
    process.close_request = c.signal;
    const std::string call = c.call;
    if (call == "Pulse") now += milliseconds(20);
    const bool go_on = call == "Yield" ? pump.Yield() : pump.Pulse();
    EXPECT_FALSE(go_on);
    EXPECT_EQ(pump.CloseStatus(), c.status);
    EXPECT_EQ(form.log, call == "early Pulse" ? Log{"drop"} : (Log{"draw 7", "pump", "drop"}));
    // A signal behind a close of the window is left untaken.
    EXPECT_EQ(process.close_request, c.close_button || c.loop_quits ? c.signal : 0);

    form.log.clear();
    form.close_button = false;
    form.loop_quits = false;
    process.close_request = kExitTerminated;
    pump.SetProgress(ProgressAt(8));
    now += milliseconds(100);
    EXPECT_FALSE(pump.Yield());
    EXPECT_FALSE(pump.Pulse());
    EXPECT_EQ(pump.CloseStatus(), c.status);
    EXPECT_EQ(form.log, Log{});
    EXPECT_EQ(process.close_request, kExitTerminated);
  }
}

}  // namespace
}  // namespace tumbo
