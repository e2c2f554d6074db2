// The host's navigation, popup, media, dialog and download rules in the real engine: the terminal
// host on the GTK platform against the local HTTPS service, with an "outside" service on another host
// name, and a recorded workspace, alerts and panels standing in for the browser and the user.
#include <gtest/gtest.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "gtk/SignalConnection.h"
#include "gtk/WebViewGtk.h"
#include "gtk/WindowGtk.h"
#include "harness/HostFixture.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/Toplevels.h"
#include "harness/WebProcesses.h"
#include "platform/WebViewValues.h"
#include "shared/AppInfo.h"

namespace trelk::e2e {
namespace {

// Each runUntil below fails its assertion only after this long; the outcome it waits for usually
// comes much sooner.
constexpr double kWait = 20;  // seconds; generous for a loaded machine
// Another host name for the same machine: not one of the service's own hosts.
constexpr const char* kOutsideHost = "localhost";

// Each test gets a started host whose main view shows the service's /terminal page, plus a second
// HTTPS service under kOutsideHost; tests load their own pages with show and read
// workspace->opened for what went to the browser.
class PolicyTest : public HostFixture {
 protected:
  // The certificate and the sign-in domains are set before startHost, so the host starts with
  // whatever rules a subclass set in its constructor.
  void SetUp() override {
    // Lets the engine accept the outside service's certificate under the name localhost, so frames
    // and popups can load from it.
    webkit_web_context_allow_tls_certificate_for_host(gtk.webViews->context(), outside.certificate(), kOutsideHost);
    auto info = std::make_shared<AppInfo>(service.origin(), gtk.bundle, signInDomains);
    // The host's first page; its title "home" is how SetUp knows the start has finished.
    service.page("/terminal", "<!doctype html><title>home</title>");
    startHost(info);
    // A fatal failure here stops the test before its body runs.
    ASSERT_TRUE(runUntil([&] { return title() == "home"; }, kWait));
  }

  std::string outsideUrl(const std::string& path) const {
    return "https://" + std::string(kOutsideHost) + ":" + std::to_string(outside.port()) + path;
  }

  // A main-frame navigation that leaves the app: the address goes to the browser before anything is sent,
  // and the page stays.
  struct LeavingCase {
    // Given to SCOPED_TRACE, so a failure names its case.
    const char* name;
    std::string body;    // the page, with an element "go" to click
    std::string handed;  // what the browser gets
  };
  // Checks that exactly the expected address reached the workspace and that the view kept the
  // page, whose title show sets to its path.
  void expectEachGoesToTheBrowser(const std::vector<LeavingCase>& cases) {
    // Numbers the pages so each case loads its own path: the third case lands on /leave3.
    int page = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Cleared per case so the comparison below sees only this case's hand-off.
      workspace->opened.clear();
      std::string path = "/leave" + std::to_string(++page);
      show(path, c.body);
      run("document.getElementById('go').click()");
      // An ASSERT here returns from this helper, so the cases after a failing one are not run.
      ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
      EXPECT_EQ(workspace->opened, std::vector<std::string>{c.handed});
      // Half a second more lets a late second hand-off or a page change show up before the checks
      // below.
      runFor(0.5);
      EXPECT_EQ(title(), path);
      // Title and URL must both be unchanged: the navigation was stopped, not carried out.
      EXPECT_EQ(trelk->webView()->url(), Url::parse(service.url(path)));
      // An address sent to the browser must not be taken for the app being offline.
      EXPECT_FALSE(trelk->offline());
      // Checked again after the wait, so a case that hands its address over twice fails here even
      // though the first comparison passed.
      EXPECT_EQ(workspace->opened.size(), 1u);
    }
  }

  // A bare 302 whose Location is the given address, so a server can send a navigation across the
  // app's edge.
  ServiceResponse redirectTo(const std::string& address) const {
    ServiceResponse response;
    response.status = 302;
    response.headers = {{"Location", address}};
    return response;
  }

