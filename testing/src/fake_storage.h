// A fake storage service on loopback that accepts parts at signed URLs, as a receiver's storage
// does: each URL names one part and carries its expected size, its Content-MD5 and an expiry,
// signed so that none of them can be altered. A PUT is refused with 403 when the signature is
// wrong or the URL expired, and with 400 when Content-Length or Content-MD5 is missing or does
// not match the URL or the bytes received; a stored part is answered with its ETag (the hex
// MD5 in double quotes).
//
// Received bytes are kept so that a test can compare them with the source: in memory (small
// tests), in files of a temporary folder (large transfers), or only as digests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fake_http_server.h"
#include "lib/clock.h"
#include "temp_dir.h"

namespace reelhaul::testing {

struct StoredPart {
  std::string delivery;
  std::string file_id;
  std::uint64_t number = 0;
  std::uint64_t size = 0;
  std::string etag;         // "\"<hex md5>\""
  std::string content_md5;  // base64
};

class FakeStorage : public FakeHttpServer {
 public:
  enum class Keep : std::uint8_t { Memory, Files, DigestOnly };

  // `clock` decides expiry (null: the real clock); `tls`: HTTPS (see FakeHttpServer).
  explicit FakeStorage(Keep keep = Keep::Memory, std::shared_ptr<Clock> clock = nullptr,
                       const TestAuthority* tls = nullptr);
  ~FakeStorage() override;

  // A URL at which the part may be put until now + the URL lifetime (default 15 minutes).
  std::string sign(const std::string& delivery, const std::string& file_id, std::uint64_t number,
                   std::uint64_t size, const std::string& content_md5);
  void set_url_lifetime(std::chrono::seconds lifetime);
  // Called (outside the storage's lock) after each part is stored.
  void on_stored(std::function<void(const StoredPart&)> callback);

  // The parts stored for a file, by number (a part put again replaces the earlier one).
  std::vector<StoredPart> parts(const std::string& delivery, const std::string& file_id) const;
  // The file's bytes: its stored parts in order (Memory and Files; empty for DigestOnly, which
  // keeps only each part's MD5 in parts()).
  std::string file_bytes(const std::string& delivery, const std::string& file_id) const;
  // Lower-case hex SHA-1 of the file's bytes, read part by part (Memory and Files; empty for
  // DigestOnly).
  std::string file_sha1(const std::string& delivery, const std::string& file_id) const;
  std::uint64_t bytes_received() const;
  std::size_t puts_accepted() const;
  // How many PUTs of this part were accepted (0 when it was never stored).
  std::size_t times_stored(const std::string& delivery, const std::string& file_id,
                           std::uint64_t number) const;

  // Holds back the answer to the PUT that brings the accepted PUTs to `count`: the part is
  // kept and reported to on_stored first, and the answer is sent only once release_held() is
  // called (or the fake stops), so a client is caught between two parts. One hold at a time.
  void hold_answer_at(std::size_t count);
  // Waits up to `timeout` for the held PUT; true once it is held.
  bool wait_until_held(std::chrono::milliseconds timeout);
  void release_held();

 private:
  using Key = std::tuple<std::string, std::string, std::uint64_t>;
  std::string signature(const std::string& path, const std::string& query) const;
  std::filesystem::path part_file(const Key& key) const;
  void handle_put(const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& reader);

  Keep keep_;
  std::shared_ptr<Clock> clock_;
  std::chrono::seconds lifetime_{15 * 60};
  std::string secret_;
  std::optional<TempDir> dir_;
  std::function<void(const StoredPart&)> on_stored_;
  std::map<Key, StoredPart> stored_;
  std::map<Key, std::string> bytes_;  // Memory
  std::map<Key, std::size_t> times_stored_;
  std::uint64_t bytes_received_ = 0;
  std::size_t puts_accepted_ = 0;

  std::mutex hold_mutex_;
  std::condition_variable hold_cv_;
  std::optional<std::size_t> hold_at_;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace reelhaul::testing
