// The records exchanged with the receiver's service and the central service, and the ones kept
// in the session file: plain values, decoded strictly and written exactly.
//
// Decoding (every `decode_*`): one JSON document; a record must be an object (the array form
// is not accepted); unknown keys are skipped whatever their value (checked only for being
// well-formed, at any depth); a declared key given twice fails with "duplicate field `k`";
// the first absent required member in declared order fails with "missing field `k`"; a value
// of the wrong kind fails with "invalid type: <found>, expected <type name>"; arrays and objects
// read into the record nest at most 127 deep ("recursion limit exceeded"). Every message ends
// with " at line L column C". Null and absence both make an optional member absent; a
// defaulted member (SessionResponse's and SavedSession's `context`) takes its default when
// absent but refuses null.
//
// Writing cannot fail: compact JSON, fixed records in declared order, generic values and
// assembled bodies with their keys in ascending byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"
#include "lib/transfer_contract.h"

namespace reelhaul {

// What a delivery is about; every member optional, written as null when absent.
struct BusinessContext {
  std::optional<std::string> distributor;
  std::optional<std::string> distributor_reference;
  std::optional<std::string> film;
  std::optional<std::string> film_reference;
  std::optional<std::string> recipient_name;
  std::optional<std::string> recipient_logo_url;
  std::optional<std::string> distributor_logo_url;
  std::optional<std::string> poster_url;
  std::optional<std::string> instructions;
  bool operator==(const BusinessContext&) const = default;
};

// A company's branding: any JSON value, null included, kept as the text it is written with
// (compact, objects' keys in ascending byte order, numbers as a built value writes them), so
// that a receiver's branding of any shape costs its text and no tree of values.
class Branding {
 public:
  Branding() : text_("null") {}
  Branding(std::nullptr_t) : Branding() {}  // NOLINT: null is a branding
  // A branding made here (fakes, demos, tests) rather than read.
  Branding(const Json& value);  // NOLINT: a value is a branding

  // Reads any value as JsonReader::read_value would (nesting limit, duplicate keys).
  static Result<Branding> read(JsonReader& reader);

  const std::string& text() const { return text_; }
  // The text member "logo_url" when the branding is an object holding one.
  const std::optional<std::string>& logo_url() const { return logo_url_; }

  bool operator==(const Branding&) const = default;

 private:
  std::string text_;
  std::optional<std::string> logo_url_;
};

// The receiving company named by a grant.
struct Company {
  std::string id;
  std::string name;
  Branding branding;
  bool operator==(const Company&) const = default;

  // The branding's text member "logo_url" when the branding is an object holding one.
  std::optional<std::string> logo_url() const { return branding.logo_url(); }
};

struct SessionResponse {
  std::string delivery_id;
  std::string upload_token;
  BusinessContext context;
  bool operator==(const SessionResponse&) const = default;
};

struct RemoteFile {
  std::string id;
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t part_size = 0;
  std::string state;
  bool operator==(const RemoteFile&) const = default;
};

struct RemotePart {
  std::uint64_t number = 0;
  std::uint64_t size = 0;
  std::string etag;
  bool operator==(const RemotePart&) const = default;
};

struct Parts {
  RemoteFile file;
  std::vector<RemotePart> parts;
  bool operator==(const Parts&) const = default;
};

struct SignedPart {
  std::string url;
  std::map<std::string, std::string> headers;  // a repeated key keeps its last value
  bool operator==(const SignedPart&) const = default;
};

struct VerificationReport {
  std::uint8_t level = 0;
  std::string status;
  bool operator==(const VerificationReport&) const = default;
};

// The receiver service's record of a delivery (type name "struct Delivery").
struct ReceiverDelivery {
  std::string distributor;
  std::optional<std::string> film;
  std::string state;
  std::optional<std::string> error;
  std::vector<RemoteFile> files;
  std::optional<VerificationReport> verification;
  bool operator==(const ReceiverDelivery&) const = default;
};

// The central service's authorization for an invitation.
struct Grant {
  Company company;
  std::string receiver_url;
  std::string authorization;
  std::int64_t expires_at = 0;
  bool operator==(const Grant&) const = default;
};

// The content of a transfer's session file.
struct SavedSession {
  std::string central_url;
  std::string receiver_url;
  std::string delivery_id;
  std::string upload_token;
  std::string invitation_id;
  Company company;
  BusinessContext context;
  bool operator==(const SavedSession&) const = default;
};

// Whole documents.
Result<SessionResponse> decode_session_response(std::string_view text);
Result<ReceiverDelivery> decode_receiver_delivery(std::string_view text);
Result<Parts> decode_parts(std::string_view text);
Result<SignedPart> decode_signed_part(std::string_view text);
Result<Grant> decode_grant(std::string_view text);
Result<SavedSession> decode_saved_session(std::string_view text);
Result<Company> decode_company(std::string_view text);
Result<BusinessContext> decode_business_context(std::string_view text);
Result<RemoteFile> decode_remote_file(std::string_view text);
Result<VerificationReport> decode_verification_report(std::string_view text);

// Members, for records of other modules that hold these (the reader is left after the value).
Result<Company> read_company(JsonReader& reader);
Result<BusinessContext> read_business_context(JsonReader& reader);
Result<Grant> read_grant(JsonReader& reader);

// Writing.
void write_company(JsonWriter& out, const Company& company);
void write_business_context(JsonWriter& out, const BusinessContext& context);
void write_grant(JsonWriter& out, const Grant& grant);
std::string company_json(const Company& company);
std::string business_context_json(const BusinessContext& context);
std::string grant_json(const Grant& grant);
// The session file's content: central_url, receiver_url, delivery_id, upload_token,
// invitation_id, company, context; compact, no final line feed.
std::string saved_session_json(const SavedSession& session);

// The manifest body: {"client","files":[{"path","size"}...],"local_validation",
// "verification_level":2}, keys in ascending byte order when written.
Json manifest_body(std::string_view client, const std::vector<ManifestFile>& files,
                   bool local_validation);
// The part URL request body {"content_md5": ...}.
Json part_url_body(std::string_view content_md5);

}  // namespace reelhaul
