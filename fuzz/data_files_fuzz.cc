// The files of the data folder, which anything running as the user can write: the first byte
// chooses the file, the rest is its content. Each reader gives what the file holds or its
// "nothing" value, and what it gives writes back to a file that reads the same.
//   0 "<id>.status"    1 "account.json"    2 "<id>.folder"    3 "last-session"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "account/account_file.h"
#include "fuzz_check.h"
#include "lib/unicode.h"
#include "workspace/session_files.h"
#include "workspace/status_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kId = "0f6c2c5e-8a31-4c1e-9d5b-3e2f1a7b9c40";

// A folder of this process, removed at exit. The removal is registered once the path exists,
// so that it runs before the path itself is destroyed (exit handlers run in reverse order).
const fs::path& data_dir() {
  static const fs::path dir = [] {
    std::string name = (fs::temp_directory_path() / "reelhaul-fuzz-XXXXXX").string();
    if (!::mkdtemp(name.data())) std::abort();
    return fs::path(name);
  }();
  static const int removal = std::atexit([] { fs::remove_all(data_dir()); });
  (void)removal;
  return dir;
}

// False when the disk refuses the file, which says nothing of the readers.
bool write(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  return out.good();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  if (size == 0) return 0;
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fs::path& dir = data_dir();
  const fs::path state = session_state_path(dir, kId);
  switch (data[0] % 4) {
    case 0: {
      auto status = decode_saved_status(content);
      if (!status) break;
      auto again = decode_saved_status(encode_saved_status(*status));
      FUZZ_CHECK(again && *again == *status);
      break;
    }
    case 1: {
      if (!write(dir / kAccountFileName, content)) break;
      const AccountFile account = read_account_file(dir);
      if (account.email) FUZZ_CHECK(is_utf8(*account.email));
      // The disk may refuse the write (it did once, nearly full): the reader is what is checked.
      if (auto written = write_account_file(dir, account); !written) {
        std::fprintf(stderr, "account file not written: %s\n", written.error().full().c_str());
        break;
      }
      FUZZ_CHECK(read_account_file(dir) == account);
      break;
    }
    case 2: {
      if (!write(session_file(state, "folder"), content)) break;
      const std::string folder = read_session_folder(state);
      // Read up to 1 MiB.
      const bool readable = is_utf8(content) && content.size() <= (1u << 20);
      FUZZ_CHECK(folder == (readable ? content : std::string_view()));
      break;
    }
    case 3: {
      if (!write(dir / "last-session", content)) break;
      clear_last_session(dir, state);
      FUZZ_CHECK(fs::exists(dir / "last-session") == (content != kId));
      break;
    }
  }
  return 0;
}
