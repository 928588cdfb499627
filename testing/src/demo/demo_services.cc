/*
 * Builds the demo's world, then keeps its central list in step with the receiver. `start` runs
 * `seed`, which draws and encodes the artwork, adds the /demo/ routes, writes three sample
 * packages, fills the fake account API with organisations, deliveries and authorizations, and
 * starts storage and receiver; only then does it start the follower thread. `make_sendable` gives
 * a delivery a grant at the central service and a session at the receiver, and enters its id in
 * `following_`. The follower polls `following_` and copies each received or failed state back into
 * the account API. The destructor stops and joins that thread before it stops the services it
 * reads.
 */
#include "demo/demo_services.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <system_error>

#include "demo/demo_images.h"
#include "realistic_records.h"
#include "sample_package.h"

namespace reelhaul::demo {
namespace {

namespace fs = std::filesystem;

// Seeded ids are fixed, so that links to them can be written down.
constexpr char kFeatureDelivery[] = "3f2a9c1e-6b7d-4e21-9a53-1c0d8e7f6a01";
constexpr char kTrailerDelivery[] = "8b41e0d2-93c5-4f7a-b2e6-4d19a0c37e02";
constexpr char kReceivedDelivery[] = "c6d8f1a3-2e4b-4c9d-8f10-5a7b3e2d1c03";
constexpr char kFailedDelivery[] = "0e9b7c5a-1d3f-4a6e-9c2b-8f4d6a1e3b04";
constexpr char kExpiredDelivery[] = "5a2c4e6f-8b1d-4f3a-a5c7-9e0b2d4f6a05";
constexpr char kShortDelivery[] = "d4e6f8a0-3c5b-4d7e-b9f1-2a4c6e8b0d06";
// Prefix of the ids of the extra deliveries (testing::realistic_delivery); the rest is their
// number.
constexpr char kExtraDeliveryPrefix[] = "e0e0e0e0-0000-4000-8000-";
constexpr char kActiveAuthorization[] = "7c1d3e5f-9a2b-4c4d-8e6f-0a1b2c3d4e07";
constexpr char kExhaustedAuthorization[] = "e2f4a6c8-0b3d-4e5f-a7b9-c1d3e5f7a908";

// Whole seconds since the Unix epoch.
std::int64_t unix_time() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// RFC 3339 in UTC, as the central service writes its times.
std::string timestamp(std::int64_t seconds) {
  // Uses POSIX `gmtime_r`, so the text is in UTC whatever the machine's time zone; the 32-byte
  // buffer holds the 20 characters of the format and the terminator.
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Negative `days` give a past time: -3 moves back 3 * 86400 = 259200 seconds, as for the expired
// delivery.
std::string days_from_now(int days) {
  return timestamp(unix_time() + std::int64_t{days} * 86400);
}

// Digits are kept as text, so a leading zero survives: the sign-in code may be "012345".
std::string random_digits(std::mt19937_64& random, int count) {
  std::string out;
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + digit(random)));
  return out;
}

std::string random_hex(std::mt19937_64& random, int count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  std::uniform_int_distribution<int> nibble(0, 15);
  for (int i = 0; i < count; ++i) out.push_back(kHex[nibble(random)]);
  return out;
}

// A random (version 4) UUID in lower case.
std::string random_uuid(std::mt19937_64& random) {
  // Of the 32 random hex digits, two are then overwritten to make the result a version 4 UUID.
  std::string hex = random_hex(random, 32);
  // Index 12 becomes the first digit of the third group, the version digit.
  hex[12] = '4';
  // The first digit of the fourth group becomes one of 8, 9, a or b, picked by the character's
  // code modulo 4: 'c' (99) gives 3, so 'b'; '0' (48) gives 0, so '8'.
  hex[16] = "89ab"[hex[16] % 4];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// One engine for the whole process, seeded once on first use, so the code, tokens and UUIDs differ
// from run to run.
std::mt19937_64& generator() {
  static std::mt19937_64 random{std::random_device{}()};
  return random;
}

// Gives nullopt when the key is missing or is not a string, so an absent optional field stays
// unset in the BusinessContext.
std::optional<std::string> text_member(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The short {"id", "name"} form a record uses for its "organization" member.
Json organization_ref(const char* id, const char* name) {
  return Json{{"id", id}, {"name", name}};
}

}  // namespace

DemoServices::DemoServices(DemoOptions options) : options_(std::move(options)) {}

// `stopping_` is set under the mutex so the follower's wait predicate cannot miss it; the follower
// is joined before the services stop, since it still calls the receiver and the account API.
DemoServices::~DemoServices() {
  {
    std::lock_guard lock(follow_mutex_);
    stopping_ = true;
  }
  follow_wake_.notify_all();
  if (follower_.joinable()) follower_.join();
  services_.receiver.stop();
  services_.storage.stop();
  services_.central.stop();
}

Result<std::unique_ptr<DemoServices>> DemoServices::start(DemoOptions options) {
  // Plain `new` because the constructor is private.
  std::unique_ptr<DemoServices> demo(new DemoServices(std::move(options)));
  // Seeding comes before the thread, which reads `api_` and the receiver; on failure the object is
  // destroyed with no thread to join.
  if (auto seeded = demo->seed(); !seeded) return std::unexpected(seeded.error());
  try {
    // The thread holds a raw pointer; this is sound because the destructor joins it before any
    // member goes.
    demo->follower_ = std::thread([d = demo.get()] { d->follow_arrivals(); });
  } catch (const std::system_error& e) {
    return fail(std::string("Cannot start the demo's thread: ") + e.what());
  }
  return demo;
}

std::string DemoServices::image_url(const std::string& name) const {
  return central_url() + "/demo/images/" + name;
}

std::vector<std::string> DemoServices::image_urls() const {
  std::vector<std::string> out;
  for (const auto& [name, image] : images_) out.push_back(image_url(name));
  return out;
}

void DemoServices::add_image(const std::string& name, std::string content_type, std::string bytes) {
  images_[name] = Image{std::move(content_type), std::move(bytes)};
}

// Wakes every 500 ms, or at once when notified; `wait_for` returns true only once `stopping_` is
// set, which ends the loop.
void DemoServices::follow_arrivals() {
  std::unique_lock lock(follow_mutex_);
  while (
      !follow_wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; })) {
    // A copy, because the lock is released during the pass and `make_sendable` may add ids
    // meanwhile.
    const std::set<std::string> ids = following_;
    // The account API's lock must not be taken while `follow_mutex_` is held, so the mutex is
    // released before `edit_delivery`.
    lock.unlock();
    for (const auto& id : ids) {
      const std::string state = services_.receiver.delivery(id).state;
      // Any other state, such as pending, keeps the id for the next pass.
      if (state != "received" && state != "failed") continue;
      api_->edit_delivery(id, [&state](Json& d) { d["state"] = state; });
      // Taken briefly for each id, so that ids added during the pass are kept.
      std::lock_guard erase(follow_mutex_);
      following_.erase(id);
    }
    // Locked again because `wait_for` needs the lock held.
    lock.lock();
  }
}

