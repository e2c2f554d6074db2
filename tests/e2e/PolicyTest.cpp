// The host's navigation, popup, media, dialog and download rules in the real engine: the terminal
// host on the GTK platform against the local HTTPS service, with an "outside" service on another host
// name, and a recorded workspace, alerts and panels standing in for the browser and the user.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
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
#include "host/AppInfo.h"

namespace trelk::e2e {
namespace {

constexpr double kWait = 20;  // seconds; generous for a loaded machine
// Another host name for the same machine: not one of the service's own hosts.
constexpr const char* kOutsideHost = "localhost";

class PolicyTest : public HostFixture {
 protected:
  void SetUp() override {
    webkit_web_context_allow_tls_certificate_for_host(gtk.webViews->context(), outside.certificate(), kOutsideHost);
    auto info = std::make_shared<AppInfo>(service.origin(), gtk.bundle, std::vector<std::string>{kOutsideHost});
    service.page("/terminal", "<!doctype html><title>home</title>");
    startHost(info);
    ASSERT_TRUE(runUntil([&] { return title() == "home"; }, kWait));
  }

  std::string title() const {
    const char* text = webkit_web_view_get_title(view().webKitView());
    return text ? text : "";
  }
  std::string outsideUrl(const std::string& path) const {
    return "https://" + std::string(kOutsideHost) + ":" + std::to_string(outside.port()) + path;
  }
  // Loads an own page with this body and waits for it.
  void show(const std::string& path, const std::string& body) {
    service.page(path, "<!doctype html><title>" + path + "</title><body>" + body + "</body>");
    trelk->webView()->load(*Url::parse(service.url(path)), 60);
    ASSERT_TRUE(runUntil([&] { return title() == path; }, kWait));
  }
  void run(const std::string& script) { trelk->webView()->evaluate(script); }

  TestService outside{"outside"};
};

// Navigation ---------------------------------------------------------------------------------------

TEST_F(PolicyTest, AnOutsideIframeLoadsInsideThePageAndOpensNothing) {
  outside.page("/frame", "<!doctype html><script>parent.postMessage('framed', '*')</script>");
  show("/embed", "<script>addEventListener('message', e => document.title = e.data)</script><iframe src='" +
                     outsideUrl("/frame") + "'></iframe>");
  ASSERT_TRUE(runUntil([&] { return title() == "framed"; }, kWait));
  EXPECT_TRUE(workspace->opened.empty());
  EXPECT_EQ(trelk->webView()->url(), Url::parse(service.url("/embed")));
}

TEST_F(PolicyTest, AMainFrameLinkToAnOutsideAddressOpensTheBrowserAndThePageStays) {
  outside.page("/away", "<!doctype html><title>away</title>");
  show("/links", "<a id=a href='" + outsideUrl("/away?x=1") + "'>away</a>");
  run("document.getElementById('a').click()");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{outsideUrl("/away?x=1")});
  runFor(0.5);
  EXPECT_EQ(title(), "/links");
  EXPECT_EQ(trelk->webView()->url(), Url::parse(service.url("/links")));
  EXPECT_FALSE(trelk->offline());
  EXPECT_EQ(workspace->opened.size(), 1u);
}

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
  service.page("/live/connect", "<!doctype html><title>connect</title>");
  show("/opener", "");
  run("window.open('/live/connect', '', 'width=300,height=200')");
  ASSERT_TRUE(runUntil([&] { return trelk->popups().size() == 1; }, kWait));
  auto popup = std::dynamic_pointer_cast<WindowGtk>(trelk->popups()[0]);
  ASSERT_TRUE(popup);
  auto popupView = std::dynamic_pointer_cast<WebViewGtk>(popup->contentView());
  ASSERT_TRUE(popupView);
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/live/connect").empty(); }, kWait));
  ASSERT_TRUE(runUntil([&] { return popupView->url() == Url::parse(service.url("/live/connect")); }, kWait));
  EXPECT_EQ(gtk_window_get_title(popup->gtkWindow()), std::string("Sign in"));
  EXPECT_TRUE(popup->isVisible());
  GtkAllocation area;
  gtk_widget_get_allocation(popupView->widget(), &area);
  EXPECT_EQ(area.width, 520);
  EXPECT_EQ(area.height, 680);
  EXPECT_TRUE(workspace->opened.empty());

  std::weak_ptr<Window> weakPopup = popup;
  popup.reset();
  popupView->evaluate("window.close()");
  popupView.reset();
  ASSERT_TRUE(runUntil([&] { return trelk->popups().empty(); }, kWait));
  ASSERT_TRUE(runUntil([&] { return weakPopup.expired(); }, kWait));
}

