#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace trelk {

// Asks the user, in a dialog over the web view's window, whether the page on `host` may use the
// microphone, and answers the request with the choice. The dialog does not block: the page waits.
void askForMicrophone(WebKitWebView* view, const std::string& host, WebKitPermissionRequest* request);

}  // namespace trelk
