// Something other than a regular file in place of a side file of the state database or of the
// journal (a FIFO, a socket, a directory, a link to /dev/zero, a dangling link), planted while
// a transfer runs or before it starts: SQLite opens those files at any time, and each open
// must be refused without waiting. Seen through whole transfers: the transfer goes on or ends
// with an error that names the file, a pause still ends it, and what was planted stays where
// it was.
#include "lib/sqlite_vfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "journal/journal.h"
#include "planted_entry.h"
#include "support/transfer_fixture.h"
#include "wait_for.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::Planted;

class PlantedSideFileTest : public testing::TransferFixture {
 protected:
  fs::path absent() const { return dir / "nothing-here"; }

  // A thread blocked opening a FIFO for reading is let go by a writer, and the FIFO is taken
  // away before the writer leaves, so that a failing case ends instead of hanging the test
  // program.
  static void unstick(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    std::error_code ec;
    fs::remove(path, ec);
    if (fd >= 0) ::close(fd);
  }

  // Runs the transfer on a thread of its own. When it has not ended within the (generous) wait
  // limit, whatever it waits on at `side_file` lets it go and it is paused. Returns whether it
  // ended in time.
  bool run_in_time(const fs::path& side_file, Status& status) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
      status = run();
      done = true;
    });
    const bool ended = testing::wait_for([&] { return done.load(); });
    if (!ended) {
      unstick(side_file);
      pause->store(true);
    }
    runner.join();
    return ended;
  }

  // Runs one transfer from a fresh state: `plant_at` 0 plants before the start, n > 0 once the
  // n-th file is sent; the pause is raised once the next file is sent, after the databases
  // were written with the planted entry in place.
  void run_with(const fs::path& side_file, Planted kind, std::size_t plant_at) {
    std::error_code ec;
    fs::remove_all(state.parent_path(), ec);
    fs::create_directories(state.parent_path());
    services.receiver.edit(testing::kDelivery, [](testing::FakeDelivery& d) {
      d.files.clear();
      d.state = "created";
    });
    pause->store(false);
    bool planted = false;
    on_event = [&](const TransferEvent& e) {
      const auto* p = e.get<TransferEvent::Progress>();
      if (p == nullptr) return;
      if (!planted && p->completed_files >= plant_at) {
        planted = true;
        testing::plant(side_file, kind, absent());
      }
      if (p->completed_files > plant_at) pause->store(true);
    };
    if (plant_at == 0) {
      planted = true;
      testing::plant(side_file, kind, absent());
    }

    Status status;
    const bool ended = run_in_time(side_file, status);
    on_event = nullptr;
    EXPECT_TRUE(ended) << "the transfer was still running 5 s after it started";

    const std::string name = side_file.filename().string();
    // A paused run ends with success after its Paused event.
    const bool paused = status && std::any_of(events.begin(), events.end(), [](const TransferEvent& e) {
                          return e.get<TransferEvent::Paused>() != nullptr;
                        });
    const bool named = !status && status.error().full().find(name) != std::string::npos;
    EXPECT_TRUE(paused || named) << "neither went on to the pause nor named the file: "
                                 << (status ? std::string("no pause") : status.error().full());
    EXPECT_EQ(testing::type_at(side_file), testing::planted_type(kind))
        << "what was planted is left where it was";
    EXPECT_FALSE(fs::exists(absent())) << "a dangling link's target is never created";
    fs::remove_all(side_file, ec);
  }
};

TEST_F(PlantedSideFileTest, EveryKindInPlaceOfEverySideFileWhileATransferRunsAndAtStartUp) {
  write_package();
  const fs::path journal = journal_path(state);
  const fs::path side_files[] = {
      state.native() + "-journal",   state.native() + "-wal",   state.native() + "-shm",
      journal.native() + "-journal", journal.native() + "-wal", journal.native() + "-shm",
  };
  for (std::size_t plant_at : {std::size_t{1}, std::size_t{0}}) {
    for (const fs::path& side_file : side_files) {
      for (Planted kind : testing::kEveryPlanted) {
        SCOPED_TRACE(std::string(testing::planted_name(kind)) + " as " + side_file.filename().string() +
                     (plant_at == 0 ? " at start-up" : " while parts go out"));
        run_with(side_file, kind, plant_at);
      }
    }
  }
}

// The journal's rollback journal is the file SQLite looks for at the start of every journal
// transaction: with a FIFO there, the journal's rows wait in memory and the transfer itself
// goes on to the end.
TEST_F(PlantedSideFileTest, FifoAtTheJournalsRollbackJournalLeavesTheTransferGoingOn) {
  write_package();
  const fs::path fifo = journal_path(state).native() + "-journal";
  std::uint64_t completed = 0;
  on_event = [&](const TransferEvent& e) {
    const auto* p = e.get<TransferEvent::Progress>();
    if (p == nullptr || p->completed_files == completed) return;
    completed = p->completed_files;
    if (completed == 1) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  };
  Status status;
  const bool ended = run_in_time(fifo, status);
  ASSERT_TRUE(ended) << "the transfer hung on the FIFO";
  ASSERT_TRUE(status) << status.error().full();
  EXPECT_GT(completed, 2u);
  expect_storage_holds_source();
  EXPECT_EQ(services.receiver.delivery(testing::kDelivery).state, "received");
  EXPECT_EQ(testing::type_at(fifo), S_IFIFO);
}

}  // namespace
}  // namespace reelhaul