  // A second HTTPS service named "outside"; tests read its requests to prove nothing reached it.
  TestService outside{"outside"};
  // Empty in PolicyTest; a subclass fills it in its constructor, before SetUp builds AppInfo from
  // it.
  std::vector<std::string> signInDomains;
};

// The outside host plays a sign-in provider.
class SignInPopupTest : public PolicyTest {
 protected:
  // Runs before SetUp, so the host starts with localhost as a sign-in domain.
  SignInPopupTest() { signInDomains = {kOutsideHost}; }
};

// Navigation ---------------------------------------------------------------------------------------

TEST_F(PolicyTest, AnOutsideIframeLoadsInsideThePageAndOpensNothing) {
  // The frame reports through postMessage, since the page cannot read a cross-origin frame's
  // title.
  outside.page("/frame", "<!doctype html><script>parent.postMessage('framed', '*')</script>");
  show("/embed", "<script>addEventListener('message', e => document.title = e.data)</script><iframe src='" +
                     outsideUrl("/frame") + "'></iframe>");
  ASSERT_TRUE(runUntil([&] { return title() == "framed"; }, kWait));
  // Exactly one request: the frame loaded once.
  EXPECT_EQ(outside.requestsFor("/frame").size(), 1u);
  EXPECT_TRUE(workspace->opened.empty());
  EXPECT_EQ(trelk->webView()->url(), Url::parse(service.url("/embed")));
}

TEST_F(PolicyTest, AMainFrameNavigationThatLeavesTheAppReachesTheBrowserAndSendsNothingOutside) {
  outside.page("/away", "<!doctype html><title>away</title>");
  // /bounce would send an own address back, but its outside link is stopped before any request, so
  // /landed stays unrequested.
  outside.handle("/bounce", [this](const ServiceRequest&) { return redirectTo(service.url("/landed")); });
  // /hop is an own page and is requested; its redirect target is what the browser must get instead
  // of the engine following it.
  service.handle("/hop", [this](const ServiceRequest&) { return redirectTo(outsideUrl("/away?from=hop")); });
  service.page("/landed", "<!doctype html><title>landed</title>");
  expectEachGoesToTheBrowser({
      {"a link", "<a id=go href='" + outsideUrl("/away?x=1") + "'>away</a>", outsideUrl("/away?x=1")},
      {"a form post",
       "<form method=post action='" + outsideUrl("/away") + "'><input name=secret value=s3><button id=go>go</button></form>",
       outsideUrl("/away")},
      {"an own page redirecting outside", "<a id=go href='/hop'>hop</a>", outsideUrl("/away?from=hop")},
      {"an outside page redirecting to an own page", "<a id=go href='" + outsideUrl("/bounce") + "'>bounce</a>",
       outsideUrl("/bounce")},
      {"a mailto link", "<a id=go href='mailto:someone@example.com'>mail</a>", "mailto:someone@example.com"},
  });
  // Checked after all cases: no link, form post with its secret field, or redirect reached the
  // outside service.
  EXPECT_TRUE(outside.requests().empty());
  // /hop was asked once, by its own case, and its redirect was not followed.
  EXPECT_EQ(service.requestsFor("/hop").size(), 1u);
  EXPECT_TRUE(service.requestsFor("/landed").empty());
}

// A redirect is decided with its own frame: a frame's redirect that comes while the page's own redirect is
// being decided loads in the frame, and the browser gets the page's redirect target.
TEST_F(PolicyTest, AFramesRedirectNeverStandsInForTheMainFramesRedirect) {
  outside.page("/away", "<!doctype html><title>away</title>");
  outside.page("/framed", "<!doctype html><title>framed</title>");
  service.handle("/hop", [this](const ServiceRequest&) { return redirectTo(outsideUrl("/away?from=hop")); });
  service.handle("/frame-hop", [this](const ServiceRequest& request) {
    return redirectTo(outsideUrl("/framed?" + request.query));
  });
  // Both paths hold their requests until answerHeld, so the two redirects can be released
  // together.
  service.hold("/hop");
  service.hold("/frame-hop");
  // Both redirects reach the engine in one turn; a few rounds, since their order in it is the engine's.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    workspace->opened.clear();
    // A new page per round, so each round's title check names that round.
    std::string path = "/race" + std::to_string(round);
    show(path, "<a id=go href='/hop'>hop</a>");
    run("document.getElementById('go').click()");
    // The main frame's /hop request is waiting now; only then is the frame added, so its load
    // starts while the page's is undecided.
    ASSERT_TRUE(runUntil([&] { return service.heldCount() == 1; }, kWait));
    // A frame that starts loading while the page's navigation waits for its answer.
    run("const frame = document.createElement('iframe'); frame.src = '/frame-hop?round=" + std::to_string(round) +
        "'; document.body.append(frame)");
    // Both requests are held; answerHeld then answers them together.
    ASSERT_TRUE(runUntil([&] { return service.heldCount() == 2; }, kWait));
    service.answerHeld();
    // The frame's redirect is followed inside the frame, so the count of /framed requests grows by
    // one a round: round 2 waits for 2.
    ASSERT_TRUE(runUntil([&] { return outside.requestsFor("/framed").size() == std::size_t(round); }, kWait));
    ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
    runFor(0.3);
    // Only the page's redirect target; the frame's /framed?round=N address must never be the one
    // handed over.
    EXPECT_EQ(workspace->opened, std::vector<std::string>{outsideUrl("/away?from=hop")});
    EXPECT_EQ(title(), path);
  }
  // No round requested /away: the page's redirect went to the browser, not the engine.
  EXPECT_TRUE(outside.requestsFor("/away").empty());
}

