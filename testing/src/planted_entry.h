// What anyone can leave where a file of the program belongs, for tests of readers and writers
// that must neither wait on it, follow it nor remove it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <sys/stat.h>

namespace reelhaul::testing {

enum class Planted : std::uint8_t { Fifo, Socket, Directory, LinkToDevZero, DanglingLink };

inline constexpr Planted kEveryPlanted[] = {Planted::Fifo, Planted::Socket, Planted::Directory,
                                            Planted::LinkToDevZero, Planted::DanglingLink};

const char* planted_name(Planted kind);

// Puts `kind` at `path`, removing a file that was there; a dangling link points at `nowhere`,
// which must not exist. Aborts the test program when it cannot.
void plant(const std::filesystem::path& path, Planted kind,
           const std::filesystem::path& nowhere = "/nonexistent/reelhaul-planted");

// The type bits (S_IFIFO, S_IFSOCK, S_IFDIR, S_IFLNK) that `kind` leaves, as lstat reports them.
mode_t planted_type(Planted kind);

// The type bits of what is at `path` as lstat sees it; 0 when there is nothing.
mode_t type_at(const std::filesystem::path& path);

}  // namespace reelhaul::testing
