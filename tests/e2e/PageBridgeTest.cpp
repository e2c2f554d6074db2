// The page bridge in the real engine: messages reach the core through the web process extension with
// the sender facts the engine gives, replies reach the page, and the commands that need the platform
// (the browser sheet, push registration) run on the Linux ports.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/AppleIdAuthorizerGtk.h"
#include "gtk/NotificationCenterGtk.h"
#include "gtk/RandomGtk.h"
#include "gtk/RemoteNotificationsGtk.h"
#include "gtk/WebAuthSessionGtk.h"
#include "gtk/WebViewGtk.h"
#include "gtk/WindowsGtk.h"
#include "gtk/webext/ScriptMessageProtocol.h"
#include "harness/GtkTestPlatform.h"
#include "harness/PageScripts.h"
#include "harness/RunLoop.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "platform/WebViewValues.h"
#include "push/TrelkPush.h"
#include "shared/AppInfo.h"
#include "signin/TrelkSignIn.h"
#include "sim/SimWorkspace.h"

namespace trelk {
namespace {

using e2e::runFor;
using e2e::runUntil;

// Records every reply the page receives; "post" sends a message from the top-level document.
constexpr const char* kTerminalPage = R"(<!doctype html><html><body>
<script>
window.replies = [];
window.__trelkNative = (id, reply) => { window.replies.push({id, reply}); };
window.post = (body) => window.webkit.messageHandlers.trelkNative.postMessage(body);
addEventListener('pageshow', (event) => { window.restored = event.persisted; });
</script>
<iframe id="frame" src="/frame"></iframe>
</body></html>)";

// A document on an own host, embedded in the terminal page, that posts a request of its own.
constexpr const char* kFramePage = R"(<!doctype html><script>
window.webkit.messageHandlers.trelkNative.postMessage(
    {id: 99, cmd: "openExternal", args: {url: "https://example.com/from-frame"}});
window.posted = true;
</script>)";

// A top-level page that posts one request when it loads.
std::string postingPage(int id, const std::string& url) {
  return R"(<!doctype html><script>
window.webkit.messageHandlers.trelkNative.postMessage({id: )" +
         std::to_string(id) + R"(, cmd: "openExternal", args: {url: ")" + url + R"("}});
window.posted = true;
</script>)";
}

// Counts the page messages that reach this process from the web views other than one, as they arrive:
// before the bridge has seen them.
class ArrivingMessages {
 public:
  explicit ArrivingMessages(WebKitWebView* besides)
      : besides_(besides),
        signal_(g_signal_lookup("user-message-received", WEBKIT_TYPE_WEB_VIEW)),
        hook_(g_signal_add_emission_hook(signal_, 0, &ArrivingMessages::arrived, this, nullptr)) {}
  ~ArrivingMessages() { g_signal_remove_emission_hook(signal_, hook_); }
  ArrivingMessages(const ArrivingMessages&) = delete;
  ArrivingMessages& operator=(const ArrivingMessages&) = delete;

  int count = 0;

 private:
  static gboolean arrived(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* self = static_cast<ArrivingMessages*>(data);
    auto* message = WEBKIT_USER_MESSAGE(g_value_get_object(&values[1]));
    if (g_value_get_object(&values[0]) != self->besides_ &&
        g_strcmp0(webkit_user_message_get_name(message), webext::kScriptMessage) == 0) {
      ++self->count;
    }
    return TRUE;
  }

  WebKitWebView* besides_;
  guint signal_;
  gulong hook_;
};

std::string queryValue(const std::string& query, const std::string& name) {
  auto items = Url::parse("x:?" + query)->queryItems();
  auto value = TrelkSignIn::queryValue(name, items);
  return value.value_or("");
}

class PageBridge : public testing::Test {
 protected:
  explicit PageBridge(Json bundleInfo = e2e::directBundleInfo()) : gtk(service, std::move(bundleInfo)) {}