// A plain-http listener that counts what reaches it.
class PlainHttpCounter {
 public:
  PlainHttpCounter() : server_(soup_server_new(nullptr, nullptr)) {
    // A null path makes one handler serve every path: each request is counted and answered 200.
    soup_server_add_handler(
        server_, nullptr,
        +[](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
          // The lambda has no capture, so the unary + turns it into a C function pointer; self is
          // the counter passed as user data below.
          ++static_cast<PlainHttpCounter*>(self)->requests;
          soup_server_message_set_status(message, 200, nullptr);
        },
        this, nullptr);
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    // The caller owns the list and a reference to each GUri in it; both are released here.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  // Closes the listening socket before releasing the server.
  ~PlainHttpCounter() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  int port() const { return port_; }
  // Counts every request the handler saw; the test expects it to stay 0.
  int requests = 0;

 private:
  SoupServer* server_;
  int port_ = 0;
};

TEST_F(PolicyTest, APlainHttpLinkToAnOwnHostGoesToTheBrowserWithoutARequest) {
  PlainHttpCounter plain;
  std::string address = "http://127.0.0.1:" + std::to_string(plain.port()) + "/terminal";
  show("/links", "<a id=a href='" + address + "'>plain</a>");
  run("document.getElementById('a').click()");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{address});
  runFor(0.5);
  // Still zero after half a second: the engine never contacted the plain listener.
  EXPECT_EQ(plain.requests, 0);
  EXPECT_EQ(title(), "/links");
}

TEST_F(PolicyTest, AnIframeWithAMailtoOrUnknownSchemeLaunchesNothing) {
  show("/frames", "");
  // Neither frame has a load event to wait for: the engine gets a second to try them.
  run("for (const src of ['mailto:someone@example.com', 'x-trelk-unknown:go']) {"
      " const frame = document.createElement('iframe'); frame.src = src; document.body.append(frame) }"
      " setTimeout(() => document.title = 'framed', 1000)");
  // The timer's title change is the only signal; by then both frames had a second to start a
  // handler, and nothing reached the workspace.
  ASSERT_TRUE(runUntil([&] { return title() == "framed"; }, kWait));
  EXPECT_TRUE(workspace->opened.empty());
  EXPECT_EQ(trelk->webView()->url(), Url::parse(service.url("/frames")));
}

// With the outside service stopped, a load of the address would fail; it must still reach the
// browser, and the own page stay with no offline page.
TEST_F(PolicyTest, AnUnreachableOutsideAddressStillOpensTheBrowserAndIsNoOfflinePage) {
  outside.stop();
  show("/links", "");
  run("location.href = '" + outsideUrl("/gone") + "'");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{outsideUrl("/gone")});
  runFor(0.5);
  EXPECT_FALSE(trelk->offline());
  EXPECT_EQ(title(), "/links");
}

// Popups -------------------------------------------------------------------------------------------

