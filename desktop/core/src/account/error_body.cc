#include "account/error_body.h"

#include <optional>
#include <string>
#include <utility>

namespace reelhaul {
namespace {

// Named service codes that map to one kind each, tested before any status rule.
struct NamedCode {
  std::string_view code;
  ApiError::Kind kind;
};
constexpr NamedCode kNamedCodes[] = {
    {"account_disabled", ApiError::Kind::AccountDisabled},
    {"no_access", ApiError::Kind::NoAccess},
    {"delivery_unavailable", ApiError::Kind::DeliveryUnavailable},
    {"authorization_unavailable", ApiError::Kind::AuthorizationUnavailable},
    {"too_many_in_progress", ApiError::Kind::TooManyInProgress},
    {"node_unavailable", ApiError::Kind::NodeUnavailable},
    {"agent_unavailable", ApiError::Kind::NodeUnavailable},
    {"last_admin", ApiError::Kind::LastAdmin},
    {"not_admin", ApiError::Kind::NotAdmin},
    {"personal_organization", ApiError::Kind::PersonalOrganization},
    {"already_member", ApiError::Kind::AlreadyMember},
    {"invitation_expired", ApiError::Kind::InvitationExpired},
};

// What an error body says: its service code (empty when none) and the attempts left of a
// refused code.
struct ErrorFacts {
  std::string code;
  std::uint32_t attempts_left = 0;
};

// A non-negative JSON integer's low 32 bits; 0 for anything else.
std::uint32_t attempts_count(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint32_t>(static_cast<std::uint64_t>(i));
  }
  return 0;
}

ErrorFacts error_facts(const Json& body) {
  ErrorFacts facts;
  if (!body.is_object()) return facts;
  const auto detail = body.find("detail");
  if (detail != body.end()) {
    if (detail->is_string()) {
      facts.code = detail->get<std::string>();
    } else if (detail->is_object()) {
      const Json* found = nullptr;
      if (const auto inner = detail->find("detail"); inner != detail->end()) {
        found = &*inner;
      } else if (const auto code = detail->find("code"); code != detail->end()) {
        found = &*code;
      }
      if (found != nullptr && found->is_string()) facts.code = found->get<std::string>();
    }
  }
  if (const auto top = body.find("attempts_left"); top != body.end()) {
    facts.attempts_left = attempts_count(*top);
  } else if (detail != body.end() && detail->is_object()) {
    if (const auto inner = detail->find("attempts_left"); inner != detail->end()) {
      facts.attempts_left = attempts_count(*inner);
    }
  }
  return facts;
}

// The text of a string value, or empty (the value skipped) for any other value.
Result<std::string> scan_text(JsonReader& r) {
  const auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::String) return r.read_string();
  if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
  return std::string();
}

// attempts_count of the value the reader is at, which it passes.
Result<std::uint32_t> scan_count(JsonReader& r) {
  JsonReader probe = r;  // a value that is no u64 leaves the probe unusable, not `r`
  if (auto n = probe.read_u64()) {
    r = std::move(probe);
    return static_cast<std::uint32_t>(*n);
  }
  if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
  return 0;
}

// error_facts of a body's text, reading nothing but the entries it looks at; none when the
// text is not one JSON document. A repeated key counts with its last value, as everywhere in
// the service's replies.
std::optional<ErrorFacts> scan_error_facts(std::string_view text) {
  JsonReader r(text);
  const auto kind = r.peek();
  if (!kind || *kind != JsonKind::Object) return std::nullopt;  // no code, no count either way
  // The entries of the last "detail" value when it is an object.
  struct Inner {
    std::optional<std::string> detail;  // its "detail" entry: the text, or empty
    std::optional<std::string> code;
    std::optional<std::uint32_t> attempts;
  };
  std::optional<std::string> detail_text;
  std::optional<Inner> inner;
  std::optional<std::uint32_t> attempts;
  const auto scan = [&]() -> Status {
    if (auto s = r.begin_object("an object"); !s) return s;
    for (;;) {
      auto key = r.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) return r.finish();
      if (**key == "attempts_left") {
        auto n = scan_count(r);
        if (!n) return std::unexpected(n.error());
        attempts = *n;
        continue;
      }
      if (**key != "detail") {
        if (auto s = r.skip_value(); !s) return s;
        continue;
      }
      detail_text.reset();
      inner.reset();
      const auto value = r.peek();
      if (!value) return std::unexpected(value.error());
      if (*value == JsonKind::String) {
        auto t = r.read_string();
        if (!t) return std::unexpected(t.error());
        detail_text = std::move(*t);
        continue;
      }
      if (*value != JsonKind::Object) {
        if (auto s = r.skip_value(); !s) return s;
        continue;
      }
      inner.emplace();
      if (auto s = r.begin_object("an object"); !s) return s;
      for (;;) {
        auto inner_key = r.next_key();
        if (!inner_key) return std::unexpected(inner_key.error());
        if (!*inner_key) break;
        if (**inner_key == "detail" || **inner_key == "code") {
          auto t = scan_text(r);
          if (!t) return std::unexpected(t.error());
          (**inner_key == "detail" ? inner->detail : inner->code) = std::move(*t);
        } else if (**inner_key == "attempts_left") {
          auto n = scan_count(r);
          if (!n) return std::unexpected(n.error());
          inner->attempts = *n;
        } else if (auto s = r.skip_value(); !s) {
          return s;
        }
      }
    }
  };
  if (!scan()) return std::nullopt;
  ErrorFacts facts;
  if (detail_text) {
    facts.code = std::move(*detail_text);
  } else if (inner) {
    facts.code = inner->detail ? std::move(*inner->detail) : inner->code.value_or(std::string());
  }
  if (attempts) {
    facts.attempts_left = *attempts;
  } else if (inner && inner->attempts) {
    facts.attempts_left = *inner->attempts;
  }
  return facts;
}

ApiError error_of(std::uint16_t status, const ErrorFacts& facts) {
  const std::string& code = facts.code;
  if (code == "invalid_code") return ApiError::invalid_code(facts.attempts_left);
  for (const auto& named : kNamedCodes) {
    if (code == named.code) return ApiError::of(named.kind);
  }
  if (status == 410 || code == "code_expired") return ApiError::of(ApiError::Kind::CodeExpired);
  if (code == "too_many_requests" || status == 429) {
    return ApiError::of(ApiError::Kind::TooManyRequests);
  }
  if (status == 401) return ApiError::of(ApiError::Kind::SessionExpired);
  if (status == 422) return ApiError::of(ApiError::Kind::InvalidEmail);
  if (status == 502 || status == 503 || status == 504) {
    return ApiError::network(NetworkIssue::Unreachable);
  }
  return ApiError::http(code, status);
}

}  // namespace

ApiError parse_error_body(std::uint16_t status, const Json& body) {
  return error_of(status, error_facts(body));
}

ApiError parse_error_reply(std::uint16_t status, std::string_view text) {
  return error_of(status, scan_error_facts(text).value_or(ErrorFacts{}));
}

}  // namespace reelhaul
