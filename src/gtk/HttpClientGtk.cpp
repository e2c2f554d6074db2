#include "gtk/HttpClientGtk.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "gtk/SourceGuard.h"
#include "platform/WebView.h"

namespace trelk {

namespace {
constexpr const char* kTimedOut = "The request timed out.";
constexpr const char* kBadAddress = "The address cannot be fetched over HTTP.";
}  // namespace

// One GET in flight. Owned by the GLib callback it waits on, which adopts it; freed when it ends.
struct HttpClientGtk::Transfer {
  Transfer(HttpClientGtk* owner, OneShot<void(HttpResult)> done) : client(owner), completion(std::move(done)) {}

  HttpClientGtk* client;  // null once the client is gone
  OneShot<void(HttpResult)> completion;
  GObjectRef<GCancellable> cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
  GObjectRef<SoupMessage> message;
  SourceGuard deadline;
  SourceGuard badAddress;
  bool timedOut = false;

  ~Transfer() {
    if (client) client->transfers_.erase(this);
  }

  static std::unique_ptr<Transfer> adopt(gpointer data) {
    return std::unique_ptr<Transfer>(static_cast<Transfer*>(data));
  }

  static void finish(std::unique_ptr<Transfer> transfer, HttpResult result) {
    // A client that is gone has nobody left to tell.
    if (transfer->client) transfer->completion(std::move(result));
  }

  SourceGuard::Again onDeadline() {
    timedOut = true;
    g_cancellable_cancel(cancellable.get());
    return SourceGuard::Again::No;
  }

  static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto transfer = adopt(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    if (!bytes) {
      if (transfer->timedOut) {
        finish(std::move(transfer), Error{kUrlErrorDomain, kUrlErrorTimedOut, kTimedOut});
      } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        finish(std::move(transfer), Error{kUrlErrorDomain, kUrlErrorCancelled, error->message});
      } else {
        finish(std::move(transfer), Error{g_quark_to_string(error->domain), error->code, error->message});
      }
      return;
    }
    gsize size = 0;
    const auto* body = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    HttpResponse response{true, static_cast<int>(soup_message_get_status(transfer->message.get())),
                          body ? std::string(body, size) : std::string()};
    finish(std::move(transfer), std::move(response));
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
  auto transfer = std::make_unique<Transfer>(this, std::move(completion));
  transfers_.insert(transfer.get());
  transfer->message = GObjectRef<SoupMessage>::adopt(soup_message_new(SOUP_METHOD_GET, request.url.text().c_str()));
  if (!transfer->message) {
    // It fails from the loop, as every transfer ends; the idle takes it over, and so it still ends
    // when the client has gone.
    Transfer* failing = transfer.get();
    failing->badAddress = SourceGuard::idle([failing] {
      Transfer::finish(Transfer::adopt(failing), Error{kUrlErrorDomain, kUrlErrorUnknown, kBadAddress});
      return SourceGuard::Again::No;
    });
    transfer.release();
    return;
  }
  if (!request.userAgent.empty()) {
    soup_message_headers_replace(soup_message_get_request_headers(transfer->message.get()), "User-Agent",
                                 request.userAgent.c_str());
  }
  auto milliseconds = static_cast<guint>(std::lround(std::max(0.0, request.timeoutSeconds) * 1000));
  Transfer* running = transfer.get();
  transfer->deadline = SourceGuard::timeout(milliseconds, [running] { return running->onDeadline(); });
  soup_session_send_and_read_async(session_.get(), running->message.get(), G_PRIORITY_DEFAULT,
                                   running->cancellable.get(), Transfer::onRead, transfer.release());
}

}  // namespace trelk