  void SetUp() override {
    service.page("/terminal", kTerminalPage);
    service.page("/frame", kFramePage);
    // A name the service knows the host by that is not one of its own hosts.
    webkit_web_context_allow_tls_certificate_for_host(gtk.webViews->context(), service.certificate(), "localhost");

    Platform platform = gtk.platform();
    platform.workspace = workspace;
    platform.windows = windows;
    platform.notificationCenter = std::make_shared<NotificationCenterGtk>(gtk.mainLoop);
    platform.remoteNotifications = remote;
    platform.webAuthSessions = std::make_shared<WebAuthSessionsGtk>(gtk.webViews->context());
    platform.appleIdAuthorizer = std::make_shared<AppleIdAuthorizerGtk>(gtk.mainLoop);
    platform.random = std::make_shared<RandomGtk>();
    // The other name may load as a top-level page in popups, as a sign-in provider's does.
    shared = std::make_shared<Shared>(
        platform, std::make_shared<AppInfo>(service.origin(), gtk.bundle, std::vector<std::string>{"localhost"}));
    // What the application delegate does with the registration outcome.
    remote->didFail = [weak = std::weak_ptr<Shared>(shared)](const Error&) {
      if (auto owner = weak.lock()) owner->push().didFail();
    };

    trelk = TrelkController::make(shared);
    window = windows->makeWindow({900, 700}, {true, true, true, true});
    window->setContentView(trelk->webView());
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runUntil([&] { return pageValue("window.replies !== undefined") == true; }, 20))
        << "the terminal page did not load";
  }

  void TearDown() override {
    trelk.reset();
    window.reset();
  }

  WebKitWebView* mainView() const { return std::dynamic_pointer_cast<WebViewGtk>(trelk->webView())->webKitView(); }

  // The value of a script in a web view, once the engine answers.
  static Json valueIn(WebView& view, const std::string& script) {
    return e2e::pageValue(view, script).value_or(Json("(none)"));
  }
  Json pageValue(const std::string& script) { return valueIn(*trelk->webView(), script); }

  void post(const Json& body) { trelk->webView()->evaluate("window.post(" + body.dump() + ")"); }

  // The replies the page has received so far, as {id: reply}.
  Json replies() { return pageValue("window.replies"); }
  std::optional<Json> replyTo(int id) {
    for (const auto& entry : replies()) {
      if (entry.at("id") == id) return entry.at("reply");
    }
    return std::nullopt;
  }
  // Waits for the reply to this request.
  Json awaitReply(int id, double seconds = 10) {
    std::optional<Json> reply;
    runUntil([&] { return (reply = replyTo(id)).has_value(); }, seconds);
    return reply.value_or(Json("(no reply)"));
  }

  std::shared_ptr<WebAuthSessionGtk> sheet() {
    return std::dynamic_pointer_cast<WebAuthSessionGtk>(shared->signIn().webSession());
  }

  e2e::TestService service;
  e2e::GtkTestPlatform gtk;
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>();
  std::shared_ptr<WindowsGtk> windows = std::make_shared<WindowsGtk>(gtk.defaults);
  std::shared_ptr<RemoteNotificationsGtk> remote = std::make_shared<RemoteNotificationsGtk>(gtk.mainLoop);
  std::shared_ptr<Shared> shared;
  std::shared_ptr<TrelkController> trelk;
  std::shared_ptr<Window> window;
};

TEST_F(PageBridge, ARequestFromThePageIsAnsweredThroughItsReplyFunction) {
  post({{"id", 7}, {"cmd", "openNotificationSettings"}});
  post({{"id", 8}, {"cmd", "noSuchCommand"}});
  post({{"id", 4.0}, {"cmd", "signin"}, {"args", {1, 2}}});
  EXPECT_EQ(awaitReply(7), Json::object());
  EXPECT_EQ(awaitReply(8), Json({{"error", "unknown"}}));
  EXPECT_EQ(awaitReply(4), Json({{"error", "unknown"}}));
}

TEST_F(PageBridge, ThePageCannotForgeTheSenderByReplacingWhatItSees) {
  // The page keeps the real function, then replaces window.webkit and JSON.stringify.
  trelk->webView()->evaluate(R"(
    const keep = window.webkit.messageHandlers.trelkNative.postMessage;
    window.webkit = {messageHandlers: {trelkNative: {postMessage: () => {}}}};
    JSON.stringify = () => '{"id": 66, "cmd": "openExternal", "args": {"url": "https://forged.example/"}}';
    keep({id: 5, cmd: "noSuchCommand"});)");
  EXPECT_EQ(awaitReply(5), Json({{"error", "unknown"}}));
  EXPECT_FALSE(replyTo(66));
  EXPECT_TRUE(workspace->opened.empty());
}

TEST_F(PageBridge, AMessageFromAnEmbeddedDocumentOnAnOwnHostGetsNoReply) {
  ASSERT_TRUE(runUntil([&] { return pageValue("document.getElementById('frame').contentWindow.posted === true") == true; },
                       10));
  // A request from the top-level document after the embedded one: its reply proves the other was seen
  // and dropped, not still on its way.
  post({{"id", 100}, {"cmd", "openExternal"}, {"args", {{"url", "https://example.com/from-page"}}}});
  EXPECT_EQ(awaitReply(100), Json::object());
  EXPECT_FALSE(replyTo(99));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{"https://example.com/from-page"});
}

