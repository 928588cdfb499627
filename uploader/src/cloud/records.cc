/*
 * Decodes the cloud records from JSON text and writes them back out. Each read_* function builds a
 * default record and lists its members as Field entries, each bound by reference to one member of
 * that record, then hands them to read_object, which walks the object once and fills them in. Each
 * decode_* function wraps a reader with `whole`, which also runs the reader's finish check.
 * Writers emit fixed records in declared order, and a Branding is spliced in as its stored text.
 * The Field arrays hold references into the local record, so they must never outlive it.
 */
#include "cloud/records.h"

#include <functional>
#include <span>

namespace reelhaul {

namespace {

// Returns std::unexpected, so the same helper serves functions returning Status and functions
// returning Result<T>.
std::unexpected<Error> err(Error e) {
  return std::unexpected(std::move(e));
}

// Required fails when the key is absent. Optional and Defaulted both leave the destination as
// constructed. A Defaulted reader is not wrapped in `nullable`, so a null value goes to the record
// reader, which then decides whether it fails.
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

// One declared member of a record: its key, its presence and how its value is read.
struct Field {
  std::string_view key;
  Presence presence;
  // Writes the decoded value into the record member that `member` captured.
  std::function<Status(JsonReader&)> read;
};

// Reads an object member by member against its declared fields.
Status read_object(JsonReader& r, std::string_view type_name, std::span<const Field> fields) {
  if (auto s = r.begin_object(type_name); !s) return s;
  // Runs parallel to `fields` by index, and is used both to refuse a repeat and to find the
  // missing members.
  std::vector<bool> seen(fields.size(), false);
  while (true) {
    auto key = r.next_key();
    if (!key) return err(key.error());
    // A disengaged key marks the end of the object.
    if (!*key) break;
    // The lookup is linear. With fields {id, path} and input {"path":"a","x":1,"id":"b"}, "path"
    // stops at 1, "x" runs to 2 == size and is skipped, and "id" stops at 0.
    std::size_t i = 0;
    while (i < fields.size() && fields[i].key != **key) ++i;
    if (i == fields.size()) {
      if (auto s = r.skip_value(); !s) return s;
      continue;
    }
    // Only declared keys are checked for repeats; an unknown key may appear any number of times.
    if (seen[i]) return err(r.error_here("duplicate field `" + **key + "`"));
    seen[i] = true;
    if (auto s = fields[i].read(r); !s) return s;
  }
  // Runs after the closing brace, so only the first missing required field in declared order is
  // reported, at the reader's position after the object.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].presence == Presence::Required) {
      return err(r.error_here("missing field `" + std::string(fields[i].key) + "`"));
    }
  }
  return {};
}

// A member whose value `read` gives; assigned to `dst`.
template <class T>
Field member(std::string_view key, Presence presence, T& dst,
             std::function<Result<T>(JsonReader&)> read) {
  // `dst` is captured by reference and assigned only on success, so a failed read leaves the
  // member as it was.
  return {key, presence, [&dst, read = std::move(read)](JsonReader& r) -> Status {
            auto v = read(r);
            if (!v) return err(v.error());
            dst = std::move(*v);
            return {};
          }};
}

// Null (or absence) makes the member absent.
template <class T>
std::function<Result<std::optional<T>>(JsonReader&)> nullable(
    std::function<Result<T>(JsonReader&)> read) {
  return [read = std::move(read)](JsonReader& r) -> Result<std::optional<T>> {
    auto null = r.take_null();
    if (!null) return err(null.error());
    // A consumed null yields an empty optional. Otherwise the inner reader sees the value
    // untouched.
    if (*null) return std::optional<T>();
    auto v = read(r);
    if (!v) return err(v.error());
    return std::optional<T>(std::move(*v));
  };
}

std::function<Result<std::string>(JsonReader&)> read_text() {
  return [](JsonReader& r) { return r.read_string(); };
}

Field text(std::string_view key, std::string& dst) {
  return member<std::string>(key, Presence::Required, dst, read_text());
}

// The destination starts out empty in a fresh record, so absence and null end the same way.
Field optional_text(std::string_view key, std::optional<std::string>& dst) {
  return member<std::optional<std::string>>(key, Presence::Optional, dst,
                                            nullable<std::string>(read_text()));
}

Field u64(std::string_view key, std::uint64_t& dst) {
  return member<std::uint64_t>(key, Presence::Required, dst,
                               [](JsonReader& r) { return r.read_u64(); });
}

Field u8(std::string_view key, std::uint8_t& dst) {
  return member<std::uint8_t>(key, Presence::Required, dst,
                              [](JsonReader& r) { return r.read_u8(); });
}

Field i64(std::string_view key, std::int64_t& dst) {
  return member<std::int64_t>(key, Presence::Required, dst,
                              [](JsonReader& r) { return r.read_i64(); });
}

