// Another process that holds a session's lock until told to let go: this test program started
// again (see child_case.h), so that it inherits no lock another thread held.
#pragma once

#include <filesystem>

#include "child_case.h"

namespace reelhaul::testing {

class LockHolder {
 public:
  // Starts the process and waits until it has tried to take the lock of the session whose
  // state database is `state`.
  explicit LockHolder(const std::filesystem::path& state);
  // Whether it holds the lock.
  bool locked() const { return locked_; }
  // Lets go and waits for the process's end; true when it ended as it should.
  bool release();

 private:
  ChildProcess child_;
  bool locked_ = false;
  bool released_ = false;
};

}  // namespace reelhaul::testing
