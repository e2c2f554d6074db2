/*
 * Runs HTTP GETs over one libsoup session, each as a heap Transfer that hands itself from one GLib
 * callback to the next: send, then either re-send to a permitted redirect or read the body in
 * chunks until it ends. Redirects are followed here, not by libsoup, so each target is checked
 * against the request's mayRedirectTo rule. An optional deadline cancels the transfer's
 * GCancellable, and the resulting error is reported as a timeout. The client keeps a set of live
 * transfers; its destructor detaches and cancels them, and finish then no longer calls their
 * completions.
 */
#include "gtk/HttpClientGtk.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>

#include "gtk/SourceGuard.h"
#include "platform/WebView.h"

namespace trelk {

namespace {
constexpr const char* kTimedOut = "The request timed out.";
constexpr const char* kBadAddress = "The address cannot be fetched over HTTP.";
constexpr const char* kTooLong = "The response is longer than the request takes.";
constexpr const char* kTooManyRedirects = "The request was redirected too many times.";
// As many as libsoup follows by itself.
constexpr int kMostRedirects = 20;
constexpr gsize kReadSize = 64 * 1024;

// A GET that follows no redirect by itself: each one is weighed against the request's rule.
GObjectRef<SoupMessage> newMessage(const std::string& url, const std::string& userAgent) {
  // soup_message_new gives null when the address does not parse; get reports that as kBadAddress.
  auto message = GObjectRef<SoupMessage>::adopt(soup_message_new(SOUP_METHOD_GET, url.c_str()));
  if (!message) return message;
  soup_message_set_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
  if (!userAgent.empty()) {
    soup_message_headers_replace(soup_message_get_request_headers(message.get()), "User-Agent", userAgent.c_str());
  }
  return message;
}

// The 301, 302, 303, 307 and 308 statuses; any other response is returned as it is.
bool followable(guint status) {
  return status == SOUP_STATUS_MOVED_PERMANENTLY || status == SOUP_STATUS_FOUND || status == SOUP_STATUS_SEE_OTHER ||
         status == SOUP_STATUS_TEMPORARY_REDIRECT || status == SOUP_STATUS_PERMANENT_REDIRECT;
}

}  // namespace

// One GET in flight, through the redirects it follows. Owned by the GLib callback it waits on, which
// adopts it; freed when it ends.
struct HttpClientGtk::Transfer {
  Transfer(HttpClientGtk* owner, HttpRequest asked, OneShot<void(HttpResult)> done)
      : client(owner), request(std::move(asked)), completion(std::move(done)) {}

  HttpClientGtk* client;  // null once the client is gone
  HttpRequest request;
  OneShot<void(HttpResult)> completion;
  GObjectRef<SoupSession> session;
  GObjectRef<GCancellable> cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
  GObjectRef<SoupMessage> message;
  GObjectRef<GInputStream> body;
  std::string received;
  int redirects = 0;
  SourceGuard deadline;
  SourceGuard badAddress;
  bool timedOut = false;

  ~Transfer() {
    if (client) client->transfers_.erase(this);
  }

  // Takes back ownership of a Transfer handed to GLib as user data by send, read or get.
  static std::unique_ptr<Transfer> adopt(gpointer data) {
    return std::unique_ptr<Transfer>(static_cast<Transfer*>(data));
  }

  static void finish(std::unique_ptr<Transfer> transfer, HttpResult result) {
    // A client that is gone has nobody left to tell. The transfer ends first, its connection with it:
    // the completion may run a modal loop.
    bool tell = transfer->client != nullptr;
    auto completion = std::move(transfer->completion);
    transfer.reset();
    if (tell) completion(std::move(result));
  }

  static void fail(std::unique_ptr<Transfer> transfer, const GError* error) {
    // Checked first: the deadline cancels the GCancellable, so the error at hand is a
    // cancellation, reported here as a timeout.
    if (transfer->timedOut) {
      finish(std::move(transfer), Error{kUrlErrorDomain, kUrlErrorTimedOut, kTimedOut});
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      finish(std::move(transfer), Error{kUrlErrorDomain, kUrlErrorCancelled, error->message});
    } else {
      finish(std::move(transfer), Error{g_quark_to_string(error->domain), error->code, error->message});
    }
  }

  SourceGuard::Again onDeadline() {
    timedOut = true;
    g_cancellable_cancel(cancellable.get());
    return SourceGuard::Again::No;
  }

  static void send(std::unique_ptr<Transfer> transfer) {
    // Released to GLib for the duration of the call; onSent adopts it again.
    Transfer* sending = transfer.release();
    soup_session_send_async(sending->session.get(), sending->message.get(), G_PRIORITY_DEFAULT,
                            sending->cancellable.get(), onSent, sending);
  }

