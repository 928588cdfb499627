// `Host`: the one managed application state, created by the set-up hook and kept for the whole
// run. Every page command, the publisher and every shell callback reach the workspace through
// it.
//
// Threads and locks: the workspace mutex is the first lock of the program's lock order (before
// the account client's locks). It is held for one workspace call at a time and never during a
// window operation or an event emission. `notify` and `dialog_open` are used without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "shell/notify_channel.h"
#include "workspace/workspace.h"

namespace reelhaul {

class Host;

// Holds the workspace mutex for as long as it lives.
class WorkspaceLock {
 public:
  Workspace& operator*() const { return *workspace_; }
  Workspace* operator->() const { return workspace_; }

 private:
  friend class Host;
  WorkspaceLock(std::mutex& mutex, Workspace& workspace) : lock_(mutex), workspace_(&workspace) {}
  std::unique_lock<std::mutex> lock_;
  Workspace* workspace_;
};

class Host {
 public:
  Host(Workspace workspace, NotifySender notify)
      : owned_(std::make_unique<Workspace>(std::move(workspace))),
        workspace_(*owned_),
        notify_(std::move(notify)) {}
  // A host over a workspace that the caller keeps alive for as long as the host (tests build
  // their workspaces in a harness of their own).
  Host(Workspace* borrowed, NotifySender notify)
      : workspace_(*borrowed), notify_(std::move(notify)) {}
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Takes the workspace mutex (blocking).
  [[nodiscard]] WorkspaceLock lock() {
    locks_.fetch_add(1, std::memory_order_relaxed);
    return WorkspaceLock(mutex_, workspace_);
  }
  // One empty message on the notify channel; a failed send is ignored. Never under the lock.
  // Every caller is the shell acting for a person (a command, the picker, a close, a link):
  // the change is marked so that the publisher shows it without the wait it gives a
  // transfer's figures (the workers' own wake-ups go through the workspace's Notifier).
  void notify() const {
    shell_change_.store(true, std::memory_order_release);
    (void)notify_.send();
  }
  // Publisher thread: whether `notify` was called since the last call.
  bool take_shell_change() { return shell_change_.exchange(false, std::memory_order_acq_rel); }

  // True while the folder picker is open.
  std::atomic<bool> dialog_open{false};
  // True while window "main" is minimized or hidden: nothing is published to it then.
  std::atomic<bool> window_hidden{false};

  // How many times the workspace was locked: lets tests check that a refused command never
  // touched it.
  std::uint64_t lock_count() const { return locks_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::unique_ptr<Workspace> owned_;
  Workspace& workspace_;
  NotifySender notify_;
  mutable std::atomic<bool> shell_change_{false};
  std::atomic<std::uint64_t> locks_{0};
};

}  // namespace reelhaul
