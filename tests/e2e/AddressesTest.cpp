// Addresses as the engine writes them: which characters it leaves raw (the table the unit tests of
// Url hold), and that the host's rules hold for such addresses on the real engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"
#include "gtk/WebViewGtk.h"
#include "gtk/WindowGtk.h"
#include "harness/HostFixture.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/WebProcesses.h"
#include "shared/AppInfo.h"

namespace trelk::e2e {
namespace {

// Each runUntil in this file gives up after this many seconds, and its assertion then fails.
constexpr double kWait = 20;  // seconds; generous for a loaded machine
// The outside service's host name: SetUp lets the engine accept the outside certificate for it and
// puts it in AppInfo's sign-in hosts, so links to it are to another host than the service's
// origin.
constexpr const char* kOutsideHost = "localhost";

std::string replaced(std::string text, const std::string& placeholder, const std::string& by) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + by.size())) {
    text.replace(at, placeholder.size(), by);
  }
  return text;
}

// A link's address as a quoted JavaScript string, its quotes and backslashes escaped.
std::string javaScriptString(const std::string& text) {
  // Example: a'b\c becomes 'a\'b\\c'; every other character, including double quotes and backticks
  // from the table, is copied as it is.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Each link's address, and the address the engine then reports in its navigation action ("ORIGIN"
// stands for the service's origin). tests/unit/platform/UrlTest.cpp holds the reported column.
struct Written {
  // The href set on the anchor; "PORT" in it is replaced by the service's port before the click.
  const char* href;
  // The URI the decide-policy handler must record, after ORIGIN and PORT are filled in; the test
  // also requires Url::parse to give it back unchanged.
  const char* reported;
} kWritten[] = {
    {"/list?filter[x]=1|2", "ORIGIN/list?filter[x]=1|2"},
    {"/a[b]/c{d}|e^f?q={x}^`y`\\z#frag[1]{2}|^`\\", "ORIGIN/a[b]/c%7Bd%7D|e%5Ef?q={x}^`y`\\z#frag[1]{2}|^%60\\"},
    {"/p%zz?q=%&r=%4#%", "ORIGIN/p%zz?q=%&r=%4#%"},
    {"/pa`th?q=`#`", "ORIGIN/pa%60th?q=`#%60"},
    {"/back\\slash?q=a\\b", "ORIGIN/back/slash?q=a\\b"},
    {"/hash?q=1#a#b?c", "ORIGIN/hash?q=1#a#b?c"},
    {"/quote\"<>'?q=\"<>'#\"<>'", "ORIGIN/quote%22%3C%3E'?q=%22%3C%3E%27#%22%3C%3E'"},
    {"/sp ace?q=a b#f g", "ORIGIN/sp%20ace?q=a%20b#f%20g"},
    {"https://[::1]:PORT/[x]", "https://[::1]:PORT/[x]"},
    {"mailto:\"A B\" <a@b>{x}|`^[]", "mailto:\"A B\" <a@b>{x}|`^[]"},
    {"mailto:John Doe <j@x.org>?subject=a b|c", "mailto:John Doe <j@x.org>?subject=a%20b|c"},
    {"data:text/plain,a b|c<d>", "data:text/plain,a b|c<d>"},
    {"tel:+1 555|1", "tel:+1 555|1"},
    {"trelkterminal://signin?state=x&name=a|b[c]{d}^`e\" f<g>&id_token=t%zz#a b",
     "trelkterminal://signin?state=x&name=a|b[c]{d}^`e%22%20f%3Cg%3E&id_token=t%zz#a%20b"},
    {"foo://a\"b`c{d}!$'()*+,;=~%zz/", "foo://a\"b`c{d}!$'()*+,;=~%zz/"},
    {"foo://u|s%er:p[w]@h/", "foo://u%7Cs%er:p%5Bw%5D@h/"},
    {"foo:ba%zz?q=a b#c d", "foo:ba%zz?q=a%20b#c%20d"},
};

// Loads a blank page, clicks a made-up anchor for each kWritten row and compares the engine's
// reported URI with the row, then checks that Url parses that URI and writes it back byte for
// byte.
TEST(EngineAddresses, TheEngineReportsLinksWithTheseCharactersRawAndUrlParsesThem) {
  TestService service;
  GtkTestPlatform gtk(service, directBundleInfo());
  service.page("/links/", "<!doctype html><title>links</title>");
  auto view = GObjectRef<WebKitWebView>::retain(
      WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(gtk.webViews->context())));
  // Every navigation away from the page is recorded and refused.
  std::vector<std::string> reported;
  // Non-navigation decisions get FALSE, the engine's default. Navigations other than the page's
  // own load are appended to reported and ignored, so the view stays on /links/ and each click
  // adds exactly one entry.
  SignalConnection decide(view.get(), "decide-policy",
                          G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer seen) -> gboolean {
                            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                            std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                            // The initial load of the page itself passes through with the default
                            // decision, and so is never recorded.
                            if (uri.ends_with("/links/")) return FALSE;
                            static_cast<std::vector<std::string>*>(seen)->push_back(uri);
                            webkit_policy_decision_ignore(decision);
                            return TRUE;
                          }),
                          &reported);
  webkit_web_view_load_uri(view.get(), service.url("/links/").c_str());
  // The title shows that the page has loaded, so the click scripts below have a document to run
  // in.
  ASSERT_TRUE(runUntil(
      [&] {
        const char* title = webkit_web_view_get_title(view.get());
        return title && std::string(title) == "links";
      },
      kWait));

  const std::string port = std::to_string(service.port());
  for (const auto& written : kWritten) {
    std::string href = replaced(written.href, "PORT", port);
    // The size before the click: the wait below ends once this link's address is appended, so
    // back() is then this link's address.
    std::size_t before = reported.size();
    // The braces give const a block scope; a top-level const a would be declared again by the next
    // row's script, and that script would throw.
    std::string click = "{ const a = document.createElement('a'); a.href = " + javaScriptString(href) + "; a.click(); }";
    // No callback: the result of the script is not used, only the navigation it starts.
    webkit_web_view_evaluate_javascript(view.get(), click.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return reported.size() > before; }, kWait)) << href;
    // The expected column names the origin and port by placeholder, so both are filled in before
    // the comparison.
    std::string expected = replaced(replaced(written.reported, "ORIGIN", service.origin()), "PORT", port);
    EXPECT_EQ(reported.back(), expected) << href;
    auto url = Url::parse(reported.back());
    ASSERT_TRUE(url) << reported.back();
    // The round trip: the parsed Url's text must equal the engine's string exactly, raw characters
    // and stray percent signs included.
    EXPECT_EQ(url->text(), reported.back());
  }
  gtk_widget_destroy(GTK_WIDGET(view.get()));
}

