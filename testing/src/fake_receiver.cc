/*
 * Fakes the receiver service on a FakeHttpServer. Every delivery lives in deliveries_, guarded by
 * the inherited mutex_. A session authorization set by accept_authorization() is exchanged for a
 * delivery id and upload token. The client then sends a manifest, gets part URLs signed by
 * FakeStorage, completes each file and then the delivery, and polls until verification ends. Parts
 * are recorded only through stored(), which FakeStorage calls once a part lands, so completing a
 * file depends on uploads that really reached storage.
 */
#include "fake_receiver.h"

namespace reelhaul::testing {

namespace {

void answer(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

// The code is pasted into the JSON text unescaped; every caller passes a fixed word, for example
// detail(res, 404, "not_found") answers {"detail":"not_found"}.
void detail(httplib::Response& res, int status, const std::string& code) {
  answer(res, status, R"({"detail":")" + code + "\"}");
}

// The receiver's own JSON of its records (the engine only reads them).
Json file_json(const RemoteFile& f) {
  return Json{{"id", f.id},
              {"path", f.path},
              {"size", f.size},
              {"part_size", f.part_size},
              {"state", f.state}};
}

// film, error and verification appear only when set; files is always present, as an empty array
// when there are none.
std::string delivery_json(const ReceiverDelivery& d) {
  Json out = Json::object();
  out["distributor"] = d.distributor;
  if (d.film) out["film"] = *d.film;
  out["state"] = d.state;
  if (d.error) out["error"] = *d.error;
  out["files"] = Json::array();
  for (const auto& f : d.files) out["files"].push_back(file_json(f));
  if (d.verification) {
    out["verification"] =
        Json{{"level", d.verification->level}, {"status", d.verification->status}};
  }
  return write_json(out, KeyOrder::AsBuilt);
}

// Rounds up: size 10 with part_size 4 gives (10 + 3) / 4 = 3 parts. A part_size of 0 gives 0
// parts, so such a file accepts no part number and completes at once.
std::uint64_t part_count(const RemoteFile& f) {
  return f.part_size == 0 ? 0 : (f.size + f.part_size - 1) / f.part_size;
}

// The member `key` of a JSON object body when it has the given type.
std::optional<Json> body_member(const std::string& body, const char* key, Json::value_t type) {
  // Gives nothing for an unparsable body, a non-object, a missing member or a member of another
  // type.
  auto value = parse_json(body);
  if (!value || !value->is_object()) return std::nullopt;
  auto it = value->find(key);
  if (it == value->end() || it->type() != type) return std::nullopt;
  return *it;
}

}  // namespace

// Only each file's record is copied; the received parts are left out.
ReceiverDelivery FakeDelivery::record() const {
  ReceiverDelivery d;
  d.distributor = distributor;
  d.film = film;
  d.state = state;
  d.error = error;
  for (const auto& f : files) d.files.push_back(f.record);
  d.verification = verification;
  return d;
}

const FakeFile* FakeDelivery::file_by_path(const std::string& path) const {
  for (const auto& f : files) {
    if (f.record.path == path) return &f;
  }
  return nullptr;
}

FakeReceiver::FakeReceiver(FakeStorage& storage, const TestAuthority* tls)
    : FakeHttpServer(tls), storage_(storage) {
  // Storage reports each landed part here; the destructor removes this callback.
  storage_.on_stored([this](const StoredPart& part) { stored(part); });

  route("POST", "/v1/sessions", [this](const httplib::Request& req, httplib::Response& res) {
    auto authorization = body_member(req.body, "authorization", Json::value_t::string);
    if (!authorization) return detail(res, 400, "invalid_request");
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(authorization->get<std::string>());
    if (it == sessions_.end()) return detail(res, 403, "invalid_authorization");
    const auto& s = it->second;
    // operator[] creates the entry on first use. A delivery already known from add_delivery(),
    // edit() or an earlier session keeps its own token and context.
    auto& d = deliveries_[s.delivery_id];
    if (d.id.empty()) {
      d.id = s.delivery_id;
      d.upload_token = s.upload_token;
      d.context = s.context;
    }
    JsonWriter w;
    w.begin_object()
        .key("delivery_id")
        .string(s.delivery_id)
        .key("upload_token")
        .string(s.upload_token);
    w.key("context");
    write_business_context(w, s.context);
    w.end_object();
    answer(res, 200, w.text());
  });

  delivery_route("GET", R"(/v1/deliveries/([^/]+))",
                 [this](FakeDelivery* d, const httplib::Request&, httplib::Response& res) {
                   if (d->state == "verifying") {
                     // With verifying_polls at 2, the first two polls answer "verifying" and the
                     // third takes on the arrival state, verification and error.
                     if (d->verifying_polls > 0) {
                       --d->verifying_polls;
                     } else {
                       d->state = d->arrival_state;
                       d->verification = d->arrival_verification;
                       d->error = d->arrival_error;
                     }
                   }
                   answer(res, 200, delivery_json(d->record()));
                 });

  delivery_route(
      "POST", R"(/v1/deliveries/([^/]+)/manifest)",
      [this](FakeDelivery* d, const httplib::Request& req, httplib::Response& res) {
        auto body = parse_json(req.body);
        auto files_in = body_member(req.body, "files", Json::value_t::array);
        if (!files_in) return detail(res, 400, "invalid_manifest");
        // body is known to parse once files_in was found. The manifest is kept before its entries
        // are checked, so a rejected one is still recorded.
        d->manifests.push_back(*body);
        std::uint64_t total = 0;
        std::vector<FakeFile> files;
        for (const auto& entry : *files_in) {
          // One bad entry rejects the whole manifest and leaves the delivery's files as they were.
          if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string() ||
              !entry.contains("size") || !entry["size"].is_number_unsigned()) {
            return detail(res, 400, "invalid_manifest");
          }
          std::string path = entry["path"].get<std::string>();
          std::uint64_t size = entry["size"].get<std::uint64_t>();
          total += size;
          // An entry whose path and size match a known file keeps that file's id, state and
          // received parts, so a manifest sent again resumes the upload.
          if (const FakeFile* known = d->file_by_path(path); known && known->record.size == size) {
            files.push_back(*known);
            continue;
          }
          FakeFile f;
          // A new file's id is "file-" followed by its position in this manifest, counting from 1,
          // and it uses the delivery's part_size.
          f.record = RemoteFile{"file-" + std::to_string(files.size() + 1), path, size,
                                d->part_size, "pending"};
          files.push_back(std::move(f));
        }
        // The cap applies to the sum over all entries, checked after each entry has been read.
        if (d->max_bytes && total > *d->max_bytes) {
          return detail(res, 422, "dcp_too_large_for_kind");
        }
        // Once files exist, keep_file_list requires the same paths and sizes in the same order.
        if (d->keep_file_list && !d->files.empty()) {
          bool same = files.size() == d->files.size();
          for (std::size_t i = 0; same && i < files.size(); ++i) {
            same = files[i].record.path == d->files[i].record.path &&
                   files[i].record.size == d->files[i].record.size;
          }
          if (!same) return detail(res, 409, "manifest_mismatch");
        }
        // Files missing from the new manifest are dropped together with their parts.
        d->files = std::move(files);
        if (d->state == "created") d->state = "uploading";
        answer(res, 200, delivery_json(d->record()));
      });