void DemoServices::make_sendable(const Json& delivery) {
  // A record without an id falls back to the empty id.
  const std::string id = delivery.value("id", "");
  {
    std::lock_guard lock(follow_mutex_);
    // Followed before the receiver learns of it, so no outcome arrives unwatched.
    following_.insert(id);
  }
  const Json& partner = delivery["partner"];
  BusinessContext context;
  context.film = text_member(delivery, "film");
  context.distributor = text_member(delivery, "distributor");
  context.recipient_name = text_member(partner, "name");
  context.poster_url = text_member(delivery, "poster_url");
  context.distributor_logo_url = text_member(delivery, "distributor_logo_url");
  context.instructions = text_member(delivery, "instructions");
  Json branding = Json::object();
  if (auto logo = text_member(partner, "logo_url")) branding["logo_url"] = *logo;
  // Derived from the delivery id, so each sendable delivery has its own authorization at both
  // services.
  const std::string authorization = "demo-authorization-" + id;
  // The grant's company is the recipient, with the recipient's logo as its branding.
  services_.central.set_grant(
      id, Grant{Company{partner.value("id", ""), partner.value("name", ""), branding},
                services_.receiver.url(), authorization, unix_time() + 30 * 86400});
  // The session's 40-hex-digit token is drawn fresh for each call.
  services_.receiver.accept_authorization(authorization, id, random_hex(generator(), 40), context);
}