// Branding::read accepts any value, null included, so this member fails only when the key is
// absent.
Field branding(std::string_view key, Branding& dst) {
  return member<Branding>(key, Presence::Required, dst, &Branding::read);
}

// Shared by logo_of and the Json constructor, so both ways of making a Branding look for the same
// member.
constexpr std::string_view kLogoKey = "logo_url";

// The text member "logo_url" of a value's written text, when the value is an object.
Result<std::optional<std::string>> logo_of(std::string_view written) {
  std::optional<std::string> logo;
  // The first byte is trusted to tell an object from any other value, so a non-object is answered
  // without starting a reader.
  if (!written.starts_with('{')) return logo;
  JsonReader r(written);
  if (auto s = r.begin_object("a map"); !s) return err(s.error());
  while (true) {
    // Only a key of the logo's length can be it; longer ones are not kept whole.
    auto key = r.next_key(kLogoKey.size());
    if (!key) return err(key.error());
    if (!*key) return logo;
    // Peeking first means a logo_url that is not a string is skipped whole instead of failing
    // read_string.
    auto kind = r.peek();
    if (!kind) return err(kind.error());
    if (**key == kLogoKey && *kind == JsonKind::String) {
      auto text = r.read_string();
      if (!text) return err(text.error());
      logo = std::move(*text);
    } else if (auto s = r.skip_value(); !s) {
      return err(s.error());
    }
  }
}

// A plain function pointer, so the read_* functions can be passed directly; `member` turns it into
// a std::function.
template <class T>
using Reader = Result<T> (*)(JsonReader&);

template <class T>
Field record(std::string_view key, Presence presence, T& dst, Reader<T> read) {
  return member<T>(key, presence, dst, read);
}

template <class T>
Field optional_record(std::string_view key, std::optional<T>& dst, Reader<T> read) {
  return member<std::optional<T>>(key, Presence::Optional, dst, nullable<T>(read));
}

template <class T>
Field list(std::string_view key, std::vector<T>& dst, Reader<T> read) {
  // Required, and a non-array value fails at begin_array. Elements keep their input order.
  return member<std::vector<T>>(key, Presence::Required, dst,
                                [read](JsonReader& r) -> Result<std::vector<T>> {
                                  if (auto s = r.begin_array("a sequence"); !s)
                                    return err(s.error());
                                  std::vector<T> out;
                                  while (true) {
                                    auto more = r.next_element();
                                    if (!more) return err(more.error());
                                    // next_element answering false means the closing bracket was
                                    // reached.
                                    if (!*more) return out;
                                    auto v = read(r);
                                    if (!v) return err(v.error());
                                    out.push_back(std::move(*v));
                                  }
                                });
}

using TextMap = std::map<std::string, std::string>;

// Unlike a record, a repeated key here does not fail. For {"a":"1","a":"2"}, insert_or_assign
// leaves a = "2". A value that is not a string fails read_string.
Field text_map(std::string_view key, TextMap& dst) {
  return member<TextMap>(key, Presence::Required, dst, [](JsonReader& r) -> Result<TextMap> {
    if (auto s = r.begin_object("a map"); !s) return err(s.error());
    TextMap out;
    while (true) {
      auto k = r.next_key();
      if (!k) return err(k.error());
      if (!*k) return out;
      auto v = r.read_string();
      if (!v) return err(v.error());
      out.insert_or_assign(std::move(**k), std::move(*v));
    }
  });
}

template <class T>
Result<T> whole(std::string_view text, Reader<T> read) {
  // The reader is local, so the position in any error is relative to `text`.
  JsonReader r(text);
  auto v = read(r);
  if (!v) return v;
  // The finish check runs only after a successful read, and its error replaces the decoded value.
  if (auto s = r.finish(); !s) return err(s.error());
  return v;
}

Result<RemoteFile> read_remote_file(JsonReader& r) {
  RemoteFile f;
  // All five members are required.
  const Field fields[] = {text("id", f.id), text("path", f.path), u64("size", f.size),
                          u64("part_size", f.part_size), text("state", f.state)};
  if (auto s = read_object(r, "struct RemoteFile", fields); !s) return err(s.error());
  return f;
}

Result<RemotePart> read_remote_part(JsonReader& r) {
  RemotePart p;
  const Field fields[] = {u64("number", p.number), u64("size", p.size), text("etag", p.etag)};
  if (auto s = read_object(r, "struct RemotePart", fields); !s) return err(s.error());
  return p;
}

Result<VerificationReport> read_verification_report(JsonReader& r) {
  VerificationReport v;
  const Field fields[] = {u8("level", v.level), text("status", v.status)};
  if (auto s = read_object(r, "struct VerificationReport", fields); !s) return err(s.error());
  return v;
}