  delivery_route(
      "GET", R"(/v1/deliveries/([^/]+)/files/([^/]+)/parts)",
      [this](FakeDelivery* d, const httplib::Request& req, httplib::Response& res) {
        FakeFile* f = file_of(*d, req.matches[2].str());
        if (!f) return detail(res, 404, "not_found");
        Json parts = Json::array();
        for (const auto& [n, p] : f->parts) {
          parts.push_back(Json{{"number", p.number}, {"size", p.size}, {"etag", p.etag}});
        }
        answer(
            res, 200,
            write_json(Json{{"file", file_json(f->record)}, {"parts", parts}}, KeyOrder::AsBuilt));
      });

  // Uses route() rather than delivery_route(), so storage_.sign() runs on copied values after the
  // lock is released.
  route("POST", R"(/v1/deliveries/([^/]+)/files/([^/]+)/parts/(\d+)/url)",
        [this](const httplib::Request& req, httplib::Response& res) {
          std::string delivery_id, file_id, md5;
          std::uint64_t number = 0, size = 0;
          {
            std::lock_guard lock(mutex_);
            FakeDelivery* d = authorized(req, res);
            if (!d) return;
            FakeFile* f = file_of(*d, req.matches[2].str());
            if (!f) return detail(res, 404, "not_found");
            auto md5_in = body_member(req.body, "content_md5", Json::value_t::string);
            if (!md5_in) return detail(res, 400, "invalid_request");
            number = std::stoull(req.matches[3].str());
            if (number < 1 || number > part_count(f->record)) {
              return detail(res, 400, "invalid_part");
            }
            const auto& r = f->record;
            // With size 10 and part_size 4, parts 1 and 2 are 4 bytes and part 3 is 10 - 4 * 2 =
            // 2.
            size = number < part_count(r) ? r.part_size : r.size - r.part_size * (number - 1);
            delivery_id = d->id;
            file_id = r.id;
            md5 = md5_in->get<std::string>();
          }
          std::string url = storage_.sign(delivery_id, file_id, number, size, md5);
          Json out = Json::object();
          out["url"] = url;
          // These are the headers the upload to the signed URL must carry.
          out["headers"] = Json{{"Content-MD5", md5}, {"Content-Length", std::to_string(size)}};
          answer(res, 200, write_json(out, KeyOrder::AsBuilt));
        });