void DemoServices::add_demo_routes() {
  auto& central = services_.central;
  central.route("POST", "/demo/revoke-tokens",
                [this](const httplib::Request&, httplib::Response& res) {
                  api_->revoke_access_tokens();
                  api_->revoke_refresh_tokens();
                  res.status = 204;
                });
  // Both are needed: the flag asks for the lines, and an empty `notify` could not take them.
  if (options_.log_requests && options_.notify) {
    central.server().set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      const auto now = std::chrono::system_clock::now();
      // Milliseconds within the current second, 0 to 999.
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          now.time_since_epoch()).count() % 1000;
      char millis[8];
      std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms));
      std::string when = timestamp(static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(now)));
      // Goes before the trailing 'Z': "...:05Z" with 7 ms becomes "...:05.007Z".
      when.insert(when.size() - 1, millis);
      options_.notify("request " + when + " " + req.method + " " + req.target + " " +
                      std::to_string(res.status));
    });
  }
  central.route("GET", R"(/demo/images/([^/]+))",
                [this](const httplib::Request& req, httplib::Response& res) {
                  // The first capture group is the image name; an unknown name gets 404 with no
                  // body.
                  const auto it = images_.find(req.matches[1].str());
                  if (it == images_.end()) {
                    res.status = 404;
                    return;
                  }
                  res.set_content(it->second.bytes, it->second.content_type);
                });
  central.route(
      "GET", R"(/demo/deliveries/([^/]+))",
      [this](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1].str();
        const testing::FakeDelivery d = services_.receiver.delivery(id);
        // The receiver's answer has an empty id for a delivery it does not know.
        if (d.id.empty()) {
          res.status = 404;
          res.set_content(R"({"detail":"not_found"})", "application/json");
          return;
        }
        Json files = Json::array();
        for (const auto& f : d.files) {
          // Each file's hash comes from the storage, so it shows what was actually stored.
          files.push_back(Json{{"path", f.record.path},
                               {"size", f.record.size},
                               {"sha1", services_.storage.file_sha1(id, f.record.id)}});
        }
        res.set_content(Json{{"state", d.state}, {"files", files}}.dump(), "application/json");
      });
}