Result<SessionResponse> read_session_response(JsonReader& r) {
  SessionResponse v;
  // When "context" is absent, it stays a default BusinessContext, with every member empty.
  const Field fields[] = {
      text("delivery_id", v.delivery_id), text("upload_token", v.upload_token),
      record<BusinessContext>("context", Presence::Defaulted, v.context, &read_business_context)};
  if (auto s = read_object(r, "struct SessionResponse", fields); !s) return err(s.error());
  return v;
}

Result<ReceiverDelivery> read_receiver_delivery(JsonReader& r) {
  ReceiverDelivery v;
  // A null or absent film, error or verification leaves it empty, while files is required.
  const Field fields[] = {text("distributor", v.distributor),
                          optional_text("film", v.film),
                          text("state", v.state),
                          optional_text("error", v.error),
                          list<RemoteFile>("files", v.files, &read_remote_file),
                          optional_record<VerificationReport>("verification", v.verification,
                                                              &read_verification_report)};
  if (auto s = read_object(r, "struct Delivery", fields); !s) return err(s.error());
  return v;
}

Result<Parts> read_parts(JsonReader& r) {
  Parts v;
  // The nested file is decoded with the same reader as a standalone RemoteFile, so it is just as
  // strict.
  const Field fields[] = {record<RemoteFile>("file", Presence::Required, v.file, &read_remote_file),
                          list<RemotePart>("parts", v.parts, &read_remote_part)};
  if (auto s = read_object(r, "struct Parts", fields); !s) return err(s.error());
  return v;
}

Result<SignedPart> read_signed_part(JsonReader& r) {
  SignedPart v;
  const Field fields[] = {text("url", v.url), text_map("headers", v.headers)};
  if (auto s = read_object(r, "struct SignedPart", fields); !s) return err(s.error());
  return v;
}

Result<SavedSession> read_saved_session(JsonReader& r) {
  SavedSession v;
  // The keys match the order saved_session_json writes, although read_object does not depend on
  // order.
  const Field fields[] = {
      text("central_url", v.central_url),
      text("receiver_url", v.receiver_url),
      text("delivery_id", v.delivery_id),
      text("upload_token", v.upload_token),
      text("invitation_id", v.invitation_id),
      record<Company>("company", Presence::Required, v.company, &read_company),
      record<BusinessContext>("context", Presence::Defaulted, v.context, &read_business_context)};
  if (auto s = read_object(r, "struct SavedSession", fields); !s) return err(s.error());
  return v;
}

}  // namespace

// The text is written with sorted keys, matching the key order stated for read text, so a built
// and a read branding of the same value compare equal. The logo is taken from the tree, so no
// re-parse is needed.
Branding::Branding(const Json& value) : text_(write_json(value, KeyOrder::Sorted)) {
  if (!value.is_object()) return;
  auto it = value.find(kLogoKey);
  if (it != value.end() && it->is_string()) logo_url_ = it->get<std::string>();
}

Result<Branding> Branding::read(JsonReader& reader) {
  Branding b;
  // The default constructor set the text to "null"; it is emptied before read_canonical fills it.
  b.text_.clear();
  if (auto s = reader.read_canonical(b.text_); !s) return err(s.error());
  auto logo = logo_of(b.text_);
  if (!logo) return err(logo.error());
  b.logo_url_ = std::move(*logo);
  return b;
}

// Every member is optional, so {} decodes to a context with all members empty.
Result<BusinessContext> read_business_context(JsonReader& r) {
  BusinessContext c;
  const Field fields[] = {optional_text("distributor", c.distributor),
                          optional_text("distributor_reference", c.distributor_reference),
                          optional_text("film", c.film),
                          optional_text("film_reference", c.film_reference),
                          optional_text("recipient_name", c.recipient_name),
                          optional_text("recipient_logo_url", c.recipient_logo_url),
                          optional_text("distributor_logo_url", c.distributor_logo_url),
                          optional_text("poster_url", c.poster_url),
                          optional_text("instructions", c.instructions)};
  if (auto s = read_object(r, "struct BusinessContext", fields); !s) return err(s.error());
  return c;
}

Result<Company> read_company(JsonReader& r) {
  Company c;
  const Field fields[] = {text("id", c.id), text("name", c.name),
                          branding("branding", c.branding)};
  if (auto s = read_object(r, "struct Company", fields); !s) return err(s.error());
  return c;
}

Result<Grant> read_grant(JsonReader& r) {
  Grant g;
  // expires_at is read as a signed 64-bit number.
  const Field fields[] = {record<Company>("company", Presence::Required, g.company, &read_company),
                          text("receiver_url", g.receiver_url),
                          text("authorization", g.authorization), i64("expires_at", g.expires_at)};
  if (auto s = read_object(r, "struct Grant", fields); !s) return err(s.error());
  return g;
}

