#include "fake_tls.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

#include "fake_tcp.h"
#include "network/http_client.h"
#include "temp_dir.h"

namespace reelhaul::testing {

namespace {

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are set in the context so that values such as "hash" and "keyid:always" can
  // be derived from them; any failure aborts.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || X509_add_ext(cert, ext, -1) == 0) std::abort();
  X509_EXTENSION_free(ext);
}

// A version 3 certificate of `subject` for `key`, valid from an hour ago for a day.
X509* new_certificate(EVP_PKEY* key, const char* subject, long serial) {
  X509* cert = X509_new();
  if (!cert) std::abort();
  // The version field counts from zero, so 2 makes a version 3 certificate, which extensions
  // require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Starting an hour back keeps the certificate valid for a client whose clock runs slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(subject), -1, -1, 0);
  return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  // Writes the certificate when one is given, otherwise the private key.
  bool ok = cert ? PEM_write_X509(f, cert) == 1
                 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (std::fclose(f) != 0 || !ok) std::abort();
}

}  // namespace

TestAuthority::TestAuthority() {
  EVP_PKEY* ca_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY* server_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!ca_key || !server_key) std::abort();

  X509* ca = new_certificate(ca_key, "Test authority of one run", 1);
  // Issuer equals subject and the signature below uses the CA's own key, making it self-signed.
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The server's "keyid:always" identifier below is taken from this subject key identifier.
  add_extension(ca, ca, NID_subject_key_identifier, "hash");
  if (X509_sign(ca, ca_key, EVP_sha256()) == 0) std::abort();

  X509* server = new_certificate(server_key, "127.0.0.1", 2);
  X509_set_issuer_name(server, X509_get_subject_name(ca));
  add_extension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server, ca, NID_key_usage, "critical,digitalSignature");
  add_extension(server, ca, NID_ext_key_usage, "serverAuth");
  // Clients check an IP address against the subject alternative name, so the CN alone would not
  // match 127.0.0.1.
  add_extension(server, ca, NID_subject_alt_name, "IP:127.0.0.1");
  add_extension(server, ca, NID_authority_key_identifier, "keyid:always");
  // Signed with the CA key, so the server certificate chains to the CA written below.
  if (X509_sign(server, ca_key, EVP_sha256()) == 0) std::abort();

  write_pem(ca_file(), ca, nullptr);
  write_pem(certificate_file(), server, nullptr);
  write_pem(key_file(), nullptr, server_key);
  // Everything written to disk, the in-memory objects are freed.
  X509_free(server);
  X509_free(ca);
  EVP_PKEY_free(server_key);
  EVP_PKEY_free(ca_key);
}

TrustedAuthorities::TrustedAuthorities(const TestAuthority& authority) {
  set_trusted_authorities(authority.ca_file());
}

TrustedAuthorities::~TrustedAuthorities() {
  // Destruction passes an empty path in place of the authority's file.
  set_trusted_authorities({});
}

void write_self_signed_certificate(const std::filesystem::path& cert_pem,
                                   const std::filesystem::path& key_pem) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  if (!key || !cert) std::abort();
  // No extensions and issuer equal to subject: a self-signed certificate that no configured
  // authority vouches for.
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
  // The temporary folder holds the PEM files for the server's lifetime; the server loads them at
  // construction.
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
  // stop() makes listen_after_bind return, so the join below completes.
  impl_->server->stop();
  impl_->thread.join();
}

std::string FakeTlsServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

}  // namespace reelhaul::testing
