#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>

#include "fake_tcp.h"
#include "temp_dir.h"

namespace reelhaul::testing {

void write_self_signed_certificate(const std::filesystem::path& cert_pem,
                                   const std::filesystem::path& key_pem) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  if (!key || !cert) std::abort();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  if (X509_sign(cert, key, EVP_sha256()) == 0) std::abort();
  FILE* c = std::fopen(cert_pem.c_str(), "wb");
  FILE* k = std::fopen(key_pem.c_str(), "wb");
  if (!c || !k) std::abort();
  PEM_write_X509(c, cert);
  PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(c);
  std::fclose(k);
  X509_free(cert);
  EVP_PKEY_free(key);
}

struct FakeTlsServer::Impl {
  TempDir dir;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
};

FakeTlsServer::FakeTlsServer() : impl_(std::make_unique<Impl>()) {
  auto cert = impl_->dir / "cert.pem";
  auto key = impl_->dir / "key.pem";
  write_self_signed_certificate(cert, key);
  impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!impl_->server->is_valid()) std::abort();
  impl_->server->Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  port_ = impl_->server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) std::abort();
  impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
}

FakeTlsServer::~FakeTlsServer() {
  impl_->server->stop();
  impl_->thread.join();
}

std::string FakeTlsServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

}  // namespace reelhaul::testing
