// One artwork download: a GET of an address named by a remote service, turned into a data
// URL (workspace/image_data_url.h), or nothing.
//
// The address must be https (http only when allowed), with a host and without a user name or
// password. The request goes through the program's HTTP layer: no redirects (a 3xx gives
// nothing), connection time-out 5 s, total 15 s, no credentials, cookies or extra headers;
// an answer declaring more than 4 MiB is refused before its body is read, and no more than
// 4 MiB of body is ever kept. Every failure is silent: the image simply stays absent.
//
// Blocking, on the calling thread (a fetch thread); thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace reelhaul {

inline constexpr std::chrono::seconds kImageConnectTimeout{5};
inline constexpr std::chrono::seconds kImageTotalTimeout{15};

[[nodiscard]] std::optional<std::string> fetch_image(std::string_view address, bool allow_http);

}  // namespace reelhaul
