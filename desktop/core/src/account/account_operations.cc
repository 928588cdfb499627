// The account client's requests for the signed-in user: profile, deliveries and
// authorizations, notes and package facts, organisations, members and invitations, and the
// grant an upload of a delivery invitation needs.
#include "account/account_client.h"
#include "account/dcp_facts_json.h"
#include "account/email.h"
#include "account/record_reader.h"
#include "account/text_filters.h"
#include "cloud/authorization.h"
#include "lib/unicode.h"
#include "network/network_failure.h"

namespace reelhaul {
namespace {

// An id that loses every character to the path filter would turn the request into one on
// the collection itself (a DELETE of ".../members/" instead of one member), so it is refused
// before anything is sent.
ApiError empty_id() {
  // Status 0 marks a request that was never sent; every caller returns this before
  // authorized_request, so no token is fetched or refreshed for a bad id.
  return ApiError::http("invalid_id", 0);
}

// A failed request's ApiError passes through unchanged. A 2xx text that the reader cannot turn
// into a record becomes invalid_response, whatever the reader's own reason was.
template <class T>
ApiResult<T> decode(ApiResult<std::string> reply, Result<T> (*reader)(JsonReader&)) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto record = read_reply(reader, *reply);
  if (!record) return std::unexpected(ApiError::invalid_response());
  return std::move(*record);
}

// `decode` for the lists and the roster, which report a list longer than they read as
// kListTooLong.
template <class T>
ApiResult<T> decode_list(ApiResult<std::string> reply, Result<T> (*reader)(JsonReader&)) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto record = read_reply(reader, *reply);
  if (!record) {
    // Only the reader's over-long-list error becomes kListTooLong, with status 200 because the
    // reply itself was a 2xx; is_list_refusal recognises that pair. Every other reader failure
    // stays invalid_response, as in decode.
    if (record_reader::is_over_long_list(record.error())) {
      return std::unexpected(ApiError::http(std::string(kListTooLong), 200));
    }
    return std::unexpected(ApiError::invalid_response());
  }
  return std::move(*record);
}

// A reply that nothing reads: its body is never parsed.
ApiStatus ignore(ApiResult<std::string> reply) {
  // A 2xx reply counts as success whatever its text holds, so a change in the service's reply body
  // can never fail these requests.
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// A one-key body: object_with("note", "x") gives {"note":"x"}.
Json object_with(std::string_view key, std::string_view value) {
  Json body = Json::object();
  body[std::string(key)] = std::string(value);
  return body;
}

// An owned copy of what trim_white_space leaves of the text, used for names and notes before they
// are sent.
std::string trimmed(std::string_view text) {
  return std::string(trim_white_space(text));
}

// The path for one id (or two), each passed through the path filter; none when one of them
// is left empty.
std::optional<std::string> id_path(std::string_view prefix, std::string_view id,
                                   std::string_view suffix = {}) {
  // For example, id_path("/v1/deliveries/", "d1", "/note") gives "/v1/deliveries/d1/note" when the
  // filter keeps "d1" whole. The suffix is not filtered.
  const std::string segment = sanitize_path_segment(id);
  if (segment.empty()) return std::nullopt;
  std::string path(prefix);
  path += segment;
  path += suffix;
  return path;
}

std::optional<std::string> two_id_path(std::string_view prefix, std::string_view first,
                                       std::string_view middle, std::string_view second) {
  // Both ids are filtered before either is checked. If either comes out empty, no path is built,
  // so a remove_member can never become a DELETE of ".../members/".
  const std::string a = sanitize_path_segment(first);
  const std::string b = sanitize_path_segment(second);
  if (a.empty() || b.empty()) return std::nullopt;
  std::string path(prefix);
  path += a;
  path += middle;
  path += b;
  return path;
}

}  // namespace

Json dcp_facts_body(const DcpFacts& facts) {
  Json values = dcp_facts_to_value(facts);
  // A non-object from dcp_facts_to_value is replaced by an empty object, so the erase and the
  // "dcp_facts" key still apply.
  if (!values.is_object()) values = Json::object();
  // The title leaves the facts and is sent on its own as "dcp_title", taken from facts.title
  // directly.
  values.erase("title");
  Json body = Json::object();
  body["dcp_facts"] = std::move(values);
  body["dcp_title"] = facts.title;
  return body;
}

ApiResult<Me> AccountClient::fetch_me() {
  // The profile carries the organisation and invitation lists, so it is read with the roster cap
  // and the list refusals.
  return decode_list(authorized_request("GET", "/v1/me", std::nullopt, ReplySize::Roster), read_me);
}