TEST_F(PageBridge, AMessageFromATopLevelPageIsAcceptedOnlyOnAnOwnHost) {
  service.page("/other-own", postingPage(97, "https://example.com/own"));
  service.page("/other-foreign", postingPage(98, "https://example.com/foreign"));
  // A second top-level web view that shares the terminal's message handlers, as a popup does.
  WebViewConfiguration configuration;
  configuration.relatedView = trelk->webView();
  auto other = gtk.webViews->make(configuration);

  other->load(*Url::parse(service.url("/other-own")), 30);
  ASSERT_TRUE(runUntil([&] { return valueIn(*other, "window.posted === true") == true; }, 15));
  EXPECT_EQ(awaitReply(97), Json::object());

  // The same service under a name that is not an own host. Once its message has reached the bridge, a
  // reply to it would come before the reply to a later request.
  ArrivingMessages arriving(mainView());
  other->load(*Url::parse("https://localhost:" + std::to_string(service.port()) + "/other-foreign"), 30);
  ASSERT_TRUE(runUntil([&] { return arriving.count == 1; }, 15));
  post({{"id", 101}, {"cmd", "noSuchCommand"}});
  EXPECT_EQ(awaitReply(101), Json({{"error", "unknown"}}));
  EXPECT_FALSE(replyTo(98));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{"https://example.com/own"});
}

// The sender's origin is the engine's, read where the page cannot reach: a page that replaces what it
// calls its origin is still known by its own.
TEST_F(PageBridge, APageThatReplacesItsOriginIsStillKnownByItsOwn) {
  service.page("/spoof", R"(<!doctype html><script>
self.origin = ")" + service.origin() + R"(";
window.posted = self.origin;
window.webkit.messageHandlers.trelkNative.postMessage(
    {id: 90, cmd: "openExternal", args: {url: "https://example.com/spoofed"}});
</script>)");
  // A popup on a sign-in host: a top-level page that is not own.
  ArrivingMessages arriving(mainView());
  trelk->webView()->evaluate("window.open('https://localhost:" + std::to_string(service.port()) + "/spoof')");
  ASSERT_TRUE(runUntil([&] { return arriving.count == 1; }, 15));
  ASSERT_EQ(trelk->popups().size(), 1u);
  auto popup = std::dynamic_pointer_cast<WebView>(trelk->popups()[0]->contentView());
  EXPECT_EQ(valueIn(*popup, "window.posted"), service.origin());
  post({{"id", 91}, {"cmd", "noSuchCommand"}});
  EXPECT_EQ(awaitReply(91), Json({{"error", "unknown"}}));
  EXPECT_FALSE(replyTo(90));
  EXPECT_TRUE(workspace->opened.empty());
}

TEST_F(PageBridge, APopupOpenedByAPopupReachesTheOneBridge) {
  service.page("/first", R"(<!doctype html><title>first</title>)");
  service.page("/second", postingPage(61, "https://example.com/from-second"));
  trelk->webView()->evaluate("window.open('/first', '', 'width=300')");
  ASSERT_TRUE(runUntil([&] { return trelk->popups().size() == 1; }, 15));
  auto first = std::dynamic_pointer_cast<WebView>(trelk->popups()[0]->contentView());
  ASSERT_TRUE(runUntil([&] { return valueIn(*first, "document.title") == "first"; }, 15));
  first->evaluate("window.open('/second', '', 'width=300')");
  EXPECT_EQ(awaitReply(61, 15), Json::object());
  EXPECT_EQ(trelk->popups().size(), 2u);
  EXPECT_EQ(workspace->opened, std::vector<std::string>{"https://example.com/from-second"});
}

TEST_F(PageBridge, ThePageRestoredByBackAnswersAndRunsCommands) {
  service.page("/b", "<!doctype html><title>b</title>");
  trelk->webView()->evaluate("location.href = '/b'");
  ASSERT_TRUE(runUntil([&] { return pageValue("document.title") == "b"; }, 15));
  trelk->webView()->evaluate("history.back()");
  ASSERT_TRUE(runUntil([&] { return pageValue("window.restored") == true; }, 15))
      << "the page did not come back from the back/forward cache";
  EXPECT_EQ(service.requestsFor("/terminal").size(), 1u);
  post({{"id", 71}, {"cmd", "noSuchCommand"}});
  post({{"id", 72}, {"cmd", "openExternal"}, {"args", {{"url", "https://example.com/restored"}}}});
  EXPECT_EQ(awaitReply(71), Json({{"error", "unknown"}}));
  EXPECT_EQ(awaitReply(72), Json::object());
  EXPECT_EQ(workspace->opened, std::vector<std::string>{"https://example.com/restored"});
}