// The host with an outside service on another host name that is one of its sign-in hosts.
class AddressesTest : public HostFixture {
 protected:
  // The certificate exception must be in place before startHost, so the engine loads https pages
  // of the outside service without a certificate error.
  void SetUp() override {
    webkit_web_context_allow_tls_certificate_for_host(gtk.webViews->context(), outside.certificate(), kOutsideHost);
    // The host's own origin is the service's; kOutsideHost is given as the only sign-in host.
    auto info = std::make_shared<AppInfo>(service.origin(), gtk.bundle, std::vector<std::string>{kOutsideHost});
    service.page("/terminal", "<!doctype html><title>home</title>");
    // Never from the engine's cache, so that every load of it reaches the service.
    service.handle("/list", [](const ServiceRequest&) {
      return ServiceResponse{200, "text/html", "<!doctype html><title>list</title>", {{"Cache-Control", "no-store"}}};
    });
    // Starts after both pages are registered, then waits for the home page's title so every test
    // begins on /terminal.
    startHost(info);
    ASSERT_TRUE(runUntil([&] { return title() == "home"; }, kWait));
  }

  std::string outsideUrl(const std::string& path) const {
    return "https://" + std::string(kOutsideHost) + ":" + std::to_string(outside.port()) + path;
  }
  // "(none)" when the main view has no URL, so a failed comparison prints a readable value.
  std::string shownAddress() const {
    auto url = trelk->webView()->url();
    return url ? url->text() : "(none)";
  }

  TestService outside{"outside"};
};

// An own link with raw brackets and a bar must load in the main view with its query reaching the
// service unchanged, and must not be sent to the browser.
TEST_F(AddressesTest, AnOwnLinkWithBracketsAndABarLoadsInTheMainView) {
  show("/links", "<a id=a href='/list?filter[x]=1|2'>list</a>");
  run("document.getElementById('a').click()");
  ASSERT_TRUE(runUntil([&] { return title() == "list"; }, kWait));
  EXPECT_EQ(shownAddress(), service.url("/list?filter[x]=1|2"));
  // Exactly one request: the click loads the list once.
  ASSERT_EQ(service.requestsFor("/list").size(), 1u);
  EXPECT_EQ(service.requestsFor("/list")[0].query, "filter[x]=1|2");
  EXPECT_TRUE(workspace->opened.empty());
}