TEST_F(PolicyTest, WindowOpenOfAnOwnPageWithoutAWidthGoesToTheBrowser) {
  show("/opener", "");
  run("window.open('/live/connect')");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{service.url("/live/connect")});
  runFor(0.3);
  EXPECT_TRUE(trelk->popups().empty());
  EXPECT_TRUE(service.requestsFor("/live/connect").empty());
}

TEST_F(PolicyTest, ASignInPopupLoadsItsProviderButSendsOtherAddressesToTheBrowser) {
  outside.page("/signin", "<!doctype html><title>provider</title>");
  show("/opener", "");
  run("window.open('" + outsideUrl("/signin") + "')");
  ASSERT_TRUE(runUntil([&] { return trelk->popups().size() == 1; }, kWait));
  auto popupView = std::dynamic_pointer_cast<WebViewGtk>(trelk->popups()[0]->contentView());
  ASSERT_TRUE(runUntil([&] { return popupView->url() == Url::parse(outsideUrl("/signin")); }, kWait));
  EXPECT_TRUE(workspace->opened.empty());

  // Nothing listens there: the address goes to the browser all the same.
  std::string elsewhere = "https://127.0.0.2:" + std::to_string(outside.port()) + "/elsewhere";
  popupView->evaluate("location.href = '" + elsewhere + "'");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{elsewhere});
}

// Media --------------------------------------------------------------------------------------------

// The question dialog the engine side shows, if one is up.
GtkDialog* shownQuestion() {
  return GTK_DIALOG(lastShown([](GtkWindow* window) { return GTK_IS_MESSAGE_DIALOG(window); }));
}

TEST_F(PolicyTest, TheMicrophoneIsAskedForOnAnOwnPageAndTheCameraDenied) {
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view().webKitView()), TRUE);
  show("/media", "<script>function ask(c) { navigator.mediaDevices.getUserMedia(c).then("
                 "() => document.title = 'granted', e => document.title = 'refused ' + e.name) }</script>");
  run("ask({audio: true})");
  GtkDialog* question = nullptr;
  ASSERT_TRUE(runUntil([&] { return (question = shownQuestion()) != nullptr; }, kWait));
  EXPECT_EQ(dialogText(question), "Allow “127.0.0.1” to use your microphone?");
  gtk_dialog_response(question, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(runUntil([&] { return title() == "granted"; }, kWait));

  for (const char* constraints : {"{video: true}", "{audio: true, video: true}"}) {
    run("document.title = 'asking'; ask(" + std::string(constraints) + ")");
    ASSERT_TRUE(runUntil([&] { return title() == "refused NotAllowedError"; }, kWait)) << constraints;
    EXPECT_EQ(shownQuestion(), nullptr);
  }
}

// Page dialogs -------------------------------------------------------------------------------------

