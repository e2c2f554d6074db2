#pragma once
#include <gio/gio.h>

#include <string>

namespace trelk::e2e {

// A self-signed certificate for the host (127.0.0.1 unless named), made with the openssl tool at test
// time. Each name and host give a different certificate, made once per process; the process owns it.
GTlsCertificate* testCertificate(const std::string& name = "service", const std::string& host = "127.0.0.1");

}  // namespace trelk::e2e
