// Modal alerts run GTK's nested loop on the real GLib main loop: timers wait it out unless made to fire
// in modals, and the launch cover stays up behind a page alert until the user answers it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtk/AlertsGtk.h"
#include "gtk/MainLoopGtk.h"
#include "gtk/TrelkViewGtk.h"
#include "harness/Dialogs.h"
#include "harness/GtkTestPlatform.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/Toplevels.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "shared/AppInfo.h"

namespace trelk::e2e {
namespace {

constexpr double kWait = 10;

// Once an alert is up and the monotonic clock has passed `at`, runs `look` inside the alert's own loop
// and answers the alert with its first button. The test's own GLib source, not one of the loop under
// test: it is not held.
[[nodiscard]] SourceGuard answerAt(double at, std::function<void()> look, double* shownAt = nullptr) {
  double patience = at - monotonicNow() + kWait;
  return whenShown(
      shownAlert,
      [at, look = std::move(look), shownAt, answered = false](GtkDialog* dialog) mutable {
        if (shownAt && *shownAt == 0) *shownAt = monotonicNow();
        if (answered || monotonicNow() < at) return;
        answered = true;
        look();
        gtk_dialog_response(dialog, 0);
      },
      patience);
}

TEST(ModalLoop, TimersFallingDueInsideAnAlertFireInOrderOnlyAfterItWhileBlocksAndTasksRunOn) {
  auto loop = std::make_shared<MainLoopGtk>();
  std::vector<std::string> fired;
  // Made in the order they fall due: GLib fires sources that fall due in the same turn in the order
  // they were made.
  loop->timer(0.1, false, DuringModal::Waits, [&] { fired.push_back("first"); });
  auto repeating = loop->timer(0.15, true, DuringModal::Waits, [&] { fired.push_back("repeating"); });
  auto dropped = loop->timer(0.2, false, DuringModal::Waits, [&] { fired.push_back("invalidated"); });
  loop->timer(0.3, false, DuringModal::Waits, [&] { fired.push_back("second"); });
  // One that fires in modals, every time it falls due.
  int exemptFirings = 0, exemptInside = 0;
  auto exempt = loop->timer(0.2, true, DuringModal::Fires, [&] { ++exemptFirings; });
  double start = monotonicNow();
  loop->after(0.1, [&] { fired.push_back("block"); });

  std::vector<std::string> firedInside;
  auto answering = answerAt(start + 1.0, [&] {
    dropped->invalidate();
    loop->post([&] { fired.push_back("task"); });
    runUntil([&] { return fired.size() == 2; }, kWait);  // the task runs in the alert's loop
    firedInside = fired;
    exemptInside = exemptFirings;
  });
  Alert alert;
  alert.messageText = "Wait";
  AlertsGtk().runModal(alert);
  exempt->invalidate();
  EXPECT_EQ(firedInside, (std::vector<std::string>{"block", "task"}));
  EXPECT_EQ(fired.size(), 2u) << "nothing fires as the alert returns, only once back in the loop";
  EXPECT_GE(exemptInside, 3) << "at 0.2, 0.4, 0.6 and 0.8 s, inside the alert";

  ASSERT_TRUE(runUntil([&] { return fired.size() >= 5; }, kWait));
  // The repeating timer goes on afterwards; what came first is fixed.
  std::vector<std::string> released(fired.begin(), fired.begin() + 5);
  EXPECT_EQ(released, (std::vector<std::string>{"block", "task", "first", "repeating", "second"}))
      << "in the order they fell due; the repeating one once for the six times it fell due";
  repeating->invalidate();
}

TEST(ModalLoop, HeldTimersFireInTheOrderTheyFellDueHoweverLateTheLoopReachedThem) {
  auto loop = std::make_shared<MainLoopGtk>();
  std::vector<std::string> fired;
  // Made out of the order they fall due, and the main thread is kept from the loop (as by a long task)
  // until both have: the alert's first turn finds them due together, and GLib dispatches the sources
  // due in one turn in the order they were made. Made again should the thread be held up between them
  // for so long that the later one falls due first.
  constexpr double kFirst = 0.1, kSecond = 0.3;
  for (;;) {
    double made = monotonicNow();
    auto second = loop->timer(kSecond, false, DuringModal::Waits, [&] { fired.push_back("second"); });
    auto first = loop->timer(kFirst, false, DuringModal::Waits, [&] { fired.push_back("first"); });
    if (monotonicNow() - made < kSecond - kFirst) break;
    second->invalidate();
    first->invalidate();
  }
  g_usleep(static_cast<gulong>(kSecond * G_USEC_PER_SEC) + 50'000);
  auto answering = answerAt(monotonicNow(), [&] {
    // Falls due inside the alert, whose loop does not turn again: GLib finds it due in the same turn
    // as the release of the held firings, and made before it.
    loop->timer(0, false, DuringModal::Waits, [&] { fired.push_back("last"); });
  });
  Alert alert;
  alert.messageText = "Wait";
  AlertsGtk().runModal(alert);
  EXPECT_TRUE(fired.empty());

  ASSERT_TRUE(runUntil([&] { return fired.size() >= 3; }, kWait));
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second", "last"}));
}

// A terminal page that raises an alert while it loads.
constexpr const char* kAlertingPage =
    "<!doctype html><html><body style='margin:0; background: rgb(40, 44, 52)'><p>Terminal</p>"
    "<script>alert('Welcome back');</script></body></html>";
// The cover timer of a start, and a margin past it.
constexpr double kCoverSeconds = 10;
constexpr double kPast = 1;

TEST(ModalLoop, TheCoverStaysBehindAPageAlertInTheFirstSecondsUntilItIsClosed) {
  TestService service;
  service.page("/terminal", kAlertingPage);
  GtkTestPlatform gtk(service, storeBundleInfo());
  gtk.warmUp(service);
  Platform platform = gtk.platform();
  platform.alerts = std::make_shared<AlertsGtk>();
  double start = monotonicNow();
  auto trelk = TrelkController::make(
      std::make_shared<Shared>(platform, std::make_shared<AppInfo>(service.origin(), gtk.bundle)));
  auto view = std::make_unique<TrelkViewGtk>(trelk);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view->widget());
  gtk_widget_show(window);

  bool paintedInside = true, coverInside = false;
  std::string message;
  double shownAt = 0;
  // The load cannot finish while its script waits for the answer, so the start's timer falls due inside
  // the alert.
  auto answering = answerAt(start + kCoverSeconds + kPast, [&] {
    paintedInside = trelk->painted();
    coverInside = gtk_widget_get_visible(view->cover().widget()) && gtk_widget_get_opacity(view->cover().widget()) == 1;
    message = dialogText(shownAlert());
  }, &shownAt);
  ASSERT_TRUE(runUntil([&] { return !message.empty(); }, kCoverSeconds + kWait)) << "the page's alert came and went";
  EXPECT_EQ(message, "Welcome back");
  EXPECT_LT(shownAt - start, kCoverSeconds) << "up before the cover timer fell due";
  EXPECT_FALSE(paintedInside);
  EXPECT_TRUE(coverInside);
  EXPECT_TRUE(runUntil([&] { return trelk->painted(); }, 1)) << "at once once the alert is closed";
  EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_visible(view->cover().widget()); }, kWait));

  view.reset();
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace trelk::e2e