ApiResult<std::vector<Delivery>> AccountClient::list_deliveries() {
  auto list =
      decode_list(authorized_request("GET", "/v1/deliveries", std::nullopt, ReplySize::List),
                  read_delivery_list);
  // The list record is unwrapped to its deliveries; any error keeps its kind from decode_list.
  if (!list) return std::unexpected(std::move(list.error()));
  return std::move(list->deliveries);
}

ApiResult<std::vector<Authorization>> AccountClient::list_authorizations() {
  auto list =
      decode_list(authorized_request("GET", "/v1/authorizations", std::nullopt, ReplySize::List),
                  read_authorization_list);
  if (!list) return std::unexpected(std::move(list.error()));
  return std::move(list->authorizations);
}

ApiResult<Delivery> AccountClient::create_delivery(std::string_view authorization_id,
                                                   const std::optional<std::string>& note) {
  // The path is checked before the body is built, so a bad id costs nothing.
  const auto path = id_path("/v1/authorizations/", authorization_id, "/deliveries");
  if (!path) return std::unexpected(empty_id());
  Json body = Json::object();
  if (note) {
    const std::string text = trimmed(*note);
    // A note that is empty after trimming is left out: a note of "  " sends {} rather than
    // {"note":""}.
    if (!text.empty()) body["note"] = text;
  }
  return decode(authorized_request("POST", *path, body), read_delivery);
}

ApiResult<Authorization> AccountClient::move_authorization(std::string_view authorization_id,
                                                           std::string_view organization_id) {
  const auto path = id_path("/v1/authorizations/", authorization_id, "/organization");
  if (!path) return std::unexpected(empty_id());
  // Only the path id is filtered; organization_id goes into the body as given.
  return decode(authorized_request("POST", *path, object_with("organization_id", organization_id)),
                read_authorization);
}

ApiStatus AccountClient::send_dcp_facts(std::string_view delivery_id, const DcpFacts& facts) {
  const auto path = id_path("/v1/deliveries/", delivery_id, "/facts");
  if (!path) return std::unexpected(empty_id());
  return ignore(authorized_request("POST", *path, dcp_facts_body(facts)));
}

ApiStatus AccountClient::update_delivery_note(std::string_view delivery_id, std::string_view note) {
  const auto path = id_path("/v1/deliveries/", delivery_id, "/note");
  if (!path) return std::unexpected(empty_id());
  // Unlike create_delivery, the note is sent untrimmed, and an empty note is sent as "".
  return ignore(authorized_request("POST", *path, object_with("note", note)));
}

ApiStatus AccountClient::abandon_delivery(std::string_view delivery_id) {
  const auto path = id_path("/v1/deliveries/", delivery_id, "/abandon");
  if (!path) return std::unexpected(empty_id());
  return ignore(authorized_request("POST", *path, std::nullopt));
}

ApiResult<Delivery> AccountClient::move_delivery(std::string_view delivery_id,
                                                 std::string_view organization_id) {
  const auto path = id_path("/v1/deliveries/", delivery_id, "/organization");
  if (!path) return std::unexpected(empty_id());
  return decode(authorized_request("POST", *path, object_with("organization_id", organization_id)),
                read_delivery);
}

ApiStatus AccountClient::rename_account(std::string_view name) {
  // The name is trimmed but not checked here; an empty name is still sent.
  return ignore(authorized_request("PATCH", "/v1/me", object_with("name", trimmed(name))));
}

ApiStatus AccountClient::update_locale(Language language) {
  auto reply =
      authorized_request("PATCH", "/v1/me", object_with("locale", language_code(language)));
  if (!reply) {
    // This request carries no e-mail, so a refusal read as InvalidEmail is reported as
    // InvalidLocale. Every other error passes through unchanged.
    if (reply.error().kind == ApiError::Kind::InvalidEmail) {
      return std::unexpected(ApiError::of(ApiError::Kind::InvalidLocale));
    }
    return std::unexpected(std::move(reply.error()));
  }
  // The local language changes only after the service accepted it, so a refused or failed request
  // leaves the saved language as it was.
  set_account_language(language);
  return {};
}

ApiStatus AccountClient::create_organization(std::string_view name) {
  return ignore(
      authorized_request("POST", "/v1/organizations", object_with("name", trimmed(name))));
}

