/*
 * Serves part uploads at URLs that sign() creates: each URL carries the part's size, base64 MD5
 * and expiry, plus an MD5 signature over them keyed by a secret random to this instance.
 * handle_put reads the whole body first, then checks any injected fault, the signature, the
 * expiry, the length and the digest, in that order. On success it records the part under mutex_,
 * runs the on_stored callback outside that lock, and may park the answer on hold_mutex_ until
 * release_held(). The query functions read what the accepted PUTs stored, kept in memory, in files
 * or as digests only.
 */
#include "fake_storage.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include "lib/base64.h"
#include "lib/digest.h"
#include "network/url.h"

namespace reelhaul::testing {

namespace {

// Query values are encoded like path segments: every byte but the unreserved ones.
std::string query_encode(const std::string& s) {
  return encode_path_segment(s);
}

// The fixed order size, md5, expires is what makes the signature reproducible: sign() builds it
// from its arguments and handle_put() from the parameters read by name, so the order they arrive
// in does not matter.
std::string canonical_query(const std::string& size, const std::string& md5,
                            const std::string& expires) {
  return "size=" + query_encode(size) + "&md5=" + query_encode(md5) +
         "&expires=" + query_encode(expires);
}

void refuse(httplib::Response& res, int status, const std::string& code) {
  res.status = status;
  res.set_content("<Error><Code>" + code + "</Code></Error>", "application/xml");
}

// Aborts when the digest cannot be computed, since a signature cannot be made or checked without
// it.
std::string md5_hex(std::string_view bytes) {
  auto d = md5(bytes);
  if (!d) std::abort();
  return hex_lower(*d);
}

}  // namespace

FakeStorage::FakeStorage(Keep keep, std::shared_ptr<Clock> clock, const TestAuthority* tls)
    : FakeHttpServer(tls),
      keep_(keep), clock_(clock ? std::move(clock) : real_clock()) {
  // Two draws give the secret, so URLs signed by one instance are refused by any other.
  std::random_device rd;
  secret_ = std::to_string(rd()) + std::to_string(rd());
  if (keep_ == Keep::Files) dir_.emplace();
  // The captures are delivery, file id and part number; the streaming route lets handle_put read
  // the body chunk by chunk.
  route_streaming("PUT", R"(/parts/([^/]+)/([^/]+)/(\d+))",
                  [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) { handle_put(req, res, reader); });
}

FakeStorage::~FakeStorage() {
  // Lets a PUT parked in handle_put return, so its handler thread is not left waiting when the
  // server stops.
  release_held();
  stop();
}

std::string FakeStorage::signature(const std::string& path, const std::string& query) const {
  return md5_hex(secret_ + "\n" + path + "\n" + query);
}

std::string FakeStorage::sign(const std::string& delivery, const std::string& file_id,
                              std::uint64_t number, std::uint64_t size,
                              const std::string& content_md5) {
  std::chrono::seconds lifetime;
  {
    // Copied under the lock because set_url_lifetime() may run on another thread.
    std::lock_guard lock(mutex_);
    lifetime = lifetime_;
  }
  // Whole seconds since the epoch: with a wall clock at 1000 s and the default 900 s lifetime,
  // expires is 1900.
  auto expires = std::chrono::duration_cast<std::chrono::seconds>(
                     (clock_->wall_now() + lifetime).time_since_epoch())
                     .count();
  std::string path = "/parts/" + delivery + "/" + file_id + "/" + std::to_string(number);
  std::string query = canonical_query(std::to_string(size), content_md5, std::to_string(expires));
  // The signature covers the path and the canonical query, never itself, so handle_put can
  // recompute it from the other three values.
  return url() + path + "?" + query + "&signature=" + signature(path, query);
}

void FakeStorage::set_url_lifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(mutex_);
  lifetime_ = lifetime;
}

void FakeStorage::on_stored(std::function<void(const StoredPart&)> callback) {
  std::lock_guard lock(mutex_);
  on_stored_ = std::move(callback);
}

// Only meaningful in Files mode, where dir_ exists; part 3 of file f2 in delivery d1 is
// d1_f2_3.part.
std::filesystem::path FakeStorage::part_file(const Key& key) const {
  const auto& [delivery, file_id, number] = key;
  return dir_->path() / (delivery + "_" + file_id + "_" + std::to_string(number) + ".part");
}