Status DemoServices::seed() {
  // One code for every sign-in attempt of this run.
  code_ = random_digits(generator(), 6);

  // Artwork.
  add_image("poster-etoiles.png", "image/png",
            encode_png(draw_poster("Les Étoiles du Nord", {24, 32, 86}, {214, 120, 72})));
  add_image("poster-harbour.jpg", "image/jpeg",
            encode_jpeg(draw_poster("Blue Harbour", {18, 84, 122}, {140, 208, 214})));
  add_image("poster-summer.jpg", "image/jpeg",
            encode_jpeg(draw_poster("The Long Summer", {242, 170, 60}, {120, 60, 40})));
  add_image("poster-autumn.png", "image/png",
            encode_png(draw_poster("Autumn Shorts", {92, 40, 28}, {232, 180, 96})));
  add_image("logo-lumiere.png", "image/png",
            encode_png(draw_logo("Cinéma Lumière", {196, 48, 64})));
  add_image("logo-kino.png", "image/png", encode_png(draw_logo("Studio Kino", {36, 120, 96})));
  add_image("logo-palace.jpg", "image/jpeg",
            encode_jpeg(draw_logo("Palace Cinemas", {112, 64, 160})));
  add_image("distributor-northlight.jpg", "image/jpeg",
            encode_jpeg(draw_wordmark("Northlight Films", {28, 44, 96})));
  add_image("distributor-tidewater.png", "image/png",
            encode_png(draw_wordmark("Tidewater Pictures", {20, 110, 130})));
  // The encoders return empty bytes on failure, so one check here covers all nine pictures.
  for (const auto& [name, image] : images_) {
    if (image.bytes.empty()) return fail("Cannot encode the demo picture " + name);
  }
  // Must run before the account API below starts the central service.
  add_demo_routes();

  // Packages.
  std::error_code ec;
  // Created when missing, with its parents.
  const fs::path packages = options_.folder / "packages";
  fs::create_directories(packages, ec);
  if (ec) return fail("Cannot create " + packages.string() + ": " + ec.message());
  // The feature's picture size is set by the options; the trailer gets 3 MiB (3 << 20) and the
  // short 1 MiB.
  struct PackageSpec {
    std::string folder;
    std::string title;
    std::string kind;
    std::size_t picture_bytes;
  };
  const PackageSpec specs[] = {
      {"LesEtoilesDuNord_FTR", "LesEtoilesDuNord_FTR-1_F_FR-XX_51_2K", "feature",
       options_.feature_bytes},
      {"BlueHarbour_TLR", "BlueHarbour_TLR-1_F_EN-XX_20_2K", "trailer", 3u << 20},
      {"AutumnShorts_SHR", "AutumnShorts_SHR-1_F_EN-FR_20_2K", "short", 1u << 20},
  };
  // Kept in the order of `specs`; `deliveries_` below reads it by index, so the two orders must
  // match.
  std::vector<fs::path> written;
  for (const auto& spec : specs) {
    // Clears an earlier package of the same name before writing this one.
    fs::remove_all(packages / spec.folder, ec);
    testing::SamplePackageSpec p;
    p.folder = spec.folder;
    p.annotation = spec.title;
    p.cpls[0].title = spec.title;
    p.cpls[0].content_kind = spec.kind;
    p.picture_bytes = spec.picture_bytes;
    p.sound_bytes = 64 * 1024;
    try {
      testing::SamplePackage::write(packages, p);
    } catch (const std::exception& e) {
      return fail("Cannot write the sample package " + spec.folder + ": " + e.what());
    }
    // Recorded only once written, so any failure ends seeding before `written` is read.
    written.push_back(packages / spec.folder);
  }

  // The account's data.
  Json lumiere = {{"id", "partner-lumiere"},
                  {"name", "Cinéma Lumière"},
                  {"logo_url", image_url("logo-lumiere.png")}};
  Json kino = {
      {"id", "partner-kino"}, {"name", "Studio Kino"}, {"logo_url", image_url("logo-kino.png")}};
  Json palace = {{"id", "partner-palace"},
                 {"name", "Palace Cinemas"},
                 {"logo_url", image_url("logo-palace.jpg")}};
  Json harbour_arts = {{"id", "partner-harbour-arts"}, {"name", "Harbour Arts Centre"}};
  const Json personal = organization_ref("org-personal", "Personal");
  const Json northlight = organization_ref("org-northlight", "Northlight Films");

  // The demo user is the admin member and this colleague a plain member of the shared
  // organisation.
  const std::string colleague = "colleague@reelhaul.test";
  Json members = Json::array();
  members.push_back(Json{{"account_id", "user-demo"}, {"email", email_}, {"role", "admin"}});
  members.push_back(
      Json{{"account_id", "user-colleague"}, {"email", colleague}, {"role", "member"}});
  // From here on the central service answers, so everything it serves must already be in place.
  api_ = std::make_unique<testing::FakeAccountApi>(services_.central);  // starts the central
  auto& api = *api_;
  api.add_organization(Json{{"id", "org-northlight"},
                            {"name", "Northlight Films"},
                            {"kind", "shared"},
                            {"role", "admin"}},
                       members);
  // Signs the demo in as that member, whatever e-mail address is given.
  api.set_account_id("user-demo");  // the admin member of Northlight Films listed above
  api.code_lifetime = 24 * 3600;  // a person reads the code on the terminal, maybe much later
  // Many wrong tries stay possible while the demo is tried by hand.
  api.code_attempts = 1000;
  api.set_code(code_);

  // A null `film` leaves the record without a "film" member.
  auto delivery = [&](const char* id, const Json& partner, const char* film, const char* state,
                      const Json& organization) {
    Json d = {{"id", id}, {"partner", partner}, {"state", state}, {"organization", organization}};
    if (film != nullptr) d["film"] = film;
    return d;
  };
  // The feature carries every optional field; the deliveries seeded later carry fewer.
  Json feature = delivery(kFeatureDelivery, lumiere, "Les Étoiles du Nord", "pending", personal);
  feature["distributor"] = "Northlight Films";
  feature["poster_url"] = image_url("poster-etoiles.png");
  feature["distributor_logo_url"] = image_url("distributor-northlight.jpg");
  feature["instructions"] = "Original version with French subtitles, 5.1 sound.";
  feature["expires_at"] = days_from_now(21);
  feature["dcp_kind"] = "feature";

  Json trailer = delivery(kTrailerDelivery, kino, "Blue Harbour", "pending", northlight);
  trailer["distributor"] = "Tidewater Pictures";
  trailer["poster_url"] = image_url("poster-harbour.jpg");
  trailer["distributor_logo_url"] = image_url("distributor-tidewater.png");
  trailer["expires_at"] = days_from_now(9);
  trailer["dcp_kind"] = "trailer";

  Json received = delivery(kReceivedDelivery, palace, "The Long Summer", "received", northlight);
  received["poster_url"] = image_url("poster-summer.jpg");
  received["dcp_kind"] = "feature";
  // Received, failed and expired deliveries get no grant or session; only the pending ones are
  // made sendable.
  Json failed = delivery(kFailedDelivery, harbour_arts, "Midnight Ferry", "failed", personal);
  Json expired = delivery(kExpiredDelivery, kino, "Paper Moons", "expired", personal);
  expired["expires_at"] = days_from_now(-3);

  // The counts agree: a limit of 5 with 1 used leaves 4 remaining.
  Json authorization = {{"id", kActiveAuthorization},
                        {"partner", lumiere},
                        {"label", "Autumn festival"},
                        {"instructions", "Short films up to 20 minutes, any language."},
                        {"dcp_limit", 5},
                        {"used", 1},
                        {"remaining", 4},
                        {"in_progress", 1},
                        {"expires_at", days_from_now(45)},
                        {"state", "active"},
                        {"organization", personal},
                        {"dcp_kind", "short"}};
  // Every one of its 2 uses is taken, matching its "exhausted" state.
  Json exhausted = {{"id", kExhaustedAuthorization},
                    {"partner", kino},
                    {"label", "Summer trailers"},
                    {"dcp_limit", 2},
                    {"used", 2},
                    {"remaining", 0},
                    {"in_progress", 0},
                    {"expires_at", days_from_now(12)},
                    {"state", "exhausted"},
                    {"organization", northlight},
                    {"dcp_kind", "trailer"}};
  Json from_authorization = {{"id", kShortDelivery},
                             {"partner", lumiere},
                             {"state", "pending"},
                             {"organization", personal},
                             {"authorization_id", kActiveAuthorization},
                             {"sender_note", "Festival cut, English subtitles"},
                             {"dcp_title", "AutumnShorts_SHR-1_F_EN-FR_20_2K"},
                             {"poster_url", image_url("poster-autumn.png")},
                             {"dcp_kind", "short"}};

  // Made sendable before they are listed, so a client never sees a pending delivery it cannot yet
  // send.
  for (const Json* d : {&feature, &trailer, &from_authorization}) make_sendable(*d);
  for (const Json* d : {&feature, &trailer, &received, &failed, &expired, &from_authorization}) {
    api.add_delivery(*d);
  }
  api.add_authorization(authorization);
  api.add_authorization(exhausted);

  // The feature is first, since the demo program reports the front entry as the package to send.
  deliveries_ = {
      {kFeatureDelivery, "Les Étoiles du Nord", "pending", written[0]},
      {kTrailerDelivery, "Blue Harbour", "pending", written[1]},
      {kShortDelivery, "AutumnShorts_SHR-1_F_EN-FR_20_2K", "pending", written[2]},
      {kReceivedDelivery, "The Long Summer", "received", {}},
      {kFailedDelivery, "Midnight Ferry", "failed", {}},
      {kExpiredDelivery, "Paper Moons", "expired", {}},
  };

  // A delivery created from an authorization gets a UUID, like every other delivery, and can
  // be sent at once.
  api.on_delivery_created([this](Json& d) {
    // Replaces whatever id the record arrived with, before the grant and session are keyed on it.
    d["id"] = random_uuid(generator());
    make_sendable(d);
  });
  api.on_code_sent(
      [this](const std::string& email, const std::string& attempt, const std::string& code) {
        // `notify` is optional, so without it the code is simply not reported.
        if (options_.notify) {
          options_.notify("Mail to " + email + ": your Reelhaul sign-in code is " + code +
                          " (link: reelhaul://login?attempt=" + attempt + "&code=" + code + ")");
        }
      });

  // Extra records follow the seeded ones; the counters continue from zero.
  add_extra_deliveries(options_.extra_deliveries);
  add_extra_authorizations(options_.extra_authorizations);
  add_extra_members(options_.extra_members);

  // The delay applies only to the storage's answers, not to the wait before it reads a request.
  services_.storage.set_delays(std::chrono::milliseconds(0), options_.storage_answer_delay);
  // Storage starts before the receiver, which stores what it receives there.
  services_.storage.start();
  services_.receiver.start();
  return {};
}