TEST_F(PageBridge, ABodyWithALoneSurrogateIsReadLikeAnyOtherText) {
  // The engine writes a lone surrogate as an escape that JSON readers refuse.
  trelk->webView()->evaluate(R"(
    window.post({id: 81, cmd: "\ud800"});
    window.post({id: 82, cmd: "openExternal", args: {url: "https://example.com/kept", "odd\udc00key": "\udbff"}});)");
  EXPECT_EQ(awaitReply(81), Json({{"error", "unknown"}}));
  EXPECT_EQ(awaitReply(82), Json::object());
  EXPECT_EQ(workspace->opened, std::vector<std::string>{"https://example.com/kept"});
}

TEST_F(PageBridge, GroundRecoloursWithoutAReply) {
  post({{"id", 11}, {"cmd", "ground"}, {"args", {{"color", "rgb(250, 250, 250)"}}}});
  ASSERT_TRUE(runUntil([&] { return trelk->ground() == Color{250.0 / 255, 250.0 / 255, 250.0 / 255, 1}; }, 10));
  post({{"id", 12}, {"cmd", "noSuchCommand"}});
  awaitReply(12);
  EXPECT_FALSE(replyTo(11));
}

TEST_F(PageBridge, OpenExternalOpensOnlyHttpsAndAlwaysAnswers) {
  post({{"id", 21}, {"cmd", "openExternal"}, {"args", {{"url", "http://example.com/plain"}}}});
  post({{"id", 22}, {"cmd", "openExternal"}, {"args", {{"url", "https://example.com/secure"}}}});
  EXPECT_EQ(awaitReply(21), Json::object());
  EXPECT_EQ(awaitReply(22), Json::object());
  EXPECT_EQ(workspace->opened, std::vector<std::string>{"https://example.com/secure"});
}

TEST_F(PageBridge, PushRegistrationFailsOnLinux) {
  post({{"id", 31}, {"cmd", "pushRegister"}});
  EXPECT_EQ(awaitReply(31), Json({{"error", "register"}}));
}

// ---- The browser sheet

class SignInSheet : public PageBridge {
 protected:
  // The service's sign-in page sends the browser to the callback with this state and the rest.
  void redirectWith(std::function<std::string(const std::string& sentState)> state,
                    std::string rest = "&id_token=tok.en-1&name=Ada%20Lovelace") {
    service.handle("/live/app-signin.php", [state, rest](const e2e::ServiceRequest& request) {
      e2e::ServiceResponse response;
      response.status = 302;
      response.headers.push_back(
          {"Location", "trelkterminal://signin?state=" + state(queryValue(request.query, "state")) + rest});
      return response;
    });
  }
};

TEST_F(SignInSheet, SignsInThroughTheServicePageWithTheAppsCookies) {
  service.handle("/set-cookie", [](const e2e::ServiceRequest&) {
    e2e::ServiceResponse response;
    response.headers.push_back({"Set-Cookie", "session=kept; Path=/; Secure"});
    return response;
  });
  trelk->webView()->evaluate("fetch('/set-cookie')");
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/set-cookie").empty(); }, 10));
  runFor(0.2);
  redirectWith([](const std::string& sent) { return sent; });

  post({{"id", 41}, {"cmd", "signIn"}, {"args", {{"provider", "google"}}}});
  EXPECT_EQ(awaitReply(41, 30), Json({{"id_token", "tok.en-1"}, {"name", "Ada Lovelace"}}));

  auto requests = service.requestsFor("/live/app-signin.php");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(queryValue(requests[0].query, "state").size(), 32u);
  EXPECT_EQ(requests[0].query.find("provider"), std::string::npos) << "only Apple names its provider";
  EXPECT_NE(requests[0].header("cookie").find("session=kept"), std::string::npos)
      << "the sheet shares the app's website data";
  EXPECT_EQ(sheet(), nullptr);
}

