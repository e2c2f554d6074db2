#include "gtk/HttpClientGtk.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>

#include "gtk/SourceGuard.h"
#include "platform/WebView.h"

namespace trelk {

namespace {
constexpr const char* kTimedOut = "The request timed out.";
constexpr const char* kBadAddress = "The address cannot be fetched over HTTP.";
}  // namespace

// One GET in flight. Owned by the GLib callbacks; freed when the transfer ends.
struct HttpClientGtk::Transfer {
  Transfer(HttpClientGtk* owner, OneShot<void(HttpResult)> done) : client(owner), completion(std::move(done)) {}

  HttpClientGtk* client;  // null once the client is gone
  OneShot<void(HttpResult)> completion;
  GObjectRef<GCancellable> cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
  GObjectRef<SoupMessage> message;
  SourceGuard deadline;
  bool timedOut = false;

  ~Transfer() {
    if (client) client->transfers_.erase(this);
  }

  void finish(HttpResult result) {
    // A client that is gone has nobody left to tell.
    if (client) completion(std::move(result));
    delete this;
  }

  SourceGuard::Again onDeadline() {
    timedOut = true;
    g_cancellable_cancel(cancellable.get());
    return SourceGuard::Again::No;
  }

  static gboolean onBadAddress(gpointer data) {
    static_cast<Transfer*>(data)->finish(Error{kUrlErrorDomain, kUrlErrorUnknown, kBadAddress});
    return G_SOURCE_REMOVE;
  }

  static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    if (!bytes) {
      if (transfer->timedOut) {
        transfer->finish(Error{kUrlErrorDomain, kUrlErrorTimedOut, kTimedOut});
      } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        transfer->finish(Error{kUrlErrorDomain, kUrlErrorCancelled, error->message});
      } else {
        transfer->finish(Error{g_quark_to_string(error->domain), error->code, error->message});
      }
      return;
    }
    gsize size = 0;
    const auto* body = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    HttpResponse response{true, static_cast<int>(soup_message_get_status(transfer->message.get())),
                          body ? std::string(body, size) : std::string()};
    transfer->finish(std::move(response));
  }
};

HttpClientGtk::HttpClientGtk(GTlsDatabase* tlsDatabase) : session_(GObjectRef<SoupSession>::adopt(soup_session_new())) {
  if (tlsDatabase) soup_session_set_tls_database(session_.get(), tlsDatabase);
}

HttpClientGtk::~HttpClientGtk() {
  for (Transfer* transfer : transfers_) {
    transfer->client = nullptr;
    g_cancellable_cancel(transfer->cancellable.get());
  }
}

void HttpClientGtk::get(const HttpRequest& request, OneShot<void(HttpResult)> completion) {
  auto* transfer = new Transfer(this, std::move(completion));
  transfers_.insert(transfer);
  transfer->message = GObjectRef<SoupMessage>::adopt(soup_message_new(SOUP_METHOD_GET, request.url.text().c_str()));
  if (!transfer->message) {
    g_idle_add(Transfer::onBadAddress, transfer);
    return;
  }
  if (!request.userAgent.empty()) {
    soup_message_headers_replace(soup_message_get_request_headers(transfer->message.get()), "User-Agent",
                                 request.userAgent.c_str());
  }
  auto milliseconds = static_cast<guint>(std::lround(std::max(0.0, request.timeoutSeconds) * 1000));
  transfer->deadline = SourceGuard::timeout(milliseconds, [transfer] { return transfer->onDeadline(); });
  soup_session_send_and_read_async(session_.get(), transfer->message.get(), G_PRIORITY_DEFAULT,
                                   transfer->cancellable.get(), Transfer::onRead, transfer);
}

}  // namespace trelk
