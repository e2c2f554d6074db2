/*
 * Runs an HTTP or HTTPS server on a loopback address with libsoup, answering from handlers set per
 * path and recording every request. Each request goes through serve, which records it and then
 * picks one of four outcomes in turn. Paths set never to answer stay paused, endless paths stream
 * chunks without end, held paths wait for answerHeld, and the rest are answered at once from their
 * handler or with a 404. stop and start close listening and open it again on the same port.
 */
#include "harness/TestService.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "harness/RunLoop.h"
#include "harness/TestCertificate.h"

namespace trelk::e2e {

namespace {

// Header names are stored and looked up in lower case, so lookups ignore case as HTTP header names
// do.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::string ServiceRequest::header(const std::string& name) const {
  auto found = headers.find(lowerCase(name));
  // A header that was not sent reads as an empty string, the same as one sent empty.
  return found == headers.end() ? std::string() : found->second;
}

TestService::TestService(const std::string& certificateName, const std::string& host, Transport transport)
    : transport_(transport),
      address_(g_hostname_is_ip_address(host.c_str()) ? host : "127.0.0.1"),
      certificate_(testCertificate(certificateName, host)),
      server_(SOUP_SERVER(transport == Transport::Https
                              ? g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate_, nullptr)
                              : g_object_new(SOUP_TYPE_SERVER, nullptr))) {
  // A null path registers one handler for every path, so all requests reach serve.
  soup_server_add_handler(server_, nullptr, &TestService::serve, this, nullptr);
  listen();
}

TestService::~TestService() {
  // The references taken when requests were held are dropped before the server disconnects.
  for (auto& [message, request] : held_) g_object_unref(message);
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

void TestService::listen() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GInetAddress) address = g_inet_address_new_from_string(address_.c_str());
  if (!g_inet_address_get_is_loopback(address)) {
    throw std::runtime_error("the test service listens on loopback addresses only, not " + address_);
  }
  // With port 0 the system picks a free port, which is read back from the server's URIs below.
  // Later calls reuse that port, so start listens again on the same one.
  g_autoptr(GSocketAddress) socketAddress = g_inet_socket_address_new(address, port_);
  auto options = SoupServerListenOptions(transport_ == Transport::Https ? SOUP_SERVER_LISTEN_HTTPS : 0);
  if (!soup_server_listen(server_, socketAddress, options, &error)) {
    throw std::runtime_error("the test service cannot listen on " + address_ + ": " + error->message);
  }
  listening_ = true;
  if (port_ != 0) return;
  GSList* uris = soup_server_get_uris(server_);
  if (uris) port_ = static_cast<guint>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

std::string TestService::origin() const {
  std::string host = address_.find(':') == std::string::npos ? address_ : "[" + address_ + "]";
  return (transport_ == Transport::Https ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

void TestService::handle(const std::string& path, Handler handler) {
  handlers_[path] = std::move(handler);
  // A handler undoes neverAnswer for the path but not endless, which serve checks first.
  silent_.erase(path);
}

void TestService::page(const std::string& path, std::string html) {
  handle(path, [html = std::move(html)](const ServiceRequest&) { return ServiceResponse{200, "text/html; charset=utf-8", html, {}}; });
}

void TestService::neverAnswer(const std::string& path) {
  handlers_.erase(path);
  // Only the presence of the key matters; the stored value is never read.
  silent_[path] = true;
}

void TestService::endless(const std::string& path) {
  handlers_.erase(path);
  silent_.erase(path);
  endless_[path] = true;
}

void TestService::serveEndless(SoupServerMessage* message) {
  // One static 64 KiB block that is appended again and again and never copied.
  static const std::string kChunk(64 * 1024, 'x');
  soup_server_message_set_status(message, 200, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_message_headers_set_content_type(headers, "application/json", nullptr);
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  // Without accumulation libsoup may drop each chunk once it is written, so memory stays flat
  // however long the client keeps reading.
  soup_message_body_set_accumulate(body, FALSE);
  soup_message_body_append(body, SOUP_MEMORY_STATIC, kChunk.data(), kChunk.size());
  // Each written chunk is counted in endlessWritten_ and another is appended, so the response
  // never ends while the client reads.
  g_signal_connect(message, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* written, gpointer self) {
                     static_cast<TestService*>(self)->endlessWritten_ += kChunk.size();
                     soup_message_body_append(soup_server_message_get_response_body(written), SOUP_MEMORY_STATIC,
                                              kChunk.data(), kChunk.size());
                   }),
                   this);
}

// Holding stays on for the path; answerHeld answers only the requests held so far.
void TestService::hold(const std::string& path) { holding_[path] = true; }

void TestService::answerHeld() {
  // The list is taken out first, so requests held while these are being answered wait for the next
  // call.
  auto held = std::move(held_);
  for (auto& [message, request] : held) {
    // The handler runs now, not when the request arrived, so a handler set in the meantime decides
    // the answer.
    answer(message, request);
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
}

void TestService::stop() {
  // Disconnecting closes the listening sockets; clearing listening_ lets start listen again.
  soup_server_disconnect(server_);
  listening_ = false;
}

void TestService::start() {
  if (!listening_) listen();
}

std::vector<ServiceRequest> TestService::requestsFor(const std::string& path) const {
  std::vector<ServiceRequest> found;
  for (const auto& request : requests_) {
    if (request.path == path) found.push_back(request);
  }
  return found;
}

void TestService::serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  static_cast<TestService*>(self)->serve(message, path ? path : "");
}

void TestService::serve(SoupServerMessage* message, const std::string& path) {
  ServiceRequest request;
  request.method = soup_server_message_get_method(message);
  request.path = path;
  // With no query string, query stays empty.
  if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) request.query = query;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) request.headers[lowerCase(name)] = value;
  // Monotonic seconds, comparable with monotonicNow() in tests that time requests.
  request.time = monotonicNow();
  requests_.push_back(request);

  // Each request is recorded before these branches, including requests that are never answered.
  if (silent_.count(path)) {
    // Held until the connection goes; libsoup frees it then.
    soup_server_message_pause(message);
    return;
  }
  if (endless_.count(path)) return serveEndless(message);
  if (holding_.count(path)) {
    soup_server_message_pause(message);
    // The added reference keeps the paused message alive until answerHeld or the destructor drops
    // it.
    held_.emplace_back(SOUP_SERVER_MESSAGE(g_object_ref(message)), request);
    return;
  }
  answer(message, request);
}

void TestService::answer(SoupServerMessage* message, const ServiceRequest& request) {
  const std::string& path = request.path;
  auto found = handlers_.find(path);
  // A path without a handler gets a plain-text 404.
  ServiceResponse response = found != handlers_.end() ? found->second(request) : ServiceResponse{404, "text/plain", "not found", {}};
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  bool chunked = false;
  for (const auto& [headerName, headerValue] : response.headers) {
    // Asked for as a header, made by libsoup: the body goes without a length, as one chunk.
    if (lowerCase(headerName) == "transfer-encoding" && headerValue == "chunked") {
      chunked = true;
      continue;
    }
    soup_message_headers_append(headers, headerName.c_str(), headerValue.c_str());
  }
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  // The body is copied, so it does not depend on the response object that goes out of scope here.
  soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                   response.body.size());
  if (chunked) {
    // Switching to chunked after the whole body is set, then completing it, sends the body as a
    // single chunk followed by the end marker.
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_body_complete(soup_server_message_get_response_body(message));
  }
}

}  // namespace trelk::e2e
