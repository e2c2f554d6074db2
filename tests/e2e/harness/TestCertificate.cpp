/*
 * Makes self-signed TLS certificates for the test service by running the openssl command-line tool
 * into a temporary folder. The key pair is loaded into a GTlsCertificate and the files are
 * deleted. testCertificate caches one certificate per name and host for the life of the process,
 * so services made again in later tests reuse it.
 */
#include "harness/TestCertificate.h"

#include <glib/gstdio.h>

#include <map>
#include <utility>
#include <stdexcept>
#include <vector>

namespace trelk::e2e {

namespace {

GTlsCertificate* makeCertificate(const std::string& name, const std::string& host) {
  g_autofree char* folder = g_dir_make_tmp("trelk-cert-XXXXXX", nullptr);
  if (!folder) throw std::runtime_error("no temporary folder for the test certificate");
  g_autofree char* certFile = g_build_filename(folder, (name + ".pem").c_str(), nullptr);
  g_autofree char* keyFile = g_build_filename(folder, (name + ".key").c_str(), nullptr);
  std::string subject = "/CN=" + host;
  bool address = g_hostname_is_ip_address(host.c_str());
  std::string alternative = std::string("subjectAltName=") + (address ? "IP:" : "DNS:") + host;
  // -nodes leaves the private key unencrypted, so it loads without a passphrase; the certificate
  // is valid for two days.
  std::vector<const char*> argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                   subject.c_str(), "-addext", alternative.c_str(),
                                   "-keyout", keyFile, "-out", certFile, nullptr};
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  bool ran = g_spawn_sync(nullptr, const_cast<char**>(argv.data()), nullptr,
                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, nullptr, nullptr, &status, &error);
  // A missing tool, one that cannot start, and one that exits with a failing status all end in the
  // same exception.
  if (!ran || !g_spawn_check_wait_status(status, nullptr)) {
    throw std::runtime_error("openssl could not make the test certificate");
  }
  GTlsCertificate* certificate = g_tls_certificate_new_from_files(certFile, keyFile, &error);
  // The files and folder are removed whether or not loading succeeded.
  g_remove(certFile);
  g_remove(keyFile);
  g_rmdir(folder);
  if (!certificate) throw std::runtime_error(std::string("the test certificate does not load: ") + error->message);
  return certificate;
}

}  // namespace

GTlsCertificate* testCertificate(const std::string& name, const std::string& host) {
  // Entries are never released; the map holds each certificate for the whole process. A throw
  // leaves a null entry, so a later call tries to make that certificate again.
  static std::map<std::pair<std::string, std::string>, GTlsCertificate*> made;
  auto& certificate = made[{name, host}];
  if (!certificate) certificate = makeCertificate(name, host);
  return certificate;
}

}  // namespace trelk::e2e
