/*
 * Checks that each user-facing state sentence comes from the translation table in the current
 * language. The sentences cover connection failures, fixed errors, API errors, refused-code
 * counts, storage refusals and network waits. Each test sets the language through a LanguageScope
 * and calls the text function with no language argument. It then compares the result with
 * translate() for the same key, so the text functions must read the language the scope sets. Some
 * cases also pin exact English or French sentences, and several pass out-of-range enum values to
 * see which sentence they fall back to.
 */
#include "text/state_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/translate.h"
#include "support/language_scope.h"

namespace reelhaul {
namespace {

using testing::kAllLanguages;
using testing::LanguageScope;

// Values 4, 5 and 255 all expect connect.failed, so value 4 and every unnamed value share the
// generic sentence.
TEST(StateTexts, ConnectFailuresHaveTheirSentences) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, "connect.offline"},  {1, "connect.unreachable"}, {2, "connect.blocked"},
      {3, "connect.rejected"}, {4, "connect.failed"},      {5, "connect.failed"},
      {255, "connect.failed"},
  };
  // Each language gets a fresh scope, which checks that the text follows the active scope and not
  // a language fixed at first use.
  for (Language language : kAllLanguages) {
    LanguageScope scope(language);
    for (const auto& [value, key] : cases) {
      EXPECT_EQ(connect_failure_text(static_cast<ConnectFailure>(value)), translate(language, key))
          << int(value);
    }
  }
  // These checks run after the loop, when no scope is active, so they pin the English sentences
  // that apply by default.
  EXPECT_EQ(connect_failure_text(ConnectFailure::Rejected),
            "This delivery is no longer available.");
  EXPECT_EQ(connect_failure_text(ConnectFailure::Offline),
            "No internet connection. Check your network and try again.");
}

// One German scope covers all three fixed sentences. The last check against English guards against
// a translation that matches English, which would let the equality checks pass for the wrong
// reason.
TEST(StateTexts, FixedErrorSentences) {
  LanguageScope scope(Language::German);
  EXPECT_EQ(authorization_unavailable_text(),
            translate(Language::German, "error.authorization_unavailable"));
  EXPECT_EQ(upload_unavailable_text(), translate(Language::German, "error.upload_unavailable"));
  EXPECT_EQ(already_received_text(), translate(Language::German, "error.already_received"));
  EXPECT_NE(upload_unavailable_text(), translate(Language::English, "error.upload_unavailable"));
}

// Covers each ApiError::Kind, plus the constructors that choose a sentence from their arguments:
// invalid_code by its remaining count, network by its issue, and http by its status.
TEST(StateTexts, EveryApiErrorKindHasItsSentence) {
  using K = ApiError::Kind;
  struct Case {
    ApiError error;
    const char* key;
  };
  // invalid_code chooses its key from the count: kMalformedCode gives the digits sentence, 0 gives
  // the none-left sentence, and other counts give the counted sentence tested below. Among http
  // errors only 403 and 409 have their own sentences, with 403 reusing not_admin; 200, 500 and 404
  // fall to error.http whatever the detail.
  const std::vector<Case> cases = {
      {ApiError::of(K::InvalidEmail), "error.invalid_email"},
      {ApiError::invalid_code(ApiError::kMalformedCode), "error.code_digits"},
      {ApiError::invalid_code(0), "error.code_none_left"},
      {ApiError::of(K::CodeExpired), "error.code_expired"},
      {ApiError::of(K::TooManyRequests), "error.too_many_requests"},
      {ApiError::of(K::SessionExpired), "error.session_expired"},
      {ApiError::of(K::AccountDisabled), "error.account_disabled"},
      {ApiError::of(K::NoAccess), "error.no_access"},
      {ApiError::of(K::DeliveryUnavailable), "error.delivery_unavailable"},
      {ApiError::of(K::AuthorizationUnavailable), "error.authorization_unavailable"},
      {ApiError::of(K::TooManyInProgress), "error.too_many_in_progress"},
      {ApiError::of(K::NodeUnavailable), "error.node_unavailable"},
      {ApiError::of(K::LastAdmin), "error.last_admin"},
      {ApiError::of(K::NotAdmin), "error.not_admin"},
      {ApiError::of(K::PersonalOrganization), "error.personal_organization"},
      {ApiError::of(K::AlreadyMember), "error.already_member"},
      {ApiError::of(K::InvitationExpired), "error.invitation_expired"},
      {ApiError::of(K::InvalidLocale), "error.invalid_locale"},
      {ApiError::network(NetworkIssue::Offline), "connect.offline"},
      {ApiError::network(NetworkIssue::Unreachable), "connect.unreachable"},
      {ApiError::network(NetworkIssue::Blocked), "connect.blocked"},
      {ApiError::network(static_cast<NetworkIssue>(9)), "connect.failed"},
      {ApiError::http("forbidden", 403), "error.not_admin"},
      {ApiError::http("conflict", 409), "error.conflict"},
      {ApiError::http("invalid_response", 200), "error.http"},
      {ApiError::http("server", 500), "error.http"},
      {ApiError::http("", 404), "error.http"},
      {ApiError::of(K::Vault), "error.vault"},
  };
  for (Language language : kAllLanguages) {
    LanguageScope scope(language);
    for (const Case& c : cases) {
      // Many cases share a key, so the message names the kind that failed.
      EXPECT_EQ(api_error_text(c.error), translate(language, c.key))
          << api_error_kind_name(c.error.kind) << " " << c.key;
    }
  }
  // The detail of an HTTP failure is never shown.
  EXPECT_EQ(api_error_text(ApiError::http("secret detail", 500)).find("secret"), std::string::npos);
  // A 403 renders exactly like NotAdmin, so the status alone decides the sentence.
  EXPECT_EQ(api_error_text(ApiError::http("x", 403)), api_error_text(ApiError::of(K::NotAdmin)));
}