void FakeStorage::handle_put(const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
  auto fault = take_fault(req);
  log(req, true, fault.has_value());
  // The pattern allows only digits in the third capture, so stoull gets a number.
  Key key{req.matches[1].str(), req.matches[2].str(), std::stoull(req.matches[3].str())};

  // Read the whole body first, so that every answer, refusals included, reaches a client that
  // has finished sending.
  Md5 digest;
  std::uint64_t received = 0;
  std::string memory;
  std::ofstream file;
  std::filesystem::path tmp;
  // Writing goes to a .tmp name that is renamed only on success, so a refused PUT never leaves a
  // .part file that file_bytes() would read.
  if (keep_ == Keep::Files) {
    tmp = part_file(key);
    tmp += ".tmp";
    file.open(tmp, std::ios::binary | std::ios::trunc);
  }
  // Returning true keeps reading to the end; the digest and byte count are kept in every mode, and
  // DigestOnly keeps nothing else.
  reader([&](const char* data, std::size_t len) {
    digest.update(data, len);
    received += len;
    if (keep_ == Keep::Memory) memory.append(data, len);
    if (keep_ == Keep::Files) file.write(data, static_cast<std::streamsize>(len));
    return true;
  });
  if (file.is_open()) file.close();
  auto discard = [&] {
    if (!tmp.empty()) std::filesystem::remove(tmp);
  };
  {
    std::lock_guard lock(mutex_);
    // Counts every body byte read, refused PUTs included.
    bytes_received_ += received;
  }
  // A fault is applied only after the body was read; when apply_fault did not answer, the PUT goes
  // on to the normal checks.
  if (fault && apply_fault(*fault, req, res)) return discard();

  const std::string size = req.get_param_value("size");
  const std::string md5 = req.get_param_value("md5");
  const std::string expires = req.get_param_value("expires");
  // A missing parameter reads as an empty string, so an absent or altered size, md5 or expires
  // makes the recomputed signature differ.
  if (req.get_param_value("signature") !=
      signature(req.path, canonical_query(size, md5, expires))) {
    discard();
    return refuse(res, 403, "SignatureDoesNotMatch");
  }
  auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_->wall_now().time_since_epoch())
                 .count();
  // The expiry second itself still passes: with expires 1900, a PUT at 1900 is accepted and one at
  // 1901 refused.
  if (now > std::stoll(expires)) {
    discard();
    return refuse(res, 403, "AccessDenied: Request has expired");
  }
  // Three conditions: the header must exist, must equal the signed size, and the bytes actually
  // read must equal it too; a 5242880-byte URL that received 4194304 bytes is refused.
  if (!req.has_header("Content-Length") || req.get_header_value("Content-Length") != size ||
      std::to_string(received) != size) {
    discard();
    return refuse(res, 400, "IncompleteBody");
  }
  auto sum = digest.finish();
  if (!sum) std::abort();
  std::string actual_md5 = base64_encode(std::span<const std::uint8_t>(sum->data(), sum->size()));
  // Both the client's Content-MD5 header and the base64 of the computed digest must equal the
  // signed value.
  if (req.get_header_value("Content-MD5") != md5 || actual_md5 != md5) {
    discard();
    return refuse(res, 400, "BadDigest");
  }

  StoredPart part{std::get<0>(key),
                  std::get<1>(key),
                  std::get<2>(key),
                  received,
                  "\"" + hex_lower(*sum) + "\"",
                  md5};
  // Renamed before the part is recorded, so once parts() lists it its file already exists.
  if (keep_ == Keep::Files) std::filesystem::rename(tmp, part_file(key));
  std::function<void(const StoredPart&)> callback;
  std::size_t accepted = 0;
  {
    // One lock for all records: a part put again replaces the earlier entry and bytes, and its
    // times_stored count rises.
    std::lock_guard lock(mutex_);
    stored_[key] = part;
    if (keep_ == Keep::Memory) bytes_[key] = std::move(memory);
    ++times_stored_[key];
    // The running count of this PUT, taken under the lock, is what the hold below compares with.
    accepted = ++puts_accepted_;
    // The callback is copied so it runs outside mutex_ and may call back into parts() or
    // file_bytes().
    callback = on_stored_;
  }
  // The status and ETag are only set here; the answer leaves once this handler returns, which the
  // hold can delay.
  res.status = 200;
  res.set_header("ETag", part.etag);
  if (callback) callback(part);
  std::unique_lock hold(hold_mutex_);
  // An unset hold_at_ never equals a count, and a hold already released does not stop any further
  // PUT.
  if (hold_at_ != accepted || released_) return;
  // held_ wakes wait_until_held(); this thread then sleeps until release_held() sets released_.
  held_ = true;
  hold_cv_.notify_all();
  hold_cv_.wait(hold, [this] { return released_; });
}