// A link to the outside host goes to the browser exactly as written, while the main view keeps its
// page and is not marked offline.
TEST_F(AddressesTest, AnOutsideLinkWithABarInItsQueryGoesToTheBrowserAsWrittenAndThePageStays) {
  outside.page("/away", "<!doctype html><title>away</title>");
  std::string away = outsideUrl("/away?pick=1|2&f[a]={b}");
  show("/links", "<a id=a href='" + away + "'>away</a>");
  run("document.getElementById('a').click()");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{away});
  // Half a second for any late navigation of the main view to show up before its page is checked.
  runFor(0.5);
  // The title and address of the page show() made are still those of /links.
  EXPECT_EQ(title(), "/links");
  EXPECT_EQ(shownAddress(), service.url("/links"));
  EXPECT_FALSE(trelk->offline());
}

// An own page with raw characters in its query must come back at the same address after retry and
// after the content process dies, not fall back to the home page.
TEST_F(AddressesTest, ReloadAndTheEndOfTheContentProcessReloadADeepOwnPageWithRawCharacters) {
  trelk->webView()->load(*Url::parse(service.url("/list?filter[x]=1|2")), 60);
  ASSERT_TRUE(runUntil([&] { return title() == "list"; }, kWait));
  // One request for /terminal, the one SetUp's start made; the last check compares against this
  // count.
  ASSERT_EQ(service.requestsFor("/terminal").size(), 1u);

  trelk->retry();
  // retry must request the list again: the second request, with no-store keeping it off the cache.
  ASSERT_TRUE(runUntil([&] { return service.requestsFor("/list").size() == 2; }, kWait));
  ASSERT_TRUE(runUntil([&] { return trelk->painted(); }, kWait));
  EXPECT_EQ(shownAddress(), service.url("/list?filter[x]=1|2"));

  // Exactly one content process, so the kill ends the main view's process.
  auto processes = webContentProcesses();
  ASSERT_EQ(processes.size(), 1u);
  ASSERT_EQ(::kill(processes[0], SIGKILL), 0);
  // The host reloads the list after the crash: the third request.
  ASSERT_TRUE(runUntil([&] { return service.requestsFor("/list").size() == 3; }, kWait));
  ASSERT_TRUE(runUntil([&] { return title() == "list"; }, kWait));
  EXPECT_EQ(service.requestsFor("/list")[2].query, "filter[x]=1|2");
  EXPECT_EQ(service.requestsFor("/terminal").size(), 1u) << "not the home page";
  EXPECT_EQ(shownAddress(), service.url("/list?filter[x]=1|2"));
}

// window.open of an own address with raw characters: without features it goes to the browser, and
// with a width it opens a sign-in popup that loads it.
TEST_F(AddressesTest, WindowOpenOfAnAddressWithRawCharactersFollowsThePopupRules) {
  service.page("/live/connect", "<!doctype html><title>connect</title>");
  show("/opener", "");
  // Without a width an own page goes to the browser, exactly as the engine wrote it.
  run("window.open('/live/connect?to=[1]|{2}')");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{service.url("/live/connect?to=[1]|{2}")});
  EXPECT_TRUE(trelk->popups().empty());

  // With a width it is a sign-in popup that loads it.
  run("window.open('/live/connect?to=[1]|{2}', '', 'width=300,height=200')");
  ASSERT_TRUE(runUntil([&] { return trelk->popups().size() == 1; }, kWait));
  // The popup's content view as a WebViewGtk, so its URL can be read below.
  auto popupView = std::dynamic_pointer_cast<WebViewGtk>(trelk->popups()[0]->contentView());
  ASSERT_TRUE(popupView);
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/live/connect").empty(); }, kWait));
  EXPECT_EQ(service.requestsFor("/live/connect")[0].query, "to=[1]|{2}");
  ASSERT_TRUE(runUntil(
      [&] { return popupView->url() && popupView->url()->text() == service.url("/live/connect?to=[1]|{2}"); }, kWait));
  // Still only the first address went to the browser: the popup's load did not.
  EXPECT_EQ(workspace->opened.size(), 1u);
  popupView->evaluate("window.close()");
  // The test's reference is dropped before the wait, so the popup's view is not kept alive by the
  // test after the page closes it.
  popupView.reset();
  ASSERT_TRUE(runUntil([&] { return trelk->popups().empty(); }, kWait));
}

}  // namespace
}  // namespace trelk::e2e