void DemoServices::add_extra_deliveries(std::size_t count) {
  // At the size a large distributor's deliveries have (about 1.4 kB of JSON each), so that a
  // long list costs what it costs such an account.
  for (std::size_t i = 0; i < count; ++i) {
    // The counter is never reset, so ids stay unique after `remove_extra_deliveries`: a second
    // call numbers on from where the first stopped.
    api_->add_delivery(testing::realistic_delivery(extra_count_++));
  }
}

void DemoServices::remove_extra_deliveries() {
  // The prefix is shared by every extra id and by no seeded one, so no seeded delivery is removed.
  const std::string_view prefix = kExtraDeliveryPrefix;
  api_->remove_deliveries_if([prefix](const Json& d) {
    return d.value("id", "").starts_with(prefix);
  });
}

void DemoServices::add_extra_authorizations(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Numbered on from earlier calls, like the extra deliveries.
    api_->add_authorization(testing::realistic_authorization(extra_authorizations_++));
  }
}

void DemoServices::add_extra_members(std::size_t count) {
  Json members = Json::array();
  Json invitations = Json::array();
  // Member and invitation share a number, and the counter grows with each pair.
  for (std::size_t i = 0; i < count; ++i, ++extra_members_) {
    members.push_back(testing::realistic_member(extra_members_));
    invitations.push_back(testing::realistic_member_invitation(extra_members_));
  }
  // One call adds both lists; with a count of zero both arrays are empty.
  api_->add_to_roster("org-northlight", members, invitations);
}

}  // namespace reelhaul::demo
