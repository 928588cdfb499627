// The delivery screen of one transfer controller: window title, identity, the five delivery
// steps, the film panel, the main card (folder, transfer, arrival, refused or empty) and the
// footer, plus the images of that controller. Pure functions of the controller's fields and of
// the current language; they change nothing.
//
// Threads: called with the Host lock held (the main thread for the "view" command, the
// publisher thread otherwise); they take no lock of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "view/view_records.h"
#include "workspace/transfer_controller.h"

namespace reelhaul {

// The product name: the title and identity whenever no recipient is known.
inline constexpr const char* kProductName = "Reelhaul";

// The whole View of the delivery screen for this controller. The list fields are left empty,
// `artworkGeneration` is the controller's image epoch; the caller completes the record.
View build_session_view(const TransferController& controller);

// Index (0 to 5) of the current delivery step; 5 means every step is done.
std::size_t current_step_index(const TransferController& controller);
// The five steps with their statuses.
std::vector<Step> build_steps(const TransferController& controller);

// The source folder as text (invalid bytes are replaced when written), or none without
// options or for an empty path.
std::optional<std::string> folder_text(const TransferController& controller);

// The main card of a controller that holds a session; the empty card without one.
Card build_session_card(const TransferController& controller);
TransferCard build_transfer_card(const TransferController& controller,
                                 const std::optional<std::string>& folder);
FileRow build_file_row(const TransferController& controller, const FileProgress& file, bool moving);

// The warning about files still in a cloud store, or none.
std::optional<Notice> cloud_notice(const TransferController& controller);

std::string update_status_text(UpdateState state);
Footer build_footer(const TransferController& controller);

// Time left at the controller's rate: zero for nothing left; none while no positive rate is
// known. Capped at ten years of 365 days.
std::optional<std::chrono::nanoseconds> estimate_remaining_time(
    const TransferController& controller, std::uint64_t remaining_bytes);
// "duration.computing" for none, then under a minute, minutes (rounded up) or hours and
// minutes; only whole seconds count.
std::string remaining_time_text(std::optional<std::chrono::nanoseconds> remaining);

// The controller's images while it holds a session; `generation` = its image epoch.
Artwork controller_artwork(const TransferController& controller);

}  // namespace reelhaul
