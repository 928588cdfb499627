// "account.json" in the application data folder: the last signed-in e-mail address and the
// chosen language. It holds no secret; losing it only forgets those two.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "i18n/language.h"
#include "lib/error.h"

namespace reelhaul {

inline constexpr const char* kAccountFileName = "account.json";

struct AccountFile {
  std::optional<std::string> email;
  std::optional<Language> language;
  bool operator==(const AccountFile&) const = default;
};

// The remembered e-mail and language; both none when the file is missing, unreadable, not
// JSON or not an object. "email" counts only when it is text (taken as written); "locale"
// only when it is exactly "fr", "en", "es" or "de".
AccountFile read_account_file(const std::filesystem::path& data_dir);

// The file's content: {"email":...,"locale":...}, compact, null for what is not known.
std::string account_file_text(const AccountFile& account);

// Writes the file through a temporary sibling and a rename, serialised by one process-wide
// lock, so that two writes at once leave one of the two contents, never a mix.
Status write_account_file(const std::filesystem::path& data_dir, const AccountFile& account);

}  // namespace reelhaul