// Each decode_* function pairs `whole` with the matching reader. Only these whole-document entry
// points run the finish check.
Result<SessionResponse> decode_session_response(std::string_view text) {
  return whole<SessionResponse>(text, &read_session_response);
}
Result<ReceiverDelivery> decode_receiver_delivery(std::string_view text) {
  return whole<ReceiverDelivery>(text, &read_receiver_delivery);
}
Result<Parts> decode_parts(std::string_view text) {
  return whole<Parts>(text, &read_parts);
}
Result<SignedPart> decode_signed_part(std::string_view text) {
  return whole<SignedPart>(text, &read_signed_part);
}
Result<Grant> decode_grant(std::string_view text) {
  return whole<Grant>(text, &read_grant);
}
Result<SavedSession> decode_saved_session(std::string_view text) {
  return whole<SavedSession>(text, &read_saved_session);
}
Result<Company> decode_company(std::string_view text) {
  return whole<Company>(text, &read_company);
}
Result<BusinessContext> decode_business_context(std::string_view text) {
  return whole<BusinessContext>(text, &read_business_context);
}
Result<RemoteFile> decode_remote_file(std::string_view text) {
  return whole<RemoteFile>(text, &read_remote_file);
}
Result<VerificationReport> decode_verification_report(std::string_view text) {
  return whole<VerificationReport>(text, &read_verification_report);
}

// The branding goes out raw from its stored text, so Branding::read gives back the same text and
// logo.
void write_company(JsonWriter& out, const Company& company) {
  out.begin_object()
      .key("id")
      .string(company.id)
      .key("name")
      .string(company.name)
      .key("branding")
      .raw(company.branding.text())
      .end_object();
}

// Every key is written even when empty. Decoding turns each null back into an empty optional, so
// the context round-trips.
void write_business_context(JsonWriter& out, const BusinessContext& c) {
  out.begin_object()
      .key("distributor")
      .optional_string(c.distributor)
      .key("distributor_reference")
      .optional_string(c.distributor_reference)
      .key("film")
      .optional_string(c.film)
      .key("film_reference")
      .optional_string(c.film_reference)
      .key("recipient_name")
      .optional_string(c.recipient_name)
      .key("recipient_logo_url")
      .optional_string(c.recipient_logo_url)
      .key("distributor_logo_url")
      .optional_string(c.distributor_logo_url)
      .key("poster_url")
      .optional_string(c.poster_url)
      .key("instructions")
      .optional_string(c.instructions)
      .end_object();
}

void write_grant(JsonWriter& out, const Grant& grant) {
  // The "company" key must be emitted before write_company opens the nested object.
  out.begin_object().key("company");
  write_company(out, grant.company);
  out.key("receiver_url")
      .string(grant.receiver_url)
      .key("authorization")
      .string(grant.authorization)
      .key("expires_at")
      .number(grant.expires_at)
      .end_object();
}

std::string company_json(const Company& company) {
  JsonWriter w;
  write_company(w, company);
  // take() hands over the buffer the writer accumulated.
  return w.take();
}

std::string business_context_json(const BusinessContext& context) {
  JsonWriter w;
  write_business_context(w, context);
  return w.take();
}

std::string grant_json(const Grant& grant) {
  JsonWriter w;
  write_grant(w, grant);
  return w.take();
}

// Absent context members are written as null, which read_saved_session accepts for its Optional
// members.
std::string saved_session_json(const SavedSession& s) {
  JsonWriter w;
  w.begin_object()
      .key("central_url")
      .string(s.central_url)
      .key("receiver_url")
      .string(s.receiver_url)
      .key("delivery_id")
      .string(s.delivery_id)
      .key("upload_token")
      .string(s.upload_token)
      .key("invitation_id")
      .string(s.invitation_id)
      .key("company");
  write_company(w, s.company);
  w.key("context");
  write_business_context(w, s.context);
  w.end_object();
  return w.take();
}

// Each manifest entry carries only path and size. verification_level is always 2.
Json manifest_body(std::string_view client, const std::vector<ManifestFile>& files,
                   bool local_validation) {
  Json list = Json::array();
  for (const auto& f : files) {
    Json entry = Json::object();
    entry["path"] = f.path;
    entry["size"] = f.size;
    list.push_back(std::move(entry));
  }
  Json body = Json::object();
  body["client"] = std::string(client);
  body["files"] = std::move(list);
  body["local_validation"] = local_validation;
  body["verification_level"] = 2;
  return body;
}

// The digest text is placed as given, without any check here.
Json part_url_body(std::string_view content_md5) {
  Json body = Json::object();
  body["content_md5"] = std::string(content_md5);
  return body;
}

}  // namespace reelhaul
