#include "gtk/HttpClientGtk.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>

#include "platform/WebView.h"

namespace trelk {

namespace {
constexpr const char* kTimedOut = "The request timed out.";
constexpr const char* kBadAddress = "The address cannot be fetched over HTTP.";
}  // namespace

// One GET in flight. Owned by the GLib callbacks; freed when the transfer ends.
struct HttpClientGtk::Transfer {
  HttpClientGtk* client;  // null once the client is gone
  OneShot<void(HttpResult)> completion;
  GCancellable* cancellable = g_cancellable_new();
  SoupMessage* message = nullptr;
  guint deadline = 0;
  bool timedOut = false;

  ~Transfer() {
    if (deadline) g_source_remove(deadline);
    if (client) client->transfers_.erase(this);
    g_clear_object(&message);
    g_object_unref(cancellable);
  }

  void finish(HttpResult result) {
    // A client that is gone has nobody left to tell.
    if (client) completion(std::move(result));
    delete this;
  }

  static gboolean onDeadline(gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    transfer->deadline = 0;
    transfer->timedOut = true;
    g_cancellable_cancel(transfer->cancellable);
    return G_SOURCE_REMOVE;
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
    HttpResponse response{true, static_cast<int>(soup_message_get_status(transfer->message)),
                          body ? std::string(body, size) : std::string()};
    transfer->finish(std::move(response));
  }
};

HttpClientGtk::HttpClientGtk(GTlsDatabase* tlsDatabase) : session_(soup_session_new()) {
  if (tlsDatabase) soup_session_set_tls_database(session_, tlsDatabase);
}

HttpClientGtk::~HttpClientGtk() {
  for (Transfer* transfer : transfers_) {
    transfer->client = nullptr;
    g_cancellable_cancel(transfer->cancellable);
  }
  g_object_unref(session_);
}

void HttpClientGtk::get(const HttpRequest& request, OneShot<void(HttpResult)> completion) {
  auto* transfer = new Transfer{this, std::move(completion)};
  transfers_.insert(transfer);
  transfer->message = soup_message_new(SOUP_METHOD_GET, request.url.text().c_str());
  if (!transfer->message) {
    g_idle_add(Transfer::onBadAddress, transfer);
    return;
  }
  if (!request.userAgent.empty()) {
    soup_message_headers_replace(soup_message_get_request_headers(transfer->message), "User-Agent",
                                 request.userAgent.c_str());
  }
  auto milliseconds = static_cast<guint>(std::lround(std::max(0.0, request.timeoutSeconds) * 1000));
  transfer->deadline = g_timeout_add(milliseconds, Transfer::onDeadline, transfer);
  soup_session_send_and_read_async(session_, transfer->message, G_PRIORITY_DEFAULT, transfer->cancellable,
                                   Transfer::onRead, transfer);
}

}  // namespace trelk