// Clears both flags, so a release done for an earlier hold does not let this one pass at once.
void FakeStorage::hold_answer_at(std::size_t count) {
  std::lock_guard lock(hold_mutex_);
  hold_at_ = count;
  held_ = false;
  released_ = false;
}

bool FakeStorage::wait_until_held(std::chrono::milliseconds timeout) {
  std::unique_lock lock(hold_mutex_);
  // Gives the predicate's value, so false means the timeout ran out with nothing held.
  return hold_cv_.wait_for(lock, timeout, [this] { return held_; });
}

// released_ stays true until the next hold_answer_at(); the notification is sent after unlocking.
void FakeStorage::release_held() {
  {
    std::lock_guard lock(hold_mutex_);
    released_ = true;
  }
  hold_cv_.notify_all();
}

std::vector<StoredPart> FakeStorage::parts(const std::string& delivery,
                                           const std::string& file_id) const {
  std::lock_guard lock(mutex_);
  std::vector<StoredPart> out;
  // The map is ordered by delivery, file, then number, so the matching parts come out by part
  // number.
  for (const auto& [key, part] : stored_) {
    if (std::get<0>(key) == delivery && std::get<1>(key) == file_id) out.push_back(part);
  }
  return out;
}

std::string FakeStorage::file_bytes(const std::string& delivery, const std::string& file_id) const {
  std::string out;
  // DigestOnly matches neither branch, so its result is empty; the lock is taken per part because
  // parts() already released it.
  for (const auto& p : parts(delivery, file_id)) {
    Key key{delivery, file_id, p.number};
    if (keep_ == Keep::Memory) {
      std::lock_guard lock(mutex_);
      out += bytes_.at(key);
    } else if (keep_ == Keep::Files) {
      out += read_file(part_file(key));
    }
  }
  return out;
}

std::string FakeStorage::file_sha1(const std::string& delivery, const std::string& file_id) const {
  // Only the parts' digests were kept: no whole-file digest to give.
  if (keep_ == Keep::DigestOnly) return {};
  Sha1 sha;
  // Files are hashed through a 1 MiB buffer; gcount() covers the last, partly filled read and is
  // zero once the stream ends.
  std::vector<char> buf(1 << 20);
  for (const auto& p : parts(delivery, file_id)) {
    Key key{delivery, file_id, p.number};
    if (keep_ == Keep::Memory) {
      std::lock_guard lock(mutex_);
      sha.update(bytes_.at(key));
    } else if (keep_ == Keep::Files) {
      std::ifstream in(part_file(key), std::ios::binary);
      while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        sha.update(buf.data(), static_cast<std::size_t>(in.gcount()));
      }
    }
  }
  auto d = sha.finish();
  if (!d) std::abort();
  return hex_lower(*d);
}

std::uint64_t FakeStorage::bytes_received() const {
  std::lock_guard lock(mutex_);
  return bytes_received_;
}

std::size_t FakeStorage::puts_accepted() const {
  std::lock_guard lock(mutex_);
  return puts_accepted_;
}

std::size_t FakeStorage::times_stored(const std::string& delivery, const std::string& file_id,
                                      std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  const auto it = times_stored_.find(Key{delivery, file_id, number});
  // A part never accepted has no entry and counts as zero.
  return it == times_stored_.end() ? 0 : it->second;
}

}  // namespace reelhaul::testing