ApiStatus AccountClient::rename_organization(std::string_view organization_id,
                                             std::string_view name) {
  const auto path = id_path("/v1/organizations/", organization_id);
  if (!path) return std::unexpected(empty_id());
  return ignore(authorized_request("PATCH", *path, object_with("name", trimmed(name))));
}

ApiResult<Members> AccountClient::list_members(std::string_view organization_id) {
  const auto path = id_path("/v1/organizations/", organization_id, "/members");
  if (!path) return std::unexpected(empty_id());
  // Members and invitations come in one roster reply, under the roster cap and the list refusals.
  return decode_list(authorized_request("GET", *path, std::nullopt, ReplySize::Roster),
                     read_members);
}

ApiStatus AccountClient::invite_member(std::string_view organization_id, std::string_view email,
                                       std::string_view role) {
  const std::string address = normalize_email(email);
  // The address is checked before the id, so a request with both a bad address and a bad id
  // reports InvalidEmail, and nothing is sent.
  if (!is_valid_email(address)) return std::unexpected(ApiError::of(ApiError::Kind::InvalidEmail));
  const auto path = id_path("/v1/organizations/", organization_id, "/members");
  if (!path) return std::unexpected(empty_id());
  Json body = Json::object();
  body["email"] = address;
  // The role is sent as given; only the service judges it.
  body["role"] = std::string(role);
  return ignore(authorized_request("POST", *path, body));
}

ApiStatus AccountClient::change_member_role(std::string_view organization_id,
                                            std::string_view account_id, std::string_view role) {
  // For example, organisation "o1" and account "a2" give "/v1/organizations/o1/members/a2".
  const auto path = two_id_path("/v1/organizations/", organization_id, "/members/", account_id);
  if (!path) return std::unexpected(empty_id());
  return ignore(authorized_request("PATCH", *path, object_with("role", role)));
}

ApiStatus AccountClient::remove_member(std::string_view organization_id,
                                       std::string_view account_id) {
  const auto path = two_id_path("/v1/organizations/", organization_id, "/members/", account_id);
  if (!path) return std::unexpected(empty_id());
  return ignore(authorized_request("DELETE", *path, std::nullopt));
}

ApiStatus AccountClient::revoke_invitation(std::string_view organization_id,
                                           std::string_view invitation_id) {
  // This is the same shape under "/invitations/", so an empty invitation id cannot turn into a
  // DELETE on the collection.
  const auto path =
      two_id_path("/v1/organizations/", organization_id, "/invitations/", invitation_id);
  if (!path) return std::unexpected(empty_id());
  return ignore(authorized_request("DELETE", *path, std::nullopt));
}

ApiStatus AccountClient::leave_organization(std::string_view organization_id) {
  const auto path = id_path("/v1/organizations/", organization_id, "/leave");
  if (!path) return std::unexpected(empty_id());
  return ignore(authorized_request("POST", *path, std::nullopt));
}

ApiStatus AccountClient::accept_invitation(std::string_view invitation_id) {
  // Accepting uses the invitation alone, with no organisation in the path.
  const auto path = id_path("/v1/member-invitations/", invitation_id, "/accept");
  if (!path) return std::unexpected(empty_id());
  return ignore(authorized_request("POST", *path, std::nullopt));
}

ApiResult<Grant> AccountClient::fetch_grant(std::string_view invitation_id) {
  std::optional<Grant> granted;
  // This goes through with_token_retry rather than authorized_request, because
  // request_authorization makes its own request. Its Error is turned into an ApiError here, so
  // that the retry logic can see a refused token.
  auto status = with_token_retry([&](const std::string& token) -> ApiStatus {
    auto grant = request_authorization(base_url_, token, invitation_id, allow_http_);
    if (grant) {
      // This is set only on success; a retry after a refusal overwrites nothing, since the refused
      // attempt left it empty.
      granted = std::move(*grant);
      return {};
    }
    const Error& failure = grant.error();
    if (const auto* network = failure.find<NetworkError>()) {
      // A network failure keeps its issue and does not go through the error-body parser.
      return std::unexpected(ApiError::network(network->issue));
    }
    const auto* http = failure.find<HttpError>();
    Json body = Json::object();
    body["detail"] = http_error_detail(failure).value_or(std::string());
    // Without an HttpError the status is 0. The detail is wrapped as {"detail": ...}, so
    // parse_error_body reads it like a service error body.
    return std::unexpected(parse_error_body(http != nullptr ? http->status : 0, body));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  // Success is returned only after granted was set, so this dereference always has a value.
  return std::move(*granted);
}

}  // namespace reelhaul