TEST_F(PolicyTest, AlertConfirmAndPromptGetTheAnswersOfTheDialogs) {
  alerts->answers = {
      {kAlertFirstButtonReturn, ""},           // alert
      {kAlertFirstButtonReturn + 1, ""},       // confirm: Cancel
      {kAlertFirstButtonReturn, ""},           // confirm: OK
      {kAlertFirstButtonReturn, "typed"},      // prompt: OK
      {kAlertFirstButtonReturn + 1, "typed"},  // prompt: Cancel
      {kAlertFirstButtonReturn, ""},           // prompt: OK with an empty field
  };
  show("/dialogs", "");
  run("alert('hello'); const answers = [confirm('first?'), confirm('second?'), prompt('name', 'default'),"
      " prompt('again'), prompt('empty', 'x')]; document.title = JSON.stringify(answers)");
  ASSERT_TRUE(runUntil([&] { return title() != "/dialogs"; }, kWait));
  EXPECT_EQ(title(), R"([false,true,"typed",null,""])");
  ASSERT_EQ(alerts->shown.size(), 6u);
  EXPECT_EQ(alerts->shown[0].messageText, "hello");
  EXPECT_EQ(alerts->shown[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(alerts->shown[1].messageText, "first?");
  EXPECT_EQ(alerts->shown[1].buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(alerts->shown[3].messageText, "name");
  EXPECT_EQ(alerts->shown[3].textField, "default");
  EXPECT_EQ(alerts->shown[4].textField, "");
}

TEST_F(PolicyTest, AFileInputGetsTheFilesOfTheOpenPanel) {
  auto folder = files->temporaryDirectory() / "picked";
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.txt", "b.txt"}) std::ofstream(folder / name) << name;
  panels->openAnswers = {{PanelResponse::OK, {folder / "a.txt", folder / "b.txt"}}, {PanelResponse::Cancel, {}}};
  show("/upload", "<input type=file multiple id=f onchange=\"document.title = [...this.files].map(f => f.name)\">"
                  "<input type=file id=g oncancel=\"document.title = 'cancelled'\">");
  run("document.getElementById('f').click()");
  ASSERT_TRUE(runUntil([&] { return title() == "a.txt,b.txt"; }, kWait));
  ASSERT_EQ(panels->shown.size(), 1u);
  ASSERT_TRUE(panels->shown[0].open);
  EXPECT_TRUE(panels->shown[0].open->allowsMultipleSelection);

  run("document.getElementById('g').click()");
  ASSERT_TRUE(runUntil([&] { return panels->shown.size() == 2; }, kWait));
  EXPECT_FALSE(panels->shown[1].open->allowsMultipleSelection);
  ASSERT_TRUE(runUntil([&] { return title() == "cancelled"; }, kWait));
  std::error_code ignored;
  std::filesystem::remove_all(files->temporaryDirectory(), ignored);
}

// Downloads ----------------------------------------------------------------------------------------

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DownloadTest : public PolicyTest {
 protected:
  void SetUp() override {
    PolicyTest::SetUp();
    folder = files->temporaryDirectory() / "chosen";
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(files->temporaryDirectory(), ignored);
  }
  std::filesystem::path heldBase() const { return files->temporaryDirectory() / "TrelkTerminalDownloads"; }
  bool heldFoldersGone() const {
    return std::filesystem::exists(heldBase()) && std::filesystem::is_empty(heldBase());
  }
  std::filesystem::path folder;
};

TEST_F(DownloadTest, AResponseTheEngineCannotShowLandsWhereTheSavePanelChose) {
  service.handle("/export", [](const ServiceRequest&) {
    ServiceResponse response;
    response.contentType = "application/x-trelk-export";
    response.body = "id,name\n1,trelk\n";
    response.headers = {{"Content-Disposition", "attachment; filename=\"report.csv\""}};
    return response;
  });
  auto chosen = folder / "mine.csv";
  {
    std::ofstream old(chosen);
    old << "old contents";
  }
  panels->saveAnswers.push_back({PanelResponse::OK, chosen});
  show("/exports", "");
  run("location.href = '/export'");
  ASSERT_TRUE(runUntil([&] { return contents(chosen) == "id,name\n1,trelk\n"; }, kWait));
  ASSERT_EQ(panels->shown.size(), 1u);
  ASSERT_TRUE(panels->shown[0].save);
  EXPECT_EQ(panels->shown[0].save->nameFieldStringValue, "report.csv");
  EXPECT_EQ(panels->shown[0].sheetWindow, nullptr);
  ASSERT_TRUE(runUntil([&] { return heldFoldersGone(); }, kWait));
  EXPECT_TRUE(trelk->saves().empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(title(), "/exports");
  EXPECT_TRUE(alerts->errors.empty());
}

TEST_F(DownloadTest, ALinkMarkedForDownloadIsSavedEvenForAnOwnPage) {
  service.page("/notes", "<!doctype html><title>notes</title>");
  auto chosen = folder / "notes.html";
  panels->saveAnswers.push_back({PanelResponse::OK, chosen});
  show("/links", "<a id=a href='/notes' download='notes.html'>notes</a>");
  run("document.getElementById('a').click()");
  ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(chosen) && heldFoldersGone(); }, kWait));
  EXPECT_EQ(contents(chosen), "<!doctype html><title>notes</title>");
  EXPECT_EQ(title(), "/links");
}

TEST_F(DownloadTest, CancellingTheSavePanelCancelsTheDownload) {
  service.handle("/export", [](const ServiceRequest&) {
    ServiceResponse response;
    response.contentType = "application/octet-stream";
    response.body = "data";
    return response;
  });
  // The engine's own download must end as cancelled, not merely be forgotten by the host.
  struct EngineSide {
    std::optional<int> failure;
    bool finished = false;
  } engine;
  SignalConnection started(gtk.webViews->context(), "download-started",
                           G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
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
  ASSERT_TRUE(runUntil([&] { return panels->shown.size() == 1; }, kWait));
  ASSERT_TRUE(runUntil([&] { return engine.finished; }, kWait)) << "the engine's download never ended";
  EXPECT_EQ(engine.failure, std::optional<int>(WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER));
  runFor(0.5);
  EXPECT_TRUE(trelk->saves().empty());
  EXPECT_TRUE(!std::filesystem::exists(heldBase()) || std::filesystem::is_empty(heldBase()));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace trelk::e2e