  // Where the response sends the request on to, when the request's rule lets it go there.
  std::optional<std::string> allowedRedirect() const {
    // With no followable status or no rule, the redirect response itself becomes the result, with
    // its status and body.
    if (!followable(soup_message_get_status(message.get())) || !request.mayRedirectTo) return std::nullopt;
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
    if (!location) return std::nullopt;
    // A relative Location is resolved against the address just fetched.
    g_autoptr(GUri) target = g_uri_parse_relative(soup_message_get_uri(message.get()), location,
                                                     GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!target) return std::nullopt;
    g_autofree char* text = g_uri_to_string(target);
    auto url = Url::parse(text);
    // A target the rule refuses also leaves the redirect response as the result.
    if (!url || !request.mayRedirectTo(*url)) return std::nullopt;
    return url->text();
  }

  static void onSent(GObject* source, GAsyncResult* result, gpointer data) {
    auto transfer = adopt(data);
    g_autoptr(GError) error = nullptr;
    // The stream is returned for any HTTP status; only a transport error or cancellation ends here
    // with no body.
    transfer->body = GObjectRef<GInputStream>::adopt(soup_session_send_finish(SOUP_SESSION(source), result, &error));
    if (!transfer->body) return fail(std::move(transfer), error);

    if (auto next = transfer->allowedRedirect()) {
      // Counted before the check: the 20th redirect is followed, and the 21st fails.
      if (++transfer->redirects > kMostRedirects) {
        return finish(std::move(transfer), Error{kUrlErrorDomain, kUrlErrorTooManyRedirects, kTooManyRedirects});
      }
      // A body let go before its end is not read on: its connection is dropped.
      transfer->body.reset();
      // A fresh message keeps only the User-Agent; the redirect target is fetched with GET.
      transfer->message = newMessage(*next, transfer->request.userAgent);
      return send(std::move(transfer));
    }
    read(std::move(transfer));
  }

  static void read(std::unique_ptr<Transfer> transfer) {
    Transfer* reading = transfer.release();
    // Up to 64 KiB at a time, on the same cancellable, so the deadline also covers reading.
    g_input_stream_read_bytes_async(reading->body.get(), kReadSize, G_PRIORITY_DEFAULT, reading->cancellable.get(),
                                    onRead, reading);
  }

  static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto transfer = adopt(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (!bytes) return fail(std::move(transfer), error);
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty read means the body has ended; the status is that of the last message sent.
    if (size == 0) {
      HttpResponse response{true, static_cast<int>(soup_message_get_status(transfer->message.get())),
                            std::move(transfer->received)};
      return finish(std::move(transfer), std::move(response));
    }
    transfer->received.append(chunk, size);
    // Checked after appending, so the limit is passed by at most one chunk: with a limit of
    // 100000, a second 65536-byte chunk makes 131072 and fails.
    if (transfer->request.bodyLimit && transfer->received.size() > *transfer->request.bodyLimit) {
      return finish(std::move(transfer), Error{kUrlErrorDomain, kUrlErrorDataLengthExceedsMaximum, kTooLong});
    }
    read(std::move(transfer));
  }
};

HttpClientGtk::HttpClientGtk(GTlsDatabase* tlsDatabase) : session_(GObjectRef<SoupSession>::adopt(soup_session_new())) {
  // Without a database the session keeps libsoup's default.
  if (tlsDatabase) soup_session_set_tls_database(session_.get(), tlsDatabase);
}

HttpClientGtk::~HttpClientGtk() {
  // Each transfer outlives the client until its callback runs; setting client to null keeps its
  // destructor off the gone set and keeps finish from calling the completion.
  for (Transfer* transfer : transfers_) {
    transfer->client = nullptr;
    g_cancellable_cancel(transfer->cancellable.get());
  }
}

void HttpClientGtk::get(const HttpRequest& request, OneShot<void(HttpResult)> completion) {
  auto transfer = std::make_unique<Transfer>(this, request, std::move(completion));
  transfers_.insert(transfer.get());
  // Each transfer holds its own session reference, so sending goes on after the client is
  // destroyed.
  transfer->session = GObjectRef<SoupSession>::retain(session_.get());
  transfer->message = newMessage(request.url.text(), request.userAgent);
  if (!transfer->message) {
    // It fails from the loop, as every transfer ends; the idle takes it over, and so it still ends
    // when the client has gone.
    Transfer* failing = transfer.get();
    failing->badAddress = SourceGuard::idle([failing] {
      Transfer::finish(Transfer::adopt(failing), Error{kUrlErrorDomain, kUrlErrorUnknown, kBadAddress});
      return SourceGuard::Again::No;
    });
    // Ownership now rests with the idle callback, which adopts it.
    transfer.release();
    return;
  }
  if (auto limit = timeLimitFor(request.timeoutSeconds)) {
    Transfer* running = transfer.get();
    transfer->deadline = SourceGuard::timeout(*limit, [running] { return running->onDeadline(); });
  }
  Transfer::send(std::move(transfer));
}

}  // namespace trelk
