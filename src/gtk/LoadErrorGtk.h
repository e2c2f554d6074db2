#pragma once
#include <glib.h>

#include "platform/WebView.h"

namespace trelk {

// A load failure of WebKitGTK as the core classifies failures: cancellation and WebKit's own policy and
// plug-in errors keep their meaning; every network, TLS, name-resolution and I/O failure becomes a
// URL-loading error with the closest code; any other domain keeps its name and code.
LoadError loadErrorFor(GQuark domain, int code);

// A load refused because the server's certificate is not trusted.
LoadError untrustedCertificateError();

}  // namespace trelk
