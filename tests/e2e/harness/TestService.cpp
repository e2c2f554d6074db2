#include "harness/TestService.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "harness/RunLoop.h"
#include "harness/TestCertificate.h"

namespace trelk::e2e {

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::string ServiceRequest::header(const std::string& name) const {
  auto found = headers.find(lowerCase(name));
  return found == headers.end() ? std::string() : found->second;
}

TestService::TestService(const std::string& certificateName, const std::string& host)
    : address_(g_hostname_is_ip_address(host.c_str()) ? host : "127.0.0.1"),
      certificate_(testCertificate(certificateName, host)),
      server_(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate_, nullptr))) {
  soup_server_add_handler(server_, nullptr, &TestService::serve, this, nullptr);
  listen();
}

TestService::~TestService() {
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
  g_autoptr(GSocketAddress) socketAddress = g_inet_socket_address_new(address, port_);
  if (!soup_server_listen(server_, socketAddress, SOUP_SERVER_LISTEN_HTTPS, &error)) {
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
  return "https://" + host + ":" + std::to_string(port_);
}

void TestService::handle(const std::string& path, Handler handler) {
  handlers_[path] = std::move(handler);
  silent_.erase(path);
}

void TestService::page(const std::string& path, std::string html) {
  handle(path, [html = std::move(html)](const ServiceRequest&) { return ServiceResponse{200, "text/html; charset=utf-8", html, {}}; });
}

void TestService::neverAnswer(const std::string& path) {
  handlers_.erase(path);
  silent_[path] = true;
}

void TestService::hold(const std::string& path) { holding_[path] = true; }

void TestService::answerHeld() {
  auto held = std::move(held_);
  for (auto& [message, request] : held) {
    answer(message, request);
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
}

void TestService::stop() {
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
  if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) request.query = query;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) request.headers[lowerCase(name)] = value;
  request.time = monotonicNow();
  requests_.push_back(request);

  if (silent_.count(path)) {
    // Held until the connection goes; libsoup frees it then.
    soup_server_message_pause(message);
    return;
  }
  if (holding_.count(path)) {
    soup_server_message_pause(message);
    held_.emplace_back(SOUP_SERVER_MESSAGE(g_object_ref(message)), request);
    return;
  }
  answer(message, request);
}

void TestService::answer(SoupServerMessage* message, const ServiceRequest& request) {
  const std::string& path = request.path;
  auto found = handlers_.find(path);
  ServiceResponse response = found != handlers_.end() ? found->second(request) : ServiceResponse{404, "text/plain", "not found", {}};
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [headerName, headerValue] : response.headers) soup_message_headers_append(headers, headerName.c_str(), headerValue.c_str());
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                   response.body.size());
}

}  // namespace trelk::e2e
