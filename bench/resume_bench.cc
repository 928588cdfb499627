// How long a rerun takes to reach its first new part when the receiver already holds 10,000
// parts of the transfer and the state database records them.
//
//   resume_bench [parts]      (default 10000; target: under 2 s)
//
// The package is one sparse file of parts + 1 parts of 5 MiB (no disk space used), named to
// come first in the manifest, with its ASSETMAP and VOLINDEX; the local hash check is off. A first
// run declares the manifest and stops at once (new-parts limit 0); the fake receiver is then told
// it holds the first `parts` parts, and the state database gets their records. The timed rerun
// stops again with the new-parts limit 0, which is the moment it reaches the first part it would
// upload.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_args.h"
#include "fake_receiver.h"
#include "lib/sqlite.h"
#include "temp_dir.h"
#include "transfer/transfer_run.h"

namespace {

using namespace reelhaul;

constexpr char kDelivery[] = "resume";
constexpr char kToken[] = "resume-token";
constexpr std::uint64_t kPartSize = 5ull << 20;

}  // namespace

int main(int argc, char** argv) {
  // The package is parts + 1 parts of 5 MiB, as one sparse file: at most some 5 PB.
  std::uint64_t parts = 10000;
  if (const auto end = bench::read_count_argument(
          argc, argv, "usage: resume_bench [parts]      (default 10000)\n", 1'000'000'000, parts)) {
    return *end;
  }
  testing::TempDir dir;
  const auto root = std::filesystem::canonical(dir.path()) / "film";
  std::filesystem::create_directories(root);
  const std::uint64_t size = (parts + 1) * kPartSize;
  {
    int fd = ::open((root / "0picture.mxf").c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) return 2;
    ::close(fd);
  }
  std::ofstream(root / "ASSETMAP.xml")
      << "<?xml version=\"1.0\"?><AssetMap><AssetList><Asset><Id>urn:uuid:1</Id><ChunkList>"
         "<Chunk><Path>0picture.mxf</Path></Chunk></ChunkList></Asset></AssetList></AssetMap>";
  std::ofstream(root / "VOLINDEX.xml") << "<VolumeIndex><Index>1</Index></VolumeIndex>";

  testing::FakeServices services(testing::FakeStorage::Keep::DigestOnly);
  services.receiver.add_delivery(kDelivery, kToken);
  services.start();

  TransferOptions o;
  o.folder = root;
  o.state = dir / "state" / "resume.sqlite";
  o.receiver = services.receiver.url();
  o.delivery = kDelivery;
  o.upload_token = kToken;
  o.client = "bench";
  o.allow_http = true;
  o.local_validation = false;
  o.max_new_parts = 0;

  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  auto first = run_transfer(o, make_pause_flag(), [](TransferEvent) {});
  if (!first) {
    std::cerr << "first run: " << first.error().full() << "\n";
    return 1;
  }
  // The receiver holds the first `parts` parts of the picture, and the state database says so.
  std::string file_id;
  services.receiver.edit(kDelivery, [&](testing::FakeDelivery& d) {
    for (auto& f : d.files) {
      if (f.record.path != "0picture.mxf") continue;
      file_id = f.record.id;
      for (std::uint64_t n = 1; n <= parts; ++n) {
        f.parts[n] = RemotePart{n, kPartSize, "\"etag-" + std::to_string(n) + "\""};
      }
    }
  });
  {
    auto db = SqliteDb::open(o.state);
    if (!db || !db->exec("BEGIN")) return 1;
    for (std::uint64_t n = 1; n <= parts; ++n) {
      auto stmt =
          db->prepare("INSERT OR REPLACE INTO parts (file_id, number, etag) VALUES (?1, ?2, ?3)");
      if (!stmt || !stmt->bind_text(1, file_id) ||
          !stmt->bind_int64(2, static_cast<std::int64_t>(n)) ||
          !stmt->bind_text(3, "\"etag-" + std::to_string(n) + "\"") || !stmt->run()) {
        return 1;
      }
    }
    if (!db->exec("COMMIT")) return 1;
  }

  std::uint64_t resumed = 0;
  auto start = std::chrono::steady_clock::now();
  auto rerun = run_transfer(o, make_pause_flag(), [&](TransferEvent e) {
    if (const auto* p = e.get<TransferEvent::Progress>(); p && p->file_sent_bytes > 0) ++resumed;
  });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr,
               "rerun: %s, %llu parts resumed, first new part reached after %.3f s "
               "(target: under 2 s) %s\n",
               rerun ? "ok" : rerun.error().full().c_str(),
               static_cast<unsigned long long>(resumed), seconds, seconds < 2.0 ? "ok" : "SLOW");
  return rerun && seconds < 2.0 ? 0 : 1;
}
