// A certificate authority made for one test run, so that the fake services can speak HTTPS
// that only the test trusts: its own certificate, and a certificate for 127.0.0.1 it signed
// (with that certificate's key), all freshly generated as PEM files in a temporary folder
// removed with the object. Nothing of it is kept in the repository.
//
// A fake service given an authority (FakeHttpServer's constructor) serves HTTPS with the
// server certificate; a client trusts it once told to trust `ca_file()` (the HTTP layer's
// set_trusted_authorities, scoped by TrustedAuthorities below).
#pragma once

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace reelhaul::testing {

class TestAuthority {
 public:
  TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  std::string ca_file() const { return (dir_ / "authority.pem").string(); }
  std::string certificate_file() const { return (dir_ / "server.pem").string(); }
  std::string key_file() const { return (dir_ / "server-key.pem").string(); }

 private:
  TempDir dir_;
};

// Trusts only `authority` for the requests of this process while it lives, then the system's
// store again.
class TrustedAuthorities {
 public:
  explicit TrustedAuthorities(const TestAuthority& authority);
  ~TrustedAuthorities();
  TrustedAuthorities(const TrustedAuthorities&) = delete;
  TrustedAuthorities& operator=(const TrustedAuthorities&) = delete;
};

}  // namespace reelhaul::testing
