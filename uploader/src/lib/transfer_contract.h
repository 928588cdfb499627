// What passes between the upload engine and the code that runs it: the package facts, the
// manifest entry, and the engine's 18 progress events in their fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "lib/error.h"
#include "lib/pause.h"

namespace reelhaul {

// Whether a composition's assets are all in the package (Ov) or some are missing (Vf).
enum class VersionKind : std::uint8_t { Ov = 0, Vf = 1 };
inline const char* version_kind_code(VersionKind k) { return k == VersionKind::Vf ? "vf" : "ov"; }

struct DcpFacts {
  std::string kind;                             // "FTR", "TLR"... or empty
  std::vector<std::string> content_kinds;       // distinct, lower-cased, CPL order
  std::vector<std::string> audio_languages;     // distinct, first appearance
  std::vector<std::string> subtitle_languages;  // distinct, first appearance
  std::vector<std::uint64_t> durations;         // seconds, one per CPL with a countable picture
  std::vector<VersionKind> versions;            // each at most once, first appearance
  std::string title;                            // ContentTitleText of the longest CPL
  std::uint64_t dcp_bytes = 0;                  // set by the delivery run
  bool operator==(const DcpFacts&) const = default;
};

// One file as the engine declares it to the receiver.
struct ManifestFile {
  std::string path;  // package path
  std::uint64_t size = 0;
  bool operator==(const ManifestFile&) const = default;
};

enum class ValidationStage : std::uint8_t { Source = 0, Arrival = 1 };

struct TransferEvent {
  struct SourceCheckStarted {
    bool operator==(const SourceCheckStarted&) const = default;
  };
  struct SourceCheckPassed {
    bool operator==(const SourceCheckPassed&) const = default;
  };
  struct SourceCheckSkipped {
    bool operator==(const SourceCheckSkipped&) const = default;
  };
  struct HashProgress {
    std::string path;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const HashProgress&) const = default;
  };
  struct ListingProgress {
    std::string path;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const ListingProgress&) const = default;
  };
  struct InventoryReady {
    std::vector<ManifestFile> files;
    std::uint64_t file_count = 0;
    std::uint64_t total_bytes = 0;
    bool operator==(const InventoryReady&) const = default;
  };
  struct FactsReady {
    DcpFacts facts;
    bool operator==(const FactsReady&) const = default;
  };
  struct Ignored {
    std::vector<std::string> paths;
    std::uint64_t count = 0;
    bool operator==(const Ignored&) const = default;
  };
  struct InCloud {
    std::vector<std::string> paths;
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    bool operator==(const InCloud&) const = default;
  };
  struct CloudDownload {
    std::string path;
    bool operator==(const CloudDownload&) const = default;
  };
  struct Progress {
    std::string path;
    std::uint64_t sent_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t completed_files = 0;
    std::uint64_t total_files = 0;
    std::uint64_t run_bytes = 0;
    std::uint64_t file_sent_bytes = 0;
    std::uint64_t file_size = 0;
    bool operator==(const Progress&) const = default;
  };
  struct ValidationFailed {
    std::string message;
    ValidationStage stage = ValidationStage::Source;
    bool operator==(const ValidationFailed&) const = default;
  };
  struct StorageRefused {
    std::string path;
    std::uint64_t part = 0;
    std::uint16_t http_status = 0;
    bool retrying = false;
    bool operator==(const StorageRefused&) const = default;
  };
  struct ArrivalCheckStarted {
    bool operator==(const ArrivalCheckStarted&) const = default;
  };
  struct DeliveryReceived {
    bool operator==(const DeliveryReceived&) const = default;
  };
  struct Paused {
    bool operator==(const Paused&) const = default;
  };
  struct NetworkWaiting {
    std::uint64_t retry_in_secs = 0;
    std::uint64_t waited_secs = 0;
    NetworkIssue issue = NetworkIssue::Offline;
    bool operator==(const NetworkWaiting&) const = default;
  };
  struct NetworkRestored {
    std::uint64_t waited_secs = 0;
    bool operator==(const NetworkRestored&) const = default;
  };

  // The variants' positions are part of the contract.
  using Value = std::variant<SourceCheckStarted, SourceCheckPassed, SourceCheckSkipped, HashProgress,
                             ListingProgress, InventoryReady, FactsReady, Ignored, InCloud,
                             CloudDownload, Progress, ValidationFailed, StorageRefused,
                             ArrivalCheckStarted, DeliveryReceived, Paused, NetworkWaiting,
                             NetworkRestored>;
  Value value;

  template <class V>
  TransferEvent(V v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value);
  }
  std::size_t index() const { return value.index(); }
  bool operator==(const TransferEvent&) const = default;
};

// Receives every event, in order, on the engine's thread.
using EventSink = std::function<void(TransferEvent)>;

}  // namespace reelhaul