  delivery_route("POST", R"(/v1/deliveries/([^/]+)/files/([^/]+)/complete)",
                 [this](FakeDelivery* d, const httplib::Request& req, httplib::Response& res) {
                   FakeFile* f = file_of(*d, req.matches[2].str());
                   if (!f) return detail(res, 404, "not_found");
                   // Only the presence of each part number is checked, not its size or etag.
                   for (std::uint64_t n = 1; n <= part_count(f->record); ++n) {
                     if (!f->parts.contains(n)) return detail(res, 409, "incomplete_file");
                   }
                   f->record.state = "uploaded";
                   answer(res, 200, "{}");
                 });

  delivery_route("POST", R"(/v1/deliveries/([^/]+)/complete)",
                 [this](FakeDelivery* d, const httplib::Request&, httplib::Response& res) {
                   // A delivery with no files passes straight to verifying.
                   for (const auto& f : d->files) {
                     if (f.record.state != "uploaded" && f.record.state != "verified") {
                       return detail(res, 409, "incomplete_delivery");
                     }
                   }
                   d->state = "verifying";
                   answer(res, 200, delivery_json(d->record()));
                 });

  delivery_route("POST", R"(/v1/deliveries/([^/]+)/journal)",
                 [this](FakeDelivery* d, const httplib::Request& req, httplib::Response& res) {
                   // Entries are appended as given, without any check on each one.
                   auto entries = body_member(req.body, "entries", Json::value_t::array);
                   if (!entries) return detail(res, 400, "invalid_journal");
                   for (const auto& e : *entries) d->journal.push_back(e);
                   answer(res, 200, "{}");
                 });
}

FakeReceiver::~FakeReceiver() {
  // The server stops first so no handler is still running when storage loses its callback into
  // this receiver.
  stop();
  storage_.on_stored(nullptr);
}

void FakeReceiver::delivery_route(const std::string& method, const std::string& pattern,
                                  DeliveryHandler handler) {
  // mutex_ is held for the whole handler, so handlers change the FakeDelivery directly.
  route(method, pattern,
        [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
          std::lock_guard lock(mutex_);
          if (FakeDelivery* d = authorized(req, res)) handler(d, req, res);
        });
}

// Needs mutex_ to be held. find() never creates an entry, and an entry with an empty id counts as
// unknown.
FakeDelivery* FakeReceiver::authorized(const httplib::Request& req, httplib::Response& res) {
  auto it = deliveries_.find(req.matches[1].str());
  if (it == deliveries_.end() || it->second.id.empty()) {
    detail(res, 404, "not_found");
    return nullptr;
  }
  // The header must equal "Bearer " plus the token exactly.
  if (req.get_header_value("Authorization") != "Bearer " + it->second.upload_token) {
    detail(res, 401, "invalid_token");
    return nullptr;
  }
  return &it->second;
}

// The pointer stays valid only until the next accepted manifest replaces d.files.
FakeFile* FakeReceiver::file_of(FakeDelivery& d, const std::string& file_id) {
  for (auto& f : d.files) {
    if (f.record.id == file_id) return &f;
  }
  return nullptr;
}

void FakeReceiver::stored(const StoredPart& part) {
  std::lock_guard lock(mutex_);
  auto it = deliveries_.find(part.delivery);
  // A part for an unknown delivery or file id is ignored; a part stored again replaces the earlier
  // record.
  if (it == deliveries_.end()) return;
  FakeFile* f = file_of(it->second, part.file_id);
  if (!f) return;
  f->parts[part.number] = RemotePart{part.number, part.size, part.etag};
}

void FakeReceiver::add_delivery(const std::string& delivery_id, const std::string& upload_token) {
  std::lock_guard lock(mutex_);
  // Creates the delivery, or overwrites only the id and token of an existing one.
  auto& d = deliveries_[delivery_id];
  d.id = delivery_id;
  d.upload_token = upload_token;
}

void FakeReceiver::accept_authorization(const std::string& authorization,
                                        const std::string& delivery_id,
                                        const std::string& upload_token, BusinessContext context) {
  std::lock_guard lock(mutex_);
  sessions_[authorization] = SessionGrant{delivery_id, upload_token, std::move(context)};
}

void FakeReceiver::edit(const std::string& delivery_id,
                        const std::function<void(FakeDelivery&)>& change) {
  // change runs with mutex_ held, so it must not call methods of this receiver that lock it.
  std::lock_guard lock(mutex_);
  auto& d = deliveries_[delivery_id];
  if (d.id.empty()) d.id = delivery_id;
  change(d);
}

FakeDelivery FakeReceiver::delivery(const std::string& delivery_id) const {
  std::lock_guard lock(mutex_);
  auto it = deliveries_.find(delivery_id);
  // An unknown id gives a default FakeDelivery, whose id is empty.
  return it == deliveries_.end() ? FakeDelivery{} : it->second;
}

FakeServices::FakeServices(FakeStorage::Keep keep, std::shared_ptr<Clock> storage_clock,
                           const TestAuthority* tls)
    : central(tls), storage(keep, std::move(storage_clock), tls), receiver(storage, tls) {}

void FakeServices::start() {
  central.start();
  storage.start();
  receiver.start();
}

}  // namespace reelhaul::testing