TEST_F(PolicyTest, WindowOpenOfAnOwnPageWithAWidthMakesASignInPopupThatItsPageCloses) {
  // An own path, which the popup must load from the service.
  service.page("/live/connect", "<!doctype html><title>connect</title>");
  show("/opener", "");
  // The features string with a width is what makes this a popup; the next test opens the same path
  // without one and it goes to the browser.
  run("window.open('/live/connect', '', 'width=300,height=200')");
  ASSERT_TRUE(runUntil([&] { return trelk->popups().size() == 1; }, kWait));
  // The cast checks the popup is a GTK window, so its GtkWindow and title can be read.
  auto popup = std::dynamic_pointer_cast<WindowGtk>(trelk->popups()[0]);
  ASSERT_TRUE(popup);
  auto popupView = std::dynamic_pointer_cast<WebViewGtk>(popup->contentView());
  ASSERT_TRUE(popupView);
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/live/connect").empty(); }, kWait));
  ASSERT_TRUE(runUntil([&] { return popupView->url() == Url::parse(service.url("/live/connect")); }, kWait));
  // The host gives the window this title whatever the page's own title, here "connect".
  EXPECT_EQ(gtk_window_get_title(popup->gtkWindow()), std::string("Sign in"));
  EXPECT_TRUE(popup->isVisible());
  GtkAllocation area;
  gtk_widget_get_allocation(popupView->widget(), &area);
  // The host sets its own size, 520 by 680, not the 300 by 200 the page asked for.
  EXPECT_EQ(area.width, 520);
  EXPECT_EQ(area.height, 680);
  EXPECT_TRUE(workspace->opened.empty());

  // Only a weak pointer stays, so the test can see the host drop its last reference once the page
  // closes the window.
  std::weak_ptr<Window> weakPopup = popup;
  popup.reset();
  popupView->evaluate("window.close()");
  // Dropped after the call that needs it, so no reference held here keeps the popup alive.
  popupView.reset();
  ASSERT_TRUE(runUntil([&] { return trelk->popups().empty(); }, kWait));
  // Expired means the host let go of the window after removing it from popups(), not just hid it.
  ASSERT_TRUE(runUntil([&] { return weakPopup.expired(); }, kWait));
}

TEST_F(PolicyTest, WindowOpenOfAnOwnPageWithoutAWidthGoesToTheBrowser) {
  show("/opener", "");
  // No features and so no width: the host hands the address to the browser instead of making a
  // popup.
  run("window.open('/live/connect')");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  // The browser gets the absolute address resolved against the page, not the relative
  // '/live/connect'.
  EXPECT_EQ(workspace->opened, std::vector<std::string>{service.url("/live/connect")});
  runFor(0.3);
  EXPECT_TRUE(trelk->popups().empty());
  // The service never saw the path: the engine loaded it nowhere.
  EXPECT_TRUE(service.requestsFor("/live/connect").empty());
}

TEST_F(PolicyTest, AWindowOpenRefusedByItsAddressGivesThePageNull) {
  show("/opener", "");
  // Joining the return value to text makes a refused open show as "opened null".
  run("document.title = 'opened ' + window.open('" + outsideUrl("/elsewhere") + "')");
  // Waits for any change of title, so a non-null return would be caught by the check below.
  ASSERT_TRUE(runUntil([&] { return title() != "/opener"; }, kWait));
  EXPECT_EQ(title(), "opened null");
  EXPECT_EQ(workspace->opened, std::vector<std::string>{outsideUrl("/elsewhere")});
  EXPECT_TRUE(trelk->popups().empty());
  EXPECT_TRUE(outside.requests().empty());
}

TEST_F(SignInPopupTest, ASignInPopupLoadsItsProviderButSendsOtherAddressesToTheBrowser) {
  outside.page("/signin", "<!doctype html><title>provider</title>");
  show("/opener", "");
  // No width here: in SignInPopupTest an address on the sign-in host opens a popup without one.
  run("window.open('" + outsideUrl("/signin") + "')");
  ASSERT_TRUE(runUntil([&] { return trelk->popups().size() == 1; }, kWait));
  auto popupView = std::dynamic_pointer_cast<WebViewGtk>(trelk->popups()[0]->contentView());
  ASSERT_TRUE(runUntil([&] { return popupView->url() == Url::parse(outsideUrl("/signin")); }, kWait));
  EXPECT_TRUE(workspace->opened.empty());

  // Nothing listens there: the address goes to the browser all the same.
  std::string elsewhere = "https://127.0.0.2:" + std::to_string(outside.port()) + "/elsewhere";
  // The navigation starts from the popup's own page, not from the main view.
  popupView->evaluate("location.href = '" + elsewhere + "'");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{elsewhere});
}

