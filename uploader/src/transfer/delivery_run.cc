#include "transfer/delivery_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cloud/service_requests.h"
#include "dcp_validation/hash_verify.h"
#include "dcp_validation/package_check.h"
#include "dcp_validation/package_facts.h"
#include "journal/journal.h"
#include "lib/base64.h"
#include "lib/digest.h"
#include "lib/thread_name.h"
#include "lib/unicode.h"
#include "lib/unique_fd.h"
#include "network/network_failure.h"
#include "network/retry.h"
#include "transfer/arrival_check.h"
#include "transfer/log_text.h"
#include "transfer/part_upload.h"
#include "transfer/path_text.h"
#include "transfer/source_scan.h"

namespace reelhaul {
namespace {

constexpr int kStorageAttempts = 4;
// Parts are read and hashed ahead of their turn, each on a thread of its own, up to this many
// at once and this much memory together; larger parts are read when their turn comes, keeping
// memory under one part plus a small margin. Two ahead leave each part's MD5 the time of two
// uploads, so a busy processor delays the sending less often.
constexpr std::uint64_t kPrefetchDepth = 2;
constexpr std::uint64_t kPrefetchBytes = 32ull << 20;
// A part's URL asked for ahead waits while the part before it goes out, which on a slow line
// can be long, and a receiver may sign its URLs for a short time only. It is used only when
// asked for at most this long ago: a part that takes longer than this to send loses nothing
// that matters by asking again.
constexpr std::chrono::seconds kUrlAheadMaxAge{10};

class FileHandle {
 public:
  Status open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("Cannot open " + path.string() + ": " + std::strerror(errno));
    fd_ = UniqueFd(fd);
    return {};
  }
  // Reads exactly `size` bytes at `offset` into `buffer`; a short read is an error.
  Status read_exact(std::uint64_t offset, std::size_t size, std::string& buffer,
                    const std::filesystem::path& path) {
    buffer.resize(size);
    std::size_t done = 0;
    while (done < size) {
      ssize_t n =
          ::pread(fd_.get(), buffer.data() + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail("Cannot read " + path.string() + ": " + std::strerror(errno));
      }
      if (n == 0) return fail("Cannot read " + path.string() + ": file ended early");
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  UniqueFd fd_;
};

bool is_finished(const std::string& state) {
  return state == "uploaded" || state == "verified";
}

std::string folder_name_text(const std::filesystem::path& folder) {
  std::string name = folder.filename().native();
  return is_utf8(name) ? name : std::string();
}

class DeliveryRun {
 public:
  DeliveryRun(const ReceiverSession& session, const HttpClientPtr& http,
              const TransferOptions& options, StateDb& state, const std::filesystem::path& folder,
              const PauseFlag& pause, const EventSink& sink)
      : clock_(options.clock ? options.clock : real_clock()),
        // A notice about the next part's requests comes after the last part's Progress event.
        client_(session, default_retry_policy(clock_), http, pause,
                [this](TransferEvent e) {
                  (void)settle_record();
                  sink_(std::move(e));
                }),
        session_(session),
        options_(options),
        state_(state),
        folder_(folder),
        pause_(pause),
        sink_(sink),
        delivery_id_(session.delivery_id),
        delivery_path_(delivery_path(session.delivery_id)) {}

  Status run() {
    // Phase 1: where the delivery stands.
    auto delivery = client_.get_delivery(delivery_path_);
    if (!delivery) return std::unexpected(delivery.error());
    std::cout << "Invitation for " << log_text(delivery->distributor) << "\n";
    if (delivery->film) std::cout << "Expected film: " << log_text(*delivery->film) << "\n";
    std::cout.flush();
    if (delivery->state == "failed") {
      std::string error = delivery->error.value_or("");
      sink_(TransferEvent::ValidationFailed{error, ValidationStage::Arrival});
      return fail("Delivery failed: " + quoted_receiver_text(error));
    }
    if (delivery->state == "verifying") {
      return wait_for_verification(client_, delivery_path_, pause_, sink_, *clock_);
    }
    if (delivery->state == "received") {
      if (auto s = check_verification_confirmed(*delivery); !s) return s;
      std::cout << "Delivery already received and verified\n" << std::flush;
      sink_(TransferEvent::DeliveryReceived{});
      return {};
    }

    if (auto s = scan_and_check(); !s) return s;

    // Phase 3: the manifest.
    Json manifest =
        manifest_body(describe_client(options_), scan_.send_list, options_.local_validation);
    auto declared = client_.post_delivery(delivery_path_ + "/manifest", manifest);
    if (!declared) {
      if (http_error_detail(declared.error()) ==
          std::optional<std::string>("dcp_too_large_for_kind")) {
        sink_(TransferEvent::ValidationFailed{"dcp_too_large_for_kind", ValidationStage::Source});
      }
      return std::unexpected(declared.error());
    }
    total_bytes_ = scan_.total_bytes();
    sink_(TransferEvent::InventoryReady{scan_.send_list, scan_.send_list.size(), total_bytes_});

    // Phase 4: the files, in the receiver's order.
    for (const RemoteFile& remote : declared->files) {
      auto s = send_file(remote);
      if (!s) return s;
      if (stopped_) return {};
    }

    // Phase 5: the end.
    if (auto s = check_pause(pause_); !s) return s;
    auto done = client_.post_delivery(delivery_path_ + "/complete", Json::object());
    if (!done) return std::unexpected(done.error());
    return wait_for_verification(client_, delivery_path_, pause_, sink_, *clock_);
  }

 private:
  // Phase 2, inside one transaction: a run that stops before the commit leaves no files
  // recorded, so the next run is a first run again.
  Status scan_and_check() {
    if (options_.local_validation) sink_(TransferEvent::SourceCheckStarted{});
    auto tx = SqliteTransaction::begin(state_.sql());
    if (!tx) return std::unexpected(tx.error());
    auto scanned = scan_source(folder_, state_, pause_, sink_);
    if (!scanned) return std::unexpected(scanned.error());
    scan_ = std::move(*scanned);
    sizes_ = scan_.sizes();

    DcpFacts facts =
        dcp::inspect_compositions(scan_.send_list, scan_.locations, folder_name_text(folder_));
    facts.dcp_bytes = scan_.total_bytes();
    sink_(TransferEvent::FactsReady{facts});
    report_scan_leftovers(scan_, sink_);

    if (options_.max_bytes && *options_.max_bytes < scan_.total_bytes()) {
      sink_(TransferEvent::ValidationFailed{"dcp_too_large_for_kind", ValidationStage::Source});
      return fail("dcp_too_large_for_kind");
    }

    dcp::PauseCheck pause_check = [this] { return check_pause(pause_); };
    if (options_.local_validation) {
      auto hashes = dcp::check_package(sizes_, scan_.locations, pause_check);
      if (!hashes) return std::unexpected(report_source_error(sink_, hashes.error()));
      auto fingerprint = source_fingerprint(state_, scan_.send_list);
      if (!fingerprint) return std::unexpected(fingerprint.error());
      auto stored = state_.stored_fingerprint();
      if (!stored) return std::unexpected(stored.error());
      if (*stored != std::optional<std::string>(*fingerprint)) {
        dcp::HashProgressCallback progress = [this](const std::string& path, std::uint64_t done,
                                                    std::uint64_t total) {
          sink_(TransferEvent::HashProgress{path, done, total});
        };
        auto verified =
            dcp::verify_pkl_hashes(*hashes, sizes_, scan_.locations, pause_check, progress);
        if (!verified) return std::unexpected(report_source_error(sink_, verified.error()));
        if (auto s = state_.store_fingerprint(*fingerprint); !s) return s;
      }
      sink_(TransferEvent::SourceCheckPassed{});
    } else {
      sink_(TransferEvent::SourceCheckSkipped{});
    }

    if (auto s = state_.pin_folder(path_text(folder_)); !s) return s;
    for (const ManifestFile& f : scan_.send_list) {
      auto modified = state_.file_modified(f.path);
      if (!modified) return std::unexpected(modified.error());
      if (auto s = recheck_source(scan_.locations.at(f.path), f.size, *modified); !s) return s;
    }
    return tx->commit();
  }

  void progress(const std::string& path, std::uint64_t file_sent, std::uint64_t file_size) {
    sink_(TransferEvent::Progress{path, sent_bytes_, total_bytes_, completed_files_,
                                  scan_.send_list.size(), run_bytes_, file_sent, file_size});
  }

  void finished_already(const RemoteFile& remote) {
    sent_bytes_ += remote.size;
    completed_files_ += 1;
    progress(remote.path, remote.size, remote.size);
  }

  Status send_file(const RemoteFile& remote) {
    if (auto s = check_pause(pause_); !s) return s;
    auto size = sizes_.find(remote.path);
    if (size == sizes_.end()) return fail("Unexpected server file");
    if (remote.size != size->second)
      return fail("Receiver manifest differs from the selected source");
    if (remote.part_size < kMinPartSize || remote.part_size > kMaxPartSize) {
      return fail("Unsupported part size from receiver");
    }
    if (is_finished(remote.state)) {
      std::cout << "Already finalized: " << log_text(remote.path) << "\n";
      finished_already(remote);
      return {};
    }
    auto location = scan_.locations.find(remote.path);
    if (location == scan_.locations.end()) return fail("Missing source file");
    auto modified = state_.file_modified(remote.path);
    if (!modified) return std::unexpected(modified.error());
    if (auto s = recheck_source(location->second, remote.size, *modified); !s) return s;

    const std::string file_path = reelhaul::file_path(delivery_id_, remote.id);
    auto parts = client_.get_parts(file_path + "/parts");
    if (!parts) return std::unexpected(parts.error());
    if (parts->file.id != remote.id) return fail("Receiver returned parts for a different file");
    if (is_finished(parts->file.state)) {
      std::cout << "Recovered finalized file: " << log_text(remote.path) << "\n";
      finished_already(remote);
      return {};
    }
    std::map<std::uint64_t, const RemotePart*> listed;
    for (const RemotePart& p : parts->parts) listed[p.number] = &p;
    const std::uint64_t part_size = remote.part_size;
    const std::uint64_t part_count = (remote.size + part_size - 1) / part_size;
    file_sent_ = 0;
    progress(remote.path, 0, remote.size);

    FileHandle file;
    if (auto s = file.open(location->second); !s) return s;
    // Declared after the file, so a prefetch still running is waited for before it closes.
    std::deque<Prefetch> prefetched;  // the parts after the current one, in order
    // Declared after the prefetched parts: its request waits for one of their MD5s.
    std::optional<UrlAhead> url_ahead;  // the next part's signed URL, asked for early
    const std::uint64_t depth = std::min(kPrefetchDepth, kPrefetchBytes / part_size);
    // The parts table is rewritten for each visited file and never read back: the receiver's
    // list is the reference. The rewrite of the parts the receiver already holds goes into one
    // transaction, so resuming a file of thousands of parts does not cost a disk sync each.
    auto rewrite = SqliteTransaction::begin(state_.sql());
    if (!rewrite) return std::unexpected(rewrite.error());
    std::optional<SqliteTransaction> resumed(std::move(*rewrite));
    auto end_resume = [&]() -> Status {
      if (!resumed) return {};
      Status s = resumed->commit();
      resumed.reset();
      return s;
    };
    if (auto s = state_.forget_parts(remote.id); !s) return s;

    auto send_parts = [&]() -> Status {
      for (std::uint64_t n = 1; n <= part_count; ++n) {
        if (auto s = check_pause(pause_); !s) return s;
        const std::uint64_t expected =
            n < part_count ? part_size : remote.size - part_size * (n - 1);
        if (auto it = listed.find(n); it != listed.end()) {
          if (it->second->size != expected) return fail("Remote part has an unexpected size");
          if (auto s = settle_record(); !s) return s;
          if (auto s = state_.record_part(remote.id, n, it->second->etag); !s) return s;
          sent_bytes_ += expected;
          file_sent_ += expected;
          progress(remote.path, file_sent_, remote.size);
          std::cout << "Resumed " << log_text(remote.path) << " part " << n << "/" << part_count
                    << "\n";
          continue;
        }
        if (auto s = end_resume(); !s) return s;
        if (options_.max_new_parts && new_parts_counted() >= *options_.max_new_parts) {
          if (auto s = settle_record(); !s) return s;
          std::cout << "Paused after " << new_parts_
                    << " new parts; rerun the same command to resume\n"
                    << std::flush;
          sink_(TransferEvent::Paused{});
          stopped_ = true;
          return {};
        }
        std::string content_md5;
        if (!prefetched.empty() && prefetched.front().number == n) {
          Prefetch ready = std::move(prefetched.front());
          prefetched.pop_front();
          const Result<std::string>& prepared = ready.result.get();
          if (!prepared) return std::unexpected(prepared.error());
          content_md5 = *prepared;
          std::swap(buffer_, *ready.buffer);
          spare_buffers_.push_back(std::move(ready.buffer));
        } else {
          prefetched.clear();
          auto prepared = prepare_part(file, location->second, remote.size, *modified,
                                       (n - 1) * part_size, expected, buffer_);
          if (!prepared) return std::unexpected(prepared.error());
          content_md5 = std::move(*prepared);
        }
        // While this part is on the wire, the next ones are read and hashed: those that follow
        // it without a gap, have to be sent and stay within the new-parts limit.
        std::uint64_t ahead = prefetched.empty() ? n : prefetched.back().number;
        while (ahead < part_count && ahead - n < depth && !listed.contains(ahead + 1) &&
               (!options_.max_new_parts ||
                new_parts_counted() + 1 + (ahead + 1 - n) <= *options_.max_new_parts)) {
          ++ahead;
          const std::uint64_t size =
              ahead < part_count ? part_size : remote.size - part_size * (ahead - 1);
          auto started = start_prefetch(ahead, file, location->second, remote.size, *modified,
                                        (ahead - 1) * part_size, size);
          if (!started) break;
          prefetched.push_back(std::move(*started));
        }

        // This part's URL, when it was signed while the part before went out. Once it is
        // known, on the first try, the next part's URL is asked for while this part goes out:
        // the receiver still signs the parts' URLs one after the other, in order.
        std::optional<SignedPart> signed_ahead = take_url_ahead(url_ahead, n);
        int attempts = 0;
        const std::function<void()> ask_next = [&] {
          if (attempts == 1 && !prefetched.empty() && prefetched.front().number == n + 1) {
            ask_url_ahead(url_ahead, file_path, prefetched.front());
          }
        };
        auto etag = upload_part(remote.path, file_path, n, content_md5, std::move(signed_ahead),
                                attempts, ask_next);
        // A URL signed before a refusal, a network failure or a wait is not trusted to be
        // still good: the next part asks for a new one.
        if (attempts != 1) url_ahead.reset();
        if (!etag) return std::unexpected(etag.error());
        if (auto s = recheck_source(location->second, remote.size, *modified); !s) return s;
        // The record is committed while the next part goes out; with none to follow, here.
        const bool next_follows =
            n < part_count && !listed.contains(n + 1) &&
            (!options_.max_new_parts || new_parts_counted() + 1 < *options_.max_new_parts);
        if (auto s = record_stored(remote, n, part_count, expected, *etag, next_follows); !s) {
          return s;
        }
      }
      return end_resume();
    };
    Status sent = send_parts();
    // However the loop ended, the last stored part's record is settled before the file is
    // left: its event and line come first, and the database is back on this thread alone.
    if (auto s = settle_record(); !s) return s;
    if (!sent || stopped_) return sent;
    url_ahead.reset();
    prefetched.clear();
    std::string().swap(buffer_);
    spare_buffers_.clear();

    if (auto s = recheck_source(location->second, remote.size, *modified); !s) return s;
    auto completed = client_.post_json(file_path + "/complete", Json::object());
    if (!completed) return std::unexpected(completed.error());
    completed_files_ += 1;
    progress(remote.path, remote.size, remote.size);
    std::cout << "Finalized " << log_text(remote.path) << "\n" << std::flush;
    return {};
  }

  struct Prefetch {
    Prefetch(std::uint64_t n, std::unique_ptr<std::string> bytes,
             std::shared_future<Result<std::string>> md5)
        : number(n), buffer(std::move(bytes)), result(std::move(md5)) {}
    Prefetch(Prefetch&&) = default;
    Prefetch& operator=(Prefetch&&) = delete;
    // The thread fills the buffer: it is waited for before the buffer goes, even when the
    // request of an early URL still holds the result.
    ~Prefetch() {
      if (result.valid()) result.wait();
    }

    std::uint64_t number = 0;
    std::unique_ptr<std::string> buffer;  // the part's bytes
    std::shared_future<Result<std::string>> result;  // its content MD5
  };

  // The next part's signed URL, asked for on a thread of its own while the current part is
  // sent, so that the receiver's answer is not waited for between two parts. It is the very
  // request the part would make (its number, its content MD5, known from the read-ahead); the
  // part's first attempt uses the URL instead of asking, and any later attempt asks anew. It
  // is dropped, never used, after anything but one clean PUT of the current part, and when the
  // loop stops; dropping it abandons a request still in flight.
  struct UrlAhead {
    UrlAhead(std::uint64_t n, std::chrono::steady_clock::time_point at,
             std::shared_ptr<std::atomic<bool>> flag, std::future<Result<SignedPart>> signed_part)
        : number(n), asked_at(at), dropped(std::move(flag)), url(std::move(signed_part)) {}
    UrlAhead(UrlAhead&&) = default;
    UrlAhead& operator=(UrlAhead&&) = delete;
    ~UrlAhead() {
      if (dropped) dropped->store(true);
      // The future's destruction then waits for the request to end.
    }

    std::uint64_t number = 0;
    std::chrono::steady_clock::time_point asked_at;
    std::shared_ptr<std::atomic<bool>> dropped;
    std::future<Result<SignedPart>> url;
  };

  // Asks for the URL of the part read ahead in `next` on a thread of its own, into `ahead`;
  // nothing when no thread can be had (the part then asks when its turn comes).
  void ask_url_ahead(std::optional<UrlAhead>& ahead, const std::string& file_path,
                     const Prefetch& next) {
    ahead.reset();
    try {
      if (!ahead_client_) {
        auto http = build_http_client(client_.http()->settings());
        if (!http) return;
        ahead_client_.emplace(session_, client_.policy(), *http, pause_, EventSink());
      }
      const auto asked_at = clock_->now();
      auto dropped = std::make_shared<std::atomic<bool>>(false);
      auto task = [&client = *ahead_client_, pause = pause_, dropped, md5 = next.result,
                   path = file_path + "/parts/" + std::to_string(next.number) +
                          "/url"]() -> Result<SignedPart> {
        name_this_thread("part-url");
        try {
          const Result<std::string>& content_md5 = md5.get();
          if (!content_md5) return std::unexpected(content_md5.error());
          return client.request_part_url_once(path, *content_md5, [dropped, pause]() -> Status {
            if (dropped->load()) return fail("Part URL dropped");
            return check_pause(pause);
          });
        } catch (const std::exception& e) {
          return fail(std::string("Cannot ask for a part URL: ") + e.what());
        }
      };
      auto url = std::async(std::launch::async, std::move(task));
      ahead.emplace(next.number, asked_at, std::move(dropped), std::move(url));
    } catch (const std::exception&) {
    }
  }

  // The URL asked for early, when it is part `n`'s, asked for recently and signed by the
  // receiver; any other is dropped. Either way nothing is left asked for.
  std::optional<SignedPart> take_url_ahead(std::optional<UrlAhead>& ahead, std::uint64_t n) {
    if (!ahead) return std::nullopt;
    std::optional<SignedPart> signed_part;
    if (ahead->number == n && clock_->now() - ahead->asked_at <= kUrlAheadMaxAge) {
      Result<SignedPart> url = ahead->url.get();
      if (url) signed_part = std::move(*url);
    }
    ahead.reset();
    return signed_part;
  }

  // A part that storage holds, whose record is being committed (a disk sync) on a thread of
  // its own while the transfer thread sends the next part. The record is settled, its
  // Progress event and "Uploaded" line given, before anything else is said about the run,
  // before the next part's last byte goes out (so storage never holds a part beyond the last
  // one recorded), and before this thread uses the database again.
  struct PendingRecord {
    std::future<Status> commit;
    std::string path;
    std::uint64_t number = 0;
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t file_size = 0;
  };

  // Records the part that storage just stored: with `overlap`, the commit starts here on a
  // thread of its own and is settled later; otherwise it is made and reported at once.
  Status record_stored(const RemoteFile& remote, std::uint64_t n, std::uint64_t count,
                       std::uint64_t size, const std::string& etag, bool overlap) {
    PendingRecord pending{{}, remote.path, n, count, size, remote.size};
    if (overlap) {
      try {
        pending.commit =
            std::async(std::launch::async, [this, id = remote.id, n, etag]() -> Status {
              name_this_thread("part-record");
              try {
                return state_.record_part(id, n, etag);
              } catch (const std::exception& e) {
                return fail(std::string("Cannot record a part: ") + e.what());
              }
            });
        pending_ = std::move(pending);
        return {};
      } catch (const std::exception&) {
        // No thread to be had: committed here and now.
      }
    }
    if (auto s = state_.record_part(remote.id, n, etag); !s) return s;
    return part_recorded(pending);
  }

  // Waits for the pending record's commit, then counts the part and reports it. A failure
  // stays: every later call gives it, until the run ends with it.
  Status settle_record() {
    if (record_failure_) return std::unexpected(*record_failure_);
    if (!pending_) return {};
    PendingRecord pending = std::move(*pending_);
    pending_.reset();
    Status s = pending.commit.get();
    if (s) s = part_recorded(pending);
    if (!s) record_failure_ = s.error();
    return s;
  }

  Status part_recorded(const PendingRecord& part) {
    new_parts_ += 1;
    sent_bytes_ += part.size;
    run_bytes_ += part.size;
    file_sent_ += part.size;
    progress(part.path, file_sent_, part.file_size);
    std::cout << "Uploaded " << log_text(part.path) << " part " << part.number << "/" << part.count
              << " (" << part.size << " bytes)\n";
    std::cout.flush();
    if (!std::cout) return fail("Cannot write to standard output");
    return {};
  }

  // New parts, the one whose record is still being committed included.
  std::uint64_t new_parts_counted() const { return new_parts_ + (pending_ ? 1 : 0); }

  // Re-checks the file, reads exactly one part into `buffer` and gives its content MD5.
  static Result<std::string> prepare_part(FileHandle& file, const std::filesystem::path& location,
                                          std::uint64_t file_size, const std::string& modified,
                                          std::uint64_t offset, std::uint64_t size,
                                          std::string& buffer) {
    if (auto s = recheck_source(location, file_size, modified); !s)
      return std::unexpected(s.error());
    if (auto s = file.read_exact(offset, size, buffer, location); !s) {
      return std::unexpected(s.error());
    }
    auto digest = md5(buffer);
    if (!digest) return std::unexpected(digest.error());
    return base64_encode(*digest);
  }

  // Prepares part `number` into a spare buffer on a thread of its own; nothing when no thread
  // can be started (the part is then prepared when its turn comes).
  std::optional<Prefetch> start_prefetch(std::uint64_t number, FileHandle& file,
                                         const std::filesystem::path& location,
                                         std::uint64_t file_size, const std::string& modified,
                                         std::uint64_t offset, std::uint64_t size) {
    try {
      std::unique_ptr<std::string> buffer;
      if (spare_buffers_.empty()) {
        buffer = std::make_unique<std::string>();
      } else {
        buffer = std::move(spare_buffers_.back());
        spare_buffers_.pop_back();
      }
      auto task = [&file, &location, &modified, file_size, offset, size,
                   bytes = buffer.get()]() -> Result<std::string> {
        name_this_thread("part-read");
        try {
          return prepare_part(file, location, file_size, modified, offset, size, *bytes);
        } catch (const std::exception& e) {
          return fail(std::string("Cannot read a part: ") + e.what());
        }
      };
      auto result = std::async(std::launch::async, std::move(task)).share();
      return Prefetch(number, std::move(buffer), std::move(result));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // Sends one part, asking for a new signed URL after each refusal by storage; the fourth
  // refusal ends the run. `signed_ahead` stands in for the first attempt's URL request;
  // `attempts` counts the tries (URL and PUT), one when all went well; `url_known` is called
  // in each try once its URL is known.
  Result<std::string> upload_part(const std::string& path, const std::string& file_path,
                                  std::uint64_t n, const std::string& content_md5,
                                  std::optional<SignedPart> signed_ahead, int& attempts,
                                  const std::function<void()>& url_known) {
    for (int attempt = 0;; ++attempt) {
      auto result = send_part(client_, file_path, n, content_md5, buffer_, options_.allow_http,
                              settle_before_part_end_,
                              std::exchange(signed_ahead, std::nullopt), &attempts, url_known);
      // Settled before this part's last byte went out, or now when it never got that far.
      if (auto s = settle_record(); !s) return std::unexpected(s.error());
      if (!result) return std::unexpected(result.error());
      if (const auto* stored = std::get_if<PartUploadResult::Stored>(&result->value)) {
        return stored->etag;
      }
      const auto status = std::get<PartUploadResult::Refused>(result->value).status;
      const bool retrying = attempt + 1 < kStorageAttempts;
      sink_(TransferEvent::StorageRefused{path, n, status, retrying});
      if (!retrying) return std::unexpected(Error(StorageRefusal{path, n, status}));
      if (auto s = wait_sliced(std::chrono::seconds(1u << (attempt + 1))); !s) {
        return std::unexpected(s.error());
      }
    }
  }

  Status wait_sliced(std::chrono::nanoseconds total) {
    constexpr std::chrono::nanoseconds kSlice = std::chrono::milliseconds(200);
    std::chrono::nanoseconds slept{0};
    while (slept < total) {
      if (auto s = check_pause(pause_); !s) return s;
      auto slice = std::min(kSlice, total - slept);
      clock_->sleep_for(slice);
      slept += slice;
    }
    return {};
  }

  std::shared_ptr<Clock> clock_;
  ReceiverClient client_;
  const ReceiverSession& session_;
  // The client of the part URLs asked for early, with connections of its own (made on first
  // use), so that the transfer thread's requests keep their one connection to each service.
  std::optional<ReceiverClient> ahead_client_;
  const TransferOptions& options_;
  StateDb& state_;
  const std::filesystem::path& folder_;
  const PauseFlag& pause_;
  const EventSink& sink_;
  const std::string delivery_id_;
  const std::string delivery_path_;

  SourceScan scan_;
  dcp::ScannedSizes sizes_;
  std::string buffer_;  // the part being sent
  // Buffers of parts already sent, kept for the parts read ahead.
  std::vector<std::unique_ptr<std::string>> spare_buffers_;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t sent_bytes_ = 0;
  std::uint64_t completed_files_ = 0;
  std::uint64_t new_parts_ = 0;
  std::uint64_t run_bytes_ = 0;
  std::uint64_t file_sent_ = 0;
  bool stopped_ = false;
  std::optional<PendingRecord> pending_;
  std::optional<Error> record_failure_;
  // Before a part's last byte goes out: the last part's record is settled, and a pause asked
  // for on its report stops this part before storage can have it.
  const BeforePartEnd settle_before_part_end_ = [this]() -> Status {
    if (auto s = settle_record(); !s) return s;
    return check_pause(pause_);
  };
};

}  // namespace

Status run_delivery(const ReceiverSession& session, const HttpClientPtr& http,
                    const TransferOptions& options, StateDb& state,
                    const std::filesystem::path& folder, const PauseFlag& pause,
                    const EventSink& sink) {
  DeliveryRun run(session, http, options, state, folder, pause, sink);
  return run.run();
}

}  // namespace reelhaul
