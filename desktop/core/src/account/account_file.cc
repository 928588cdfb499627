#include "account/account_file.h"

#include <mutex>

#include "account/reply_body.h"
#include "lib/atomic_file.h"
#include "lib/json.h"
#include "lib/regular_file.h"

namespace reelhaul {
namespace {

// Far above anything this program writes; a larger file is not ours and is ignored.
constexpr std::size_t kMaxAccountFileBytes = 1 << 20;

std::mutex& write_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

AccountFile read_account_file(const std::filesystem::path& data_dir) {
  AccountFile account;
  // Not a regular file (a FIFO, a link to a device), unreadable or too large: as if missing.
  const auto text = read_regular_file(data_dir / kAccountFileName, kMaxAccountFileBytes);
  if (!text || !*text) return account;

  const auto value = parse_reply_body(**text);
  if (!value || !value->is_object()) return account;
  if (const auto it = value->find("email"); it != value->end() && it->is_string()) {
    account.email = it->get<std::string>();
  }
  if (const auto it = value->find("locale"); it != value->end() && it->is_string()) {
    const Language language = language_from_code(it->get_ref<const std::string&>());
    if (language != Language::None) account.language = language;
  }
  return account;
}

std::string account_file_text(const AccountFile& account) {
  JsonWriter w;
  w.begin_object().key("email").optional_string(account.email).key("locale");
  if (account.language) {
    w.string(language_code(*account.language));
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

Status write_account_file(const std::filesystem::path& data_dir, const AccountFile& account) {
  const std::string text = account_file_text(account);
  std::lock_guard lock(write_lock());
  return write_file_atomically(data_dir / kAccountFileName, text);
}

}  // namespace reelhaul