// The main web view never sends a request to a sign-in provider, whose pages load only in popups: the
// address goes to the browser instead, and the page stays. Frames and popups load the provider's pages.
TEST_F(SignInPopupTest, NoRequestOfTheMainFrameReachesASignInHostAndTheBrowserGetsTheAddress) {
  outside.page("/signin", "<!doctype html><title>provider</title>");
  // An own path whose redirect points at the sign-in host, covering the server-side route.
  service.handle("/to-signin",
                 [this](const ServiceRequest&) { return redirectTo(outsideUrl("/signin?via=redirect")); });
  expectEachGoesToTheBrowser({
      {"a link", "<a id=go href='" + outsideUrl("/signin?x=1") + "'>sign in</a>", outsideUrl("/signin?x=1")},
      {"a form post",
       "<form method=post action='" + outsideUrl("/signin") +
           "'><input name=secret value=s3><button id=go>go</button></form>",
       outsideUrl("/signin")},
      {"an own page redirecting to it", "<a id=go href='/to-signin'>go</a>", outsideUrl("/signin?via=redirect")},
  });
  // None of the three cases reached the provider, and none opened a popup either.
  EXPECT_TRUE(outside.requests().empty());
  EXPECT_TRUE(trelk->popups().empty());

  workspace->opened.clear();
  // A frame inside an own page may load the provider.
  show("/framed", "<iframe src='" + outsideUrl("/signin?in=frame") + "'></iframe>");
  ASSERT_TRUE(runUntil([&] { return !outside.requestsFor("/signin").empty(); }, kWait));
  // The query shows this request came from the frame.
  EXPECT_EQ(outside.requests().back().query, "in=frame");
  run("window.open('" + outsideUrl("/signin?in=popup") + "')");
  ASSERT_TRUE(runUntil([&] { return trelk->popups().size() == 1; }, kWait));
  auto popupView = std::dynamic_pointer_cast<WebViewGtk>(trelk->popups()[0]->contentView());
  ASSERT_TRUE(runUntil([&] { return popupView->url() == Url::parse(outsideUrl("/signin?in=popup")); }, kWait));
  // Two requests in all: one from the frame, one from the popup.
  EXPECT_EQ(outside.requestsFor("/signin").size(), 2u);
  EXPECT_TRUE(workspace->opened.empty());
  // The main view still shows /framed: opening the popup did not navigate it.
  EXPECT_EQ(title(), "/framed");
}

// A web content process started after the first one ended refuses the same from its start.
TEST_F(SignInPopupTest, TheMainFrameStillSendsNothingToASignInHostAfterItsWebProcessEnded) {
  outside.page("/signin", "<!doctype html><title>provider</title>");
  // Exactly one web content process runs before the kill, so one found afterwards with another pid
  // is its replacement.
  auto processes = webContentProcesses();
  ASSERT_EQ(processes.size(), 1u);
  // SIGKILL ends the process at once; the host must bring the home page back in a new one.
  ASSERT_EQ(::kill(processes[0], SIGKILL), 0);
  ASSERT_TRUE(runUntil(
      [&] {
        auto now = webContentProcesses();
        // All three at once: one process, a new pid, and the home page loaded in it.
        return now.size() == 1 && now[0] != processes[0] && title() == "home";
      },
      kWait));
  expectEachGoesToTheBrowser(
      {{"a link", "<a id=go href='" + outsideUrl("/signin") + "'>sign in</a>", outsideUrl("/signin")}});
  EXPECT_TRUE(outside.requests().empty());
}

// Media --------------------------------------------------------------------------------------------

