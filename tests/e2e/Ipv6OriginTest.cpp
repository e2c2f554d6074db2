// The host with an IPv6 address for its origin, as a test service may have one: the engine writes the
// address in brackets in addresses and origins, the URL parsers give the host without them, and the
// top-frame rules, the bridge's sender check and the microphone question all meet it.
//
// The engine names the address as the server name of its TLS greeting, which the TLS library of the test
// service refuses; CMake runs this program with TLS extensions off (G_TLS_GNUTLS_PRIORITY).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/HostFixture.h"
#include "harness/PageScripts.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/Toplevels.h"
#include "shared/AppInfo.h"

namespace trelk::e2e {
namespace {

constexpr double kWait = 20;  // seconds; generous for a loaded machine

class Ipv6OriginTest : public HostFixture {
 protected:
  // A machine without IPv6 loopback fails here: the service cannot listen.
  Ipv6OriginTest() : HostFixture("::1") {}

  void SetUp() override {
    ASSERT_EQ(service.origin(), "https://[::1]:" + std::to_string(service.port()));
    webkit_web_context_allow_tls_certificate_for_host(gtk.webViews->context(), outside.certificate(),
                                                      outside.address().c_str());
    service.page("/terminal", R"(<!doctype html><title>home</title><script>
window.replies = [];
window.__trelkNative = (id, reply) => { window.replies.push({id, reply}); };
</script>)");
    startHost(std::make_shared<AppInfo>(service.origin(), gtk.bundle));
    ASSERT_TRUE(runUntil([&] { return title() == "home"; }, kWait));
  }

  TestService outside{"outside"};
};

TEST_F(Ipv6OriginTest, OwnPagesLoadTheBridgeAnswersAndOtherAddressesGoToTheBrowser) {
  EXPECT_EQ(pageValue(*trelk->webView(), "self.origin"), service.origin());
  run("window.webkit.messageHandlers.trelkNative.postMessage({id: 3, cmd: 'noSuchCommand'})");
  ASSERT_TRUE(runUntil([&] { return pageValue(*trelk->webView(), "window.replies.length") == 1; }, kWait));
  EXPECT_EQ(pageValue(*trelk->webView(), "window.replies[0]"),
            Json({{"id", 3}, {"reply", {{"error", "unknown"}}}}));

  // An own page loads in the top frame; an address on another host goes to the browser, unrequested.
  show("/second", "<a id=away href='" + outside.url("/away") + "'>away</a>");
  run("document.getElementById('away').click()");
  ASSERT_TRUE(runUntil([&] { return !workspace->opened.empty(); }, kWait));
  EXPECT_EQ(workspace->opened, std::vector<std::string>{outside.url("/away")});
  runFor(0.5);
  EXPECT_EQ(title(), "/second");
  EXPECT_TRUE(outside.requests().empty());
}

TEST_F(Ipv6OriginTest, TheMicrophoneIsAskedForUnderTheAddressWithoutBrackets) {
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view().webKitView()), TRUE);
  run("navigator.mediaDevices.getUserMedia({audio: true}).then(() => document.title = 'granted')");
  GtkDialog* question = nullptr;
  ASSERT_TRUE(runUntil([&] { return (question = shownAlert()) != nullptr; }, kWait));
  EXPECT_EQ(dialogText(question), "Allow “::1” to use your microphone?");
  gtk_dialog_response(question, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(runUntil([&] { return title() == "granted"; }, kWait));
}

}  // namespace
}  // namespace trelk::e2e
