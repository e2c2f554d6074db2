/*
 * Maps the GLib error domain and code of a failed WebKitGTK load to the core's LoadError.
 * loadErrorFor checks the domain first, then hands WebKit network and GIO codes to a switch of
 * their own. Resolver and TLS domains each collapse to a single URL-loading code, and a code a
 * handled domain has no case for falls to the unknown URL code.
 */
#include "gtk/LoadErrorGtk.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace trelk {

namespace {

// URL-loading codes that only this file uses; kUrlErrorDomain and the other codes come from the
// included headers.
constexpr long kUrlErrorUnsupportedURL = -1002;
constexpr long kUrlErrorNetworkConnectionLost = -1005;
constexpr long kUrlErrorFileDoesNotExist = -1100;
constexpr long kUrlErrorServerCertificateUntrusted = -1202;

LoadError urlError(long code) { return {kUrlErrorDomain, code}; }

// Refused and unreachable hosts share one code, as do closed and not-connected sockets:
// G_IO_ERROR_HOST_UNREACHABLE yields {kUrlErrorDomain, kUrlErrorCannotConnectToHost}.
LoadError fromIo(int code) {
  switch (code) {
    case G_IO_ERROR_CANCELLED: return urlError(kUrlErrorCancelled);
    case G_IO_ERROR_TIMED_OUT: return urlError(kUrlErrorTimedOut);
    case G_IO_ERROR_HOST_NOT_FOUND: return urlError(kUrlErrorCannotFindHost);
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE: return urlError(kUrlErrorCannotConnectToHost);
    case G_IO_ERROR_NETWORK_UNREACHABLE: return urlError(kUrlErrorNotConnectedToInternet);
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_NOT_CONNECTED: return urlError(kUrlErrorNetworkConnectionLost);
    default: return urlError(kUrlErrorUnknown);
  }
}

// A transport failure reads as a host that could not be reached; WebKit network codes not listed
// here become the unknown URL code.
LoadError fromWebKitNetwork(int code) {
  switch (code) {
    case WEBKIT_NETWORK_ERROR_CANCELLED: return urlError(kUrlErrorCancelled);
    case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: return urlError(kUrlErrorUnsupportedURL);
    case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: return urlError(kUrlErrorFileDoesNotExist);
    case WEBKIT_NETWORK_ERROR_TRANSPORT: return urlError(kUrlErrorCannotConnectToHost);
    default: return urlError(kUrlErrorUnknown);
  }
}

}  // namespace

LoadError loadErrorFor(GQuark domain, int code) {
  if (domain == WEBKIT_NETWORK_ERROR) return fromWebKitNetwork(code);
  if (domain == G_IO_ERROR) return fromIo(code);
  if (domain == G_RESOLVER_ERROR) return urlError(kUrlErrorCannotFindHost);
  if (domain == G_TLS_ERROR) return urlError(kUrlErrorSecureConnectionFailed);
  // Only a redirect loop has its own code; every other session error is unknown.
  if (domain == SOUP_SESSION_ERROR) {
    return urlError(code == SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS ? kUrlErrorTooManyRedirects : kUrlErrorUnknown);
  }
  // WebKit's policy and plug-in codes are the very numbers of its Cocoa error domain (102 is an
  // interruption by a policy decision, 204 a load that a media plug-in takes over).
  if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_PLUGIN_ERROR) return {kWebKitErrorDomain, code};
  // g_quark_to_string gives null for quark 0, which becomes the empty domain name here.
  const char* name = g_quark_to_string(domain);
  return {name ? name : "", code};
}

// Always the same code, taken from no error domain.
LoadError untrustedCertificateError() { return urlError(kUrlErrorServerCertificateUntrusted); }

}  // namespace trelk