TEST_F(PolicyTest, TheMicrophoneIsAskedForOnAnOwnPageAndTheCameraDenied) {
  // Mock capture devices let getUserMedia reach the permission step without real hardware.
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view().webKitView()), TRUE);
  show("/media", "<script>function ask(c) { navigator.mediaDevices.getUserMedia(c).then("
                 "() => document.title = 'granted', e => document.title = 'refused ' + e.name) }</script>");
  // Each way the question can end, and what the page gets: only "Allow" allows.
  struct Ending {
    const char* how;
    std::function<void(GtkDialog*)> end;
    const char* title;
  };
  const Ending endings[] = {
      {"Don’t Allow", [](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_REJECT); },
       "refused NotAllowedError"},
      {"closed", [](GtkDialog* dialog) { gtk_widget_destroy(GTK_WIDGET(dialog)); }, "refused NotAllowedError"},
      {"Allow", [](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT); }, "granted"},
  };
  // Each round first sets the title to "asking", so the title left by the previous round cannot
  // satisfy the wait.
  for (const auto& ending : endings) {
    run("document.title = 'asking'; ask({audio: true})");
    GtkDialog* question = nullptr;
    // shownAlert gives the dialog on screen or nullptr; the assignment keeps it for the checks.
    ASSERT_TRUE(runUntil([&] { return (question = shownAlert()) != nullptr; }, kWait)) << ending.how;
    EXPECT_EQ(dialogText(question), "Allow “127.0.0.1” to use your microphone?");
    ending.end(question);
    ASSERT_TRUE(runUntil([&] { return title() == ending.title; }, kWait)) << ending.how << ": " << title();
    // The dialog must be gone before the next round asks again, or that round's wait could find
    // this one.
    EXPECT_TRUE(runUntil([] { return shownAlert() == nullptr; }, kWait)) << ending.how;
  }

  // A request that includes video is refused with no question shown, even when audio is asked
  // along with it.
  for (const char* constraints : {"{video: true}", "{audio: true, video: true}"}) {
    run("document.title = 'asking'; ask(" + std::string(constraints) + ")");
    ASSERT_TRUE(runUntil([&] { return title() == "refused NotAllowedError"; }, kWait)) << constraints;
    EXPECT_EQ(shownAlert(), nullptr);
  }
}

// Page dialogs -------------------------------------------------------------------------------------

