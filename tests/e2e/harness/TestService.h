#pragma once
#include <libsoup/soup.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace trelk::e2e {

// One request as the service received it.
struct ServiceRequest {
  std::string method;
  std::string path;
  std::string query;                           // empty when there is none
  std::map<std::string, std::string> headers;  // by lower-case name
  double time = 0;                             // monotonic seconds

  std::string header(const std::string& name) const;
};

struct ServiceResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  // "Transfer-Encoding: chunked" among them sends the body without a length.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The service over HTTPS on 127.0.0.1, or on another loopback address (ephemeral port), with a
// certificate made at test time. It runs on the test's main loop; each test scripts its paths. Unknown
// paths answer 404.
class TestService {
 public:
  using Handler = std::function<ServiceResponse(const ServiceRequest&)>;

  enum class Transport { Https, PlainHttp };

  // The certificate name picks one of the per-process test certificates, made for the host. It listens on
  // the host when that is an address (a loopback one; a machine without it fails the test), else on
  // 127.0.0.1.
  explicit TestService(const std::string& certificateName = "service", const std::string& host = "127.0.0.1",
                       Transport transport = Transport::Https);
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  // "https://127.0.0.1:PORT", "https://[::1]:PORT" (or "http://" for plain HTTP)
  std::string origin() const;
  std::string url(const std::string& path) const { return origin() + path; }
  guint port() const { return port_; }
  // The address it listens on.
  const std::string& address() const { return address_; }
  GTlsCertificate* certificate() const { return certificate_; }

  void handle(const std::string& path, Handler handler);
  // A page of HTML.
  void page(const std::string& path, std::string html);
  // Requests on this path are taken and never answered.
  void neverAnswer(const std::string& path);
  // Requests on this path get a body that never ends: chunk after chunk, each written once the one
  // before it has been, for as long as the client reads.
  void endless(const std::string& path);
  // The bytes of endless bodies written so far.
  std::size_t endlessBytesWritten() const { return endlessWritten_; }
  // Requests on this path wait until answerHeld(), which answers every waiting one as its handler says.
  void hold(const std::string& path);
  void answerHeld();
  std::size_t heldCount() const { return held_.size(); }

  // Closes the listening socket and every connection: new connections are refused.
  void stop();
  // Listens again on the same port.
  void start();
  bool listening() const { return listening_; }

  const std::vector<ServiceRequest>& requests() const { return requests_; }
  std::vector<ServiceRequest> requestsFor(const std::string& path) const;

 private:
  static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
  void serve(SoupServerMessage* message, const std::string& path);
  void listen();

  void serveEndless(SoupServerMessage* message);
  void answer(SoupServerMessage* message, const ServiceRequest& request);

  Transport transport_;
  std::string address_;
  GTlsCertificate* certificate_;
  SoupServer* server_;
  guint port_ = 0;
  bool listening_ = false;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, bool> silent_;
  std::map<std::string, bool> endless_;
  std::size_t endlessWritten_ = 0;
  std::map<std::string, bool> holding_;
  std::vector<std::pair<SoupServerMessage*, ServiceRequest>> held_;
  std::vector<ServiceRequest> requests_;
};

}  // namespace trelk::e2e
