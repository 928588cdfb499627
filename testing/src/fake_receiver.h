// A fake receiver service on loopback, keeping its state in memory: sessions, deliveries,
// manifest, files, parts (confirmed by the fake storage it designates), part URLs, file and
// delivery completion, the verification report, and the journal.
//
// Routes (every /v1/deliveries/{id}... route wants "Bearer " + the delivery's upload token,
// else 401 {"detail":"invalid_token"}; an unknown delivery is 404 {"detail":"not_found"}):
//   POST /v1/sessions                          {"authorization"} -> SessionResponse
//   GET  /v1/deliveries/{id}                   -> ReceiverDelivery
//   POST /v1/deliveries/{id}/manifest          manifest body -> ReceiverDelivery (its files)
//   GET  /v1/deliveries/{id}/files/{fid}/parts -> Parts
//   POST /v1/deliveries/{id}/files/{fid}/parts/{n}/url  {"content_md5"} -> SignedPart
//   POST /v1/deliveries/{id}/files/{fid}/complete       -> {} (409 while parts are missing)
//   POST /v1/deliveries/{id}/complete          -> ReceiverDelivery, state "verifying"
//   POST /v1/deliveries/{id}/journal           {"entries":[...]} -> {}
// After the completion, the delivery answers "verifying" to `verifying_polls` GETs and then
// takes its arrival outcome (default: "received" with a level-2 "passed" report). A test can
// change any of this state at any time with edit().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud/records.h"
#include "fake_central.h"
#include "fake_http_server.h"
#include "fake_storage.h"
#include "lib/json.h"

namespace reelhaul::testing {

struct FakeFile {
  RemoteFile record;
  std::map<std::uint64_t, RemotePart> parts;  // confirmed by storage
};

struct FakeDelivery {
  std::string id;
  std::string upload_token;
  std::string distributor = "Distributor";
  std::optional<std::string> film;
  std::string state = "created";
  std::optional<std::string> error;
  std::vector<FakeFile> files;  // in manifest order
  std::optional<VerificationReport> verification;
  BusinessContext context;
  std::uint64_t part_size = 5 * 1024 * 1024;
  // A manifest larger than this is refused with 422 {"detail":"dcp_too_large_for_kind"}.
  std::optional<std::uint64_t> max_bytes;
  // Once it holds a file list, a manifest naming other files is refused with 409
  // {"detail":"manifest_mismatch"}, as a receiver that keeps the first list does.
  bool keep_file_list = false;
  // Arrival after completion.
  int verifying_polls = 1;
  std::string arrival_state = "received";
  std::optional<VerificationReport> arrival_verification = VerificationReport{2, "passed"};
  std::optional<std::string> arrival_error;
  // What was received.
  std::vector<Json> manifests;
  std::vector<Json> journal;

  ReceiverDelivery record() const;
  const FakeFile* file_by_path(const std::string& path) const;
};

class FakeReceiver : public FakeHttpServer {
 public:
  // Part URLs point at `storage`, whose stored parts this receiver then lists.
  explicit FakeReceiver(FakeStorage& storage, const TestAuthority* tls = nullptr);
  ~FakeReceiver() override;

  // A delivery reachable with `upload_token`.
  void add_delivery(const std::string& delivery_id, const std::string& upload_token);
  // POST /v1/sessions with this authorization opens (and, the first time, creates) the delivery.
  void accept_authorization(const std::string& authorization, const std::string& delivery_id,
                            const std::string& upload_token, BusinessContext context = {});
  // Changes a delivery's state under the receiver's lock.
  void edit(const std::string& delivery_id, const std::function<void(FakeDelivery&)>& change);
  FakeDelivery delivery(const std::string& delivery_id) const;

 private:
  struct SessionGrant {
    std::string delivery_id;
    std::string upload_token;
    BusinessContext context;
  };
  // Finds the delivery of the request's first capture and checks its token; answers the
  // refusal itself and gives nullptr when it does not pass. Called under the lock.
  FakeDelivery* authorized(const httplib::Request& req, httplib::Response& res);
  // A route under /v1/deliveries/{id} whose handler runs under the lock, only once the request
  // named a known delivery with its token.
  using DeliveryHandler =
      std::function<void(FakeDelivery*, const httplib::Request&, httplib::Response&)>;
  void delivery_route(const std::string& method, const std::string& pattern,
                      DeliveryHandler handler);
  FakeFile* file_of(FakeDelivery& d, const std::string& file_id);
  void stored(const StoredPart& part);

  FakeStorage& storage_;
  std::map<std::string, FakeDelivery> deliveries_;
  std::map<std::string, SessionGrant> sessions_;
};

// The three fakes a transfer talks to, wired together (all over HTTPS with `tls`). Add routes
// or faults, then start().
struct FakeServices {
  explicit FakeServices(FakeStorage::Keep keep = FakeStorage::Keep::Memory,
                        std::shared_ptr<Clock> storage_clock = nullptr,
                        const TestAuthority* tls = nullptr);
  void start();

  FakeCentral central;
  FakeStorage storage;
  FakeReceiver receiver;
};

}  // namespace reelhaul::testing