TEST_F(PolicyTest, AlertConfirmAndPromptGetTheAnswersOfTheDialogs) {
  // One answer per dialog, in the order the page shows them; the first button is OK and the next
  // Cancel, matching the confirm buttons checked below.
  alerts->answers = {
      {kAlertFirstButtonReturn, ""},           // alert
      {kAlertFirstButtonReturn + 1, ""},       // confirm: Cancel
      {kAlertFirstButtonReturn, ""},           // confirm: OK
      {kAlertFirstButtonReturn, "typed"},      // prompt: OK
      {kAlertFirstButtonReturn + 1, "typed"},  // prompt: Cancel
      {kAlertFirstButtonReturn, ""},           // prompt: OK with an empty field
  };
  show("/dialogs", "");
  // Each dialog blocks until answered, so the title is set only after the sixth.
  run("alert('hello'); const answers = [confirm('first?'), confirm('second?'), prompt('name', 'default'),"
      " prompt('again'), prompt('empty', 'x')]; document.title = JSON.stringify(answers)");
  ASSERT_TRUE(runUntil([&] { return title() != "/dialogs"; }, kWait));
  // Cancel gives false and OK true; OK with "typed" gives the text, Cancel gives null even with
  // text typed, and OK on an empty field gives "" rather than null.
  EXPECT_EQ(title(), R"([false,true,"typed",null,""])");
  ASSERT_EQ(alerts->shown.size(), 6u);
  EXPECT_EQ(alerts->shown[0].messageText, "hello");
  EXPECT_EQ(alerts->shown[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(alerts->shown[1].messageText, "first?");
  EXPECT_EQ(alerts->shown[1].buttons, (std::vector<std::string>{"OK", "Cancel"}));
  // shown[3] is the first prompt; its default value fills the field.
  EXPECT_EQ(alerts->shown[3].messageText, "name");
  EXPECT_EQ(alerts->shown[3].textField, "default");
  // prompt('again') has no default, so its field starts empty.
  EXPECT_EQ(alerts->shown[4].textField, "");
}

TEST_F(PolicyTest, AFileInputGetsTheFilesOfTheOpenPanel) {
  // The files are made under the harness's temporary directory, so they exist when the panel
  // returns them.
  auto folder = files->temporaryDirectory() / "picked";
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.txt", "b.txt"}) std::ofstream(folder / name) << name;
  // Answers in order: the first panel returns both files, the second is cancelled.
  panels->openAnswers = {{PanelResponse::OK, {folder / "a.txt", folder / "b.txt"}}, {PanelResponse::Cancel, {}}};
  // Array-to-string joins the names with commas, giving "a.txt,b.txt".
  show("/upload", "<input type=file multiple id=f onchange=\"document.title = [...this.files].map(f => f.name)\">"
                  "<input type=file id=g oncancel=\"document.title = 'cancelled'\">");
  run("document.getElementById('f').click()");
  ASSERT_TRUE(runUntil([&] { return title() == "a.txt,b.txt"; }, kWait));
  ASSERT_EQ(panels->shown.size(), 1u);
  ASSERT_TRUE(panels->shown[0].open);
  // The multiple attribute lets the panel allow several files; the second input lacks it.
  EXPECT_TRUE(panels->shown[0].open->allowsMultipleSelection);

  run("document.getElementById('g').click()");
  ASSERT_TRUE(runUntil([&] { return panels->shown.size() == 2; }, kWait));
  EXPECT_FALSE(panels->shown[1].open->allowsMultipleSelection);
  // A cancelled panel fires the input's cancel event.
  ASSERT_TRUE(runUntil([&] { return title() == "cancelled"; }, kWait));
  std::error_code ignored;
  // Errors are ignored so cleanup never fails the test.
  std::filesystem::remove_all(files->temporaryDirectory(), ignored);
}

// Downloads ----------------------------------------------------------------------------------------

std::string contents(const std::filesystem::path& file) {
  // Reads the whole file as bytes; a missing file gives an empty string, so a wait on its contents
  // just keeps polling.
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DownloadTest : public PolicyTest {
 protected:
  // The base SetUp starts the host first; then the folder the save panel points into is made.
  void SetUp() override {
    PolicyTest::SetUp();
    folder = files->temporaryDirectory() / "chosen";
    std::filesystem::create_directories(folder);
  }
  // Removes the whole temporary directory, which holds both the chosen folder and heldBase.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(files->temporaryDirectory(), ignored);
  }
  std::filesystem::path heldBase() const { return files->temporaryDirectory() / "TrelkTerminalDownloads"; }
  // True only once heldBase exists and is empty, so a wait on it knows the folder was made and
  // everything in it removed.
  bool heldFoldersGone() const {
    return std::filesystem::exists(heldBase()) && std::filesystem::is_empty(heldBase());
  }
  std::filesystem::path folder;
};

TEST_F(DownloadTest, AResponseTheEngineCannotShowLandsWhereTheSavePanelChose) {
  service.handle("/export", [](const ServiceRequest&) {
    ServiceResponse response;
    // A content type the engine cannot display, so the response becomes a download instead of a
    // page.
    response.contentType = "application/x-trelk-export";
    response.body = "id,name\n1,trelk\n";
    // The suggested name reaches the save panel's name field.
    response.headers = {{"Content-Disposition", "attachment; filename=\"report.csv\""}};
    return response;
  });
  auto chosen = folder / "mine.csv";
  {
    // A file already at the chosen path: the download must replace its contents.
    std::ofstream old(chosen);
    old << "old contents";
  }
  panels->saveAnswers.push_back({PanelResponse::OK, chosen});
  show("/exports", "");
  run("location.href = '/export'");
  // Waits on the exact contents, so the old text left in place would keep it waiting.
  ASSERT_TRUE(runUntil([&] { return contents(chosen) == "id,name\n1,trelk\n"; }, kWait));
  ASSERT_EQ(panels->shown.size(), 1u);
  ASSERT_TRUE(panels->shown[0].save);
  EXPECT_EQ(panels->shown[0].save->nameFieldStringValue, "report.csv");
  // No sheet window: the panel is shown on its own, not attached to the host window.
  EXPECT_EQ(panels->shown[0].sheetWindow, nullptr);
  ASSERT_TRUE(runUntil([&] { return heldFoldersGone(); }, kWait));
  // No save is left pending in the host once the file is written.
  EXPECT_TRUE(trelk->saves().empty());
  // One file in the folder: the download replaced mine.csv and left nothing beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(title(), "/exports");
  EXPECT_TRUE(alerts->errors.empty());
}

TEST_F(DownloadTest, ALinkMarkedForDownloadIsSavedEvenForAnOwnPage) {
  service.page("/notes", "<!doctype html><title>notes</title>");
  auto chosen = folder / "notes.html";
  panels->saveAnswers.push_back({PanelResponse::OK, chosen});
  // The download attribute makes even an own page a download, saved where the panel chose instead
  // of shown.
  show("/links", "<a id=a href='/notes' download='notes.html'>notes</a>");
  run("document.getElementById('a').click()");
  // Waits for both the file and the held folder being emptied.
  ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(chosen) && heldFoldersGone(); }, kWait));
  // The file holds the page's markup as served, byte for byte.
  EXPECT_EQ(contents(chosen), "<!doctype html><title>notes</title>");
  EXPECT_EQ(title(), "/links");
}

