// The demo set-up of Reelhaul: the fake central service (with its account API), a fake receiver
// and its fake storage, all on 127.0.0.1 on free ports, seeded with a demo account, deliveries
// in several states, authorizations and generated artwork, plus sample packages written to a
// demo folder. Used by the program reelhaul-demo-services and by tests that want the same data.
//
// Sign-in: any e-mail address is accepted; every attempt gets the one code chosen at start
// (random, six digits), which `notify` also receives as the text of the "mail". Deliveries
// that can be sent have a grant at the central service and a session at the receiver; a
// delivery created from an authorization gets both when it is created.
//
// Besides the services' own routes the central service answers, for the demo only:
//   GET /demo/images/<name>      the generated posters and logos (PNG or JPEG)
//   GET /demo/deliveries/<id>    what the receiver holds of a delivery:
//                                {"state", "files": [{"path", "size", "sha1"}]} (404 unknown)
//   POST /demo/revoke-tokens     refuses from now on every access and refresh token issued so
//                                far (a sign-in lost at the service); 204
//
// Once the receiver has received or refused a delivery, the central service lists it as
// "received" or "failed" (checked twice a second by a thread of the demo).
//
// Threads: the services answer on their own threads; the accessors may be called from any
// thread. `notify` is called on a service thread, under the account API's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_account_api.h"
#include "fake_receiver.h"
#include "lib/error.h"

namespace reelhaul::demo {

struct DemoOptions {
  // Created when missing; the sample packages are written to its "packages" folder, replacing
  // earlier ones of the same names.
  std::filesystem::path folder;
  // Size of the picture track of the feature's package (the package to send first).
  std::size_t feature_bytes = 32u << 20;
  // Added before every answer of the storage, so that an upload of the package takes at least
  // that much per part whatever the machine's speed (a test can then act while it runs).
  std::chrono::milliseconds storage_answer_delay{0};
  // Further deliveries listed from the start, for trying long lists by hand (see
  // add_extra_deliveries).
  std::size_t extra_deliveries = 0;
  // Further authorizations listed, and further members and open invitations (as many of each)
  // of the shared organisation, from the start (see add_extra_authorizations and
  // add_extra_members).
  std::size_t extra_authorizations = 0;
  std::size_t extra_members = 0;
  // Tells `notify` of every request the central service answered: "request <UTC time with
  // milliseconds> <method> <path and query> <status>".
  bool log_requests = false;
  // Receives each line the demo has to tell (sign-in codes as they are "mailed").
  std::function<void(const std::string& line)> notify;
};

// One delivery the demo lists, with the package that matches it when there is one.
struct DemoDelivery {
  std::string id;
  std::string film;
  std::string state;
  std::filesystem::path package;  // empty when the delivery has no package
};

class DemoServices {
 public:
  // Writes the packages and starts the services.
  [[nodiscard]] static Result<std::unique_ptr<DemoServices>> start(DemoOptions options);
  ~DemoServices();
  DemoServices(const DemoServices&) = delete;
  DemoServices& operator=(const DemoServices&) = delete;

  std::string central_url() const { return services_.central.url(); }
  std::string receiver_url() const { return services_.receiver.url(); }
  std::string storage_url() const { return services_.storage.url(); }
  const std::string& email() const { return email_; }
  const std::string& code() const { return code_; }
  const std::filesystem::path& folder() const { return options_.folder; }
  // Every listed delivery, the one to send first at the front.
  const std::vector<DemoDelivery>& deliveries() const { return deliveries_; }
  // The URLs of every generated picture.
  std::vector<std::string> image_urls() const;

  // Lists `count` further deliveries after the others: pending, received, failed or expired
  // in turn, in the personal organisation, without packages. Their ids share a prefix that no
  // other delivery has. For long-list tests and benchmarks, not part of the demo's story.
  void add_extra_deliveries(std::size_t count);
  // Forgets every delivery that add_extra_deliveries listed.
  void remove_extra_deliveries();
  // Lists `count` further active authorizations after the others, in the personal
  // organisation. For the same tests as add_extra_deliveries.
  void add_extra_authorizations(std::size_t count);
  // Adds `count` members and `count` open invitations to the roster of the shared organisation
  // "Northlight Films", after the others. For the same tests as add_extra_deliveries.
  void add_extra_members(std::size_t count);

  // The fakes themselves, for tests.
  testing::FakeServices& services() { return services_; }
  testing::FakeAccountApi& account_api() { return *api_; }

 private:
  explicit DemoServices(DemoOptions options);
  Status seed();
  // The /demo/ routes of the central service; before it starts.
  void add_demo_routes();
  void add_image(const std::string& name, std::string content_type, std::string bytes);
  std::string image_url(const std::string& name) const;
  // A grant at the central service and a session at the receiver for `delivery` (the record
  // as listed).
  void make_sendable(const Json& delivery);
  // The body of the thread that carries the receiver's outcomes to the central list.
  void follow_arrivals();

  DemoOptions options_;
  std::string email_ = "demo@reelhaul.test";
  std::string code_;
  testing::FakeServices services_{testing::FakeStorage::Keep::Files};
  std::unique_ptr<testing::FakeAccountApi> api_;
  struct Image {
    std::string content_type;
    std::string bytes;
  };
  std::map<std::string, Image> images_;  // written before the services start, then only read
  std::vector<DemoDelivery> deliveries_;
  std::size_t extra_count_ = 0;  // extra deliveries listed so far, removed ones included
  std::size_t extra_authorizations_ = 0;  // extra authorizations listed so far
  std::size_t extra_members_ = 0;  // extra members (and invitations) added so far

  std::mutex follow_mutex_;  // taken after the account API's lock, never before
  std::condition_variable follow_wake_;
  bool stopping_ = false;
  std::set<std::string> following_;  // sendable deliveries not yet received or refused
  std::thread follower_;
};

}  // namespace reelhaul::demo
