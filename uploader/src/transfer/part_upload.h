// Sending one part of a file to the storage that the receiver signs a URL for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/receiver_client.h"
#include "cloud/records.h"
#include "lib/error.h"
#include "lib/pause.h"
#include "network/http_client.h"

namespace reelhaul {

struct PartUploadResult {
  struct Stored {
    std::string etag;  // as the storage sent it, quotes included
    bool operator==(const Stored&) const = default;
  };
  struct Refused {
    std::uint16_t status = 0;
    bool operator==(const Refused&) const = default;
  };
  std::variant<Stored, Refused> value;
  bool operator==(const PartUploadResult&) const = default;
};

// A part upload fails for slowness only when no byte has moved for this long while the part
// is being sent; a whole part may take as long as the line needs.
inline constexpr std::chrono::seconds kPartStallTimeout{60};
// Once the whole part is sent, storage may take this long to answer (it may check a large
// part before it does).
inline constexpr std::chrono::seconds kPartAnswerTimeout{600};

// Work a caller gets done on the sending thread while a part is on the wire, before storage
// can have all of it: called just before the last byte of each PUT goes out. An error from it
// abandons the upload with that error (not a network failure: it is not retried).
using BeforePartEnd = std::function<Status()>;

// PUTs `bytes` to the signed URL. Network failures (and 407, 429, 502, 503, 504) are
// NetworkErrors for the caller's patient retry; any other non-2xx status is a Refused result.
// The pause flag is watched while the bytes are in flight: a pause abandons the upload at once
// with PauseRequested, and the part is sent again by a later run.
Result<PartUploadResult> put_part(const HttpClient& http, const SignedPart& signed_part,
                                  std::string_view bytes, bool allow_http, const PauseFlag& pause,
                                  std::chrono::seconds stall_timeout = kPartStallTimeout,
                                  std::chrono::seconds answer_timeout = kPartAnswerTimeout,
                                  const BeforePartEnd& before_end = {});

// Uploads one part: asks the receiver for a signed URL (POST file_path + "/parts/" + n +
// "/url") and PUTs the bytes there, the pair retried patiently as one step with a new URL after
// each network failure. A refusal by storage comes back at once as a Refused result.
//
// `signed_ahead`, a URL already signed for this part (asked for while the part before it was
// sent), stands in for the first attempt's part URL request; it is used at most once, and
// every later attempt asks for a new one. `attempts`, when given, counts the tries of the pair;
// `url_known`, when given, is called in each try once its URL is known, before the PUT.
Result<PartUploadResult> send_part(const ReceiverClient& client, const std::string& file_path,
                                   std::uint64_t number, const std::string& content_md5,
                                   std::string_view bytes, bool allow_http,
                                   const BeforePartEnd& before_end = {},
                                   std::optional<SignedPart> signed_ahead = std::nullopt,
                                   int* attempts = nullptr,
                                   const std::function<void()>& url_known = {});

}  // namespace reelhaul