// The counted sentence is pluralised per language: 1 takes the singular in all four languages, and
// larger counts take the plural. English groups thousands with commas, so 4294967294, one below
// the largest uint32_t, reads 4,294,967,294.
TEST(StateTexts, RefusedCodeCountsTheAttemptsLeft) {
  struct Case {
    Language language;
    std::uint32_t left;
    const char* expected;
  };
  const Case cases[] = {
      {Language::English, 1, "Incorrect code. You have 1 attempt left."},
      {Language::English, 2, "Incorrect code. You have 2 attempts left."},
      {Language::English, 4294967294u, "Incorrect code. You have 4,294,967,294 attempts left."},
      {Language::French, 1, "Code incorrect. Il vous reste 1 essai."},
      {Language::French, 3, "Code incorrect. Il vous reste 3 essais."},
      {Language::Spanish, 1, "Código incorrecto. Le queda 1 intento."},
      {Language::Spanish, 2, "Código incorrecto. Le quedan 2 intentos."},
      {Language::German, 1, "Falscher Code. Sie haben noch 1 Versuch."},
      {Language::German, 5, "Falscher Code. Sie haben noch 5 Versuche."},
  };
  for (const Case& c : cases) {
    LanguageScope scope(c.language);
    EXPECT_EQ(api_error_text(ApiError::invalid_code(c.left)), c.expected);
  }
}

// The boolean chooses the retrying variant, and the status fills the {status} placeholder. The
// values tried go from 0 to 65535.
TEST(StateTexts, StorageRefusalsCarryTheStatus) {
  EXPECT_EQ(storage_refusal_text(403, true),
            "The recipient’s storage refused a part (HTTP 403). Retrying…");
  EXPECT_EQ(storage_refusal_text(500, false), "The recipient’s storage refused a part (HTTP 500).");
  for (Language language : kAllLanguages) {
    LanguageScope scope(language);
    EXPECT_EQ(storage_refusal_text(65535, true),
              translate(language, "storage.refused_retrying", {{"status", 65535}}));
    EXPECT_EQ(storage_refusal_text(0, false),
              translate(language, "storage.refused", {{"status", 0}}));
  }
}

// Any issue outside the three named ones reads like Blocked. In connect_failure_text, by contrast,
// unknown values get the generic sentence.
TEST(StateTexts, NetworkWaitNamesTheCauseAndTheDelay) {
  EXPECT_EQ(network_wait_text(NetworkIssue::Offline, 30),
            "No internet connection. Next attempt in 30 s.");
  EXPECT_EQ(network_wait_text(NetworkIssue::Unreachable, 5),
            "Service unreachable. Next attempt in 5 s.");
  EXPECT_EQ(network_wait_text(NetworkIssue::Blocked, 0),
            "Connection blocked (proxy or firewall). Next attempt in 0 s.");
  EXPECT_EQ(network_wait_text(static_cast<NetworkIssue>(7), 1),
            network_wait_text(NetworkIssue::Blocked, 1));
  LanguageScope scope(Language::French);
  EXPECT_EQ(network_wait_text(NetworkIssue::Offline, 12),
            "Pas de connexion Internet. Nouvel essai dans 12 s.");
  // The largest 64-bit delay must come out grouped by thousands in the French form, so the seconds
  // are formatted as a number across the whole range.
  EXPECT_EQ(network_wait_text(NetworkIssue::Blocked, 18446744073709551615u),
            translate(Language::French, "network.waiting",
                      {{"cause", translate(Language::French, "network.blocked")},
                       {"seconds", "18\u202f446\u202f744\u202f073\u202f709\u202f551\u202f615"}}));
}

}  // namespace
}  // namespace reelhaul