// The engine's top-frame rules stop such a link like any other top-level load, and WebKitGTK does not
// say that a navigation is marked for download: the browser gets it, and downloads it there.
TEST_F(DownloadTest, ALinkMarkedForDownloadToAnOutsideAddressGoesToTheBrowserWithoutARequest) {
  outside.page("/notes.txt", "outside notes");
  // A bare download attribute, on an outside address.
  show("/links", "<a id=a href='" + outsideUrl("/notes.txt") + "' download>notes</a>");
  run("document.getElementById('a').click()");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{outsideUrl("/notes.txt")});
  runFor(0.5);
  // The browser gets the address; neither the outside service nor a save panel saw it.
  EXPECT_TRUE(outside.requests().empty());
  EXPECT_TRUE(panels->shown.empty());
  EXPECT_EQ(title(), "/links");
}

TEST_F(DownloadTest, CancellingTheSavePanelCancelsTheDownload) {
  service.handle("/export", [](const ServiceRequest&) {
    ServiceResponse response;
    // An octet-stream body is downloaded; with no Content-Disposition there is no suggested name.
    response.contentType = "application/octet-stream";
    response.body = "data";
    return response;
  });
  // The engine's own download must end as cancelled, not merely be forgotten by the host.
  struct EngineSide {
    // The engine's error code if the download failed; empty otherwise.
    std::optional<int> failure;
    bool finished = false;
  } engine;
  // Connected before the navigation so the download is caught as it starts; each download gets
  // both handlers with the same EngineSide, which is declared first and so outlives this
  // connection.
  SignalConnection started(gtk.webViews->context(), "download-started",
                           G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
                             // The lambdas have no captures, so + turns them into plain function
                             // pointers for G_CALLBACK; the EngineSide arrives as user data.
                             g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer side) {
                               static_cast<EngineSide*>(side)->failure = error->code;
                             }), data);
                             g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer side) {
                               static_cast<EngineSide*>(side)->finished = true;
                             }), data);
                           }),
                           &engine);
  show("/exports", "");
  run("location.href = '/export'");
  // This is the panel whose cancel is tested; no save answer is queued for it.
  ASSERT_TRUE(runUntil([&] { return panels->shown.size() == 1; }, kWait));
  ASSERT_TRUE(runUntil([&] { return engine.finished; }, kWait)) << "the engine's download never ended";
  // The engine reports a cancel by the user, not some other failure, and finished still fires
  // after failed.
  EXPECT_EQ(engine.failure, std::optional<int>(WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER));
  runFor(0.5);
  EXPECT_TRUE(trelk->saves().empty());
  // The held base may never have been made; if it was, it must be empty.
  EXPECT_TRUE(!std::filesystem::exists(heldBase()) || std::filesystem::is_empty(heldBase()));
  // Nothing reached the chosen folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace trelk::e2e
