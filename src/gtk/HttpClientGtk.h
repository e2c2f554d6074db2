#pragma once
#include <gio/gio.h>

#include <set>

#include "gtk/GObjectRef.h"
#include "platform/HttpClient.h"

typedef struct _SoupSession SoupSession;

namespace trelk {

// HTTP(S) on a libsoup session of its own. The session keeps no cache, so every GET goes to the
// server whatever the request's cache policy. The request's timeout bounds the whole transfer, its
// redirects included; the body is read only up to the request's limit.
class HttpClientGtk : public HttpClient {
 public:
  // Trusts the system's certificate authorities, or only those of `tlsDatabase` when one is given
  // (the tests' own authority).
  explicit HttpClientGtk(GTlsDatabase* tlsDatabase = nullptr);
  ~HttpClientGtk() override;
  HttpClientGtk(const HttpClientGtk&) = delete;
  HttpClientGtk& operator=(const HttpClientGtk&) = delete;

  void get(const HttpRequest& request, OneShot<void(HttpResult)> completion) override;

 private:
  struct Transfer;
  GObjectRef<SoupSession> session_;
  // Transfers still running; told when the client goes, so that their completions are dropped.
  std::set<Transfer*> transfers_;
};

}  // namespace trelk
