// Texts of the DCP kinds' size limits and of the too-large refusal, in the current language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "account/delivery_records.h"

namespace reelhaul {

// The size limit that the workspace keeps for a delivery. The texts read only the kind and
// whether the delivery came from an upload authorization (else from an invitation).
struct SizeLimit {
  std::uint64_t max_bytes = 0;
  DcpKind kind = DcpKind::Any;
  bool via_authorization = false;
  bool operator==(const SizeLimit&) const = default;
};

// A kind's label ("trailers") and its maximum ("4 GB max").
struct DcpKindTexts {
  std::string label;
  std::string max;
  bool operator==(const DcpKindTexts&) const = default;
};

// Nothing for Any, which has no limit and no texts. The maximum is the kind's fixed limit in
// whole decimal gigabytes.
std::optional<DcpKindTexts> dcp_kind_texts(DcpKind kind);

// "Trailers: 4 GB max": the label with its first character in upper case, and the maximum.
// Nothing for Any.
std::optional<std::string> dcp_kind_card_text(DcpKind kind);

// The refusal of a package of `size_bytes` that exceeds the delivery's limit. It names the
// kind's fixed limit (never the delivery's own max_bytes) and whether an authorization or an
// invitation sets it; without a limit, or for the kind Any, it names only the size.
std::string too_large_text(const std::optional<SizeLimit>& limit, std::uint64_t size_bytes);

}  // namespace reelhaul