TEST_F(SignInSheet, IsAModalWindowOnTheAppWindowAndSendsAppleAsTheProvider) {
  service.page("/live/app-signin.php", "<!doctype html><title>Sign in</title><p>Choose an account</p>");
  post({{"id", 42}, {"cmd", "signIn"}, {"args", {{"provider", "apple"}}}});
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/live/app-signin.php").empty(); }, 15));
  ASSERT_NE(sheet(), nullptr);
  GtkWindow* sheetWindow = sheet()->window();
  ASSERT_NE(sheetWindow, nullptr);
  EXPECT_TRUE(gtk_window_get_modal(sheetWindow));
  EXPECT_EQ(gtk_window_get_transient_for(sheetWindow), std::dynamic_pointer_cast<WindowGtk>(window)->gtkWindow());
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(sheetWindow)));
  EXPECT_EQ(queryValue(service.requestsFor("/live/app-signin.php")[0].query, "provider"), "apple");

  // The user closes it.
  gtk_window_close(sheetWindow);
  EXPECT_EQ(awaitReply(42), Json({{"cancelled", true}}));
  EXPECT_EQ(sheet(), nullptr);
}

TEST_F(SignInSheet, ACallbackWithAnotherStateFailsReadably) {
  redirectWith([](const std::string& sent) { return sent + "x"; });
  post({{"id", 43}, {"cmd", "signIn"}});
  EXPECT_EQ(awaitReply(43, 30),
            Json({{"error", "failed"}, {"message", "Sign-in could not be confirmed. Try again."}}));
}

TEST_F(SignInSheet, ACallbackAsTheEngineWritesItAlwaysAnswersThePage) {
  struct Case {
    const char* rest;
    Json reply;
  } cases[] = {
      // The engine leaves these raw in the address it reports.
      {"&id_token=tok.en-2&name=Ada|L[1]{2}^`", {{"id_token", "tok.en-2"}, {"name", "Ada|L[1]{2}^`"}}},
      // Not UTF-8 once decoded: no name; no token.
      {"&id_token=tok.en-3&name=Ada%FF", {{"id_token", "tok.en-3"}, {"name", ""}}},
      {"&id_token=tok%C3&name=Ada", {{"error", "failed"}, {"message", "Sign-in did not finish. Try again."}}},
  };
  int id = 44;
  for (const auto& c : cases) {
    redirectWith([](const std::string& sent) { return sent; }, c.rest);
    post({{"id", id}, {"cmd", "signIn"}});
    EXPECT_EQ(awaitReply(id, 30), c.reply) << c.rest;
    ASSERT_TRUE(runUntil([&] { return sheet() == nullptr; }, 10));
    ++id;
  }
}

TEST_F(SignInSheet, ASheetItsMakerLetsGoShowsUntilClosedAnswersOnceAndThenGoes) {
  service.page("/live/app-signin.php", "<!doctype html><title>Sign in</title>");
  int answers = 0;
  std::optional<Url> answeredUrl;
  std::optional<Error> answeredError;
  auto made = std::make_shared<WebAuthSessionGtk>(
      gtk.webViews->context(), *Url::parse(service.url("/live/app-signin.php")), "trelkterminal",
      [&](std::optional<Url> url, std::optional<Error> error) {
        ++answers;
        answeredUrl = std::move(url);
        answeredError = std::move(error);
      });
  made->presentationAnchor = [this] { return window; };
  ASSERT_TRUE(made->start());
  std::weak_ptr<WebAuthSessionGtk> sheet = made;
  GtkWindow* sheetWindow = made->window();
  made.reset();
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/live/app-signin.php").empty(); }, 15));
  runFor(0.2);
  ASSERT_FALSE(sheet.expired()) << "a sheet that shows keeps itself";
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(sheetWindow)));

  // Closed twice before it has gone.
  gtk_window_close(sheetWindow);
  gtk_window_close(sheetWindow);
  ASSERT_TRUE(runUntil([&] { return sheet.expired(); }, 10));
  runFor(0.2);
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(answeredUrl);
  ASSERT_TRUE(answeredError);
  EXPECT_EQ(answeredError->code, kWebAuthSessionErrorCanceledLogin);
  GList* toplevels = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_find(toplevels, sheetWindow), nullptr) << "its window is destroyed";
  g_list_free(toplevels);
}

class StoreBuild : public PageBridge {
 protected:
  StoreBuild() : PageBridge(e2e::storeBundleInfo()) {}
};

TEST_F(StoreBuild, AppleSignInSaysTheSystemHasNoAppleIdSheet) {
  post({{"id", 51}, {"cmd", "signIn"}, {"args", {{"provider", "apple"}}}});
  EXPECT_EQ(awaitReply(51),
            Json({{"error", "failed"}, {"message", "Sign in with Apple is not available on this system."}}));
  EXPECT_TRUE(service.requestsFor("/live/app-signin.php").empty());
}

}  // namespace
}  // namespace trelk
