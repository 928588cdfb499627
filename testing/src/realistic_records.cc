/*
 * Builds JSON records that depend only on the index n, so record n is the same in every run while
 * neighbouring records differ. Ids carry n in twelve zero-padded digits, names and states cycle
 * with n, and each address gets a signature-like string from a small generator. json_array_text
 * joins many such records into the text of one array.
 */
#include "realistic_records.h"

#include <cstdio>

namespace reelhaul::testing {
namespace {

// A CDN address signed for a day, as the service hands them out: the path names the object,
// the query carries the expiry, the key pair and an 86-character signature.
std::string signed_address(std::string_view kind, std::string_view id, std::size_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string signature;
  // Seeded from n and from the kind's length. For one n, the partner, poster and distributor
  // addresses therefore differ, since their kinds have 8, 7 and 12 characters.
  std::size_t state = n * 2654435761u + kind.size();
  for (int i = 0; i < 86; ++i) {
    // A linear congruential step that wraps modulo the width of size_t. The top six bits (state >>
    // 58 on 64 bits) pick one of the alphabet's 64 characters.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    signature += kAlphabet[(state >> 58) & 63];
  }
  return "https://cdn.reelhaul-media.example.net/" + std::string(kind) + "/" + std::string(id) +
         ".jpg?Expires=1797379200&Key-Pair-Id=K2JCJMDEHXQW5F&Signature=" + signature;
}

}  // namespace

Json realistic_delivery(std::size_t n) {
  static constexpr const char* kStates[] = {"pending", "received", "failed", "expired"};
  char id[64];
  // %012zu pads n to twelve digits. An n with more than twelve digits makes the id longer.
  std::snprintf(id, sizeof id, "e0e0e0e0-0000-4000-8000-%012zu", n);
  const std::string number = std::to_string(n + 1);
  // Cinema numbers run from 1 to 97 and repeat every 97 deliveries: n = 98 gives 2, the same
  // partner as n = 1. The state cycles every four: n = 6 is failed.
  const std::string cinema = std::to_string(n % 97 + 1);
  Json partner = {{"id", "partner-" + cinema},
                  {"name", "Cinéma Le Grand Palais des Festivals et des Congrès, salle " + cinema},
                  {"logo_url", signed_address("partners", "partner-" + cinema, n)}};
  return Json{
      {"id", id},
      {"partner", std::move(partner)},
      {"film", "The Extraordinary Voyage of the Lighthouse Keeper's Daughter, part " + number},
      {"distributor", "Northern Lights International Film Distribution"},
      {"poster_url", signed_address("posters", id, n)},
      {"distributor_logo_url", signed_address("distributors", "northern-lights", n)},
      {"instructions",
       "Please send the OV and the VF as two separate DCPs.\n"
       "Encrypted packages need the KDM for the projector of screen " +
           cinema +
           ", requested one week ahead.\n"
           "Deliver before the Wednesday 10:00 show; call the projection booth if the upload "
           "is late."},
      {"expires_at", "2027-06-30T23:59:59Z"},
      {"state", kStates[n % 4]},
      {"organization", {{"id", "org-personal"}, {"name", "Personal"}}},
      {"dcp_title", "LighthouseKeepersDaughter_FTR-" + number + "_F_EN-FR_51_2K_20261216_SMPTE_OV"},
      {"dcp_kind", "feature"},
      {"max_bytes", 400000000000ull}};
}

Json realistic_authorization(std::size_t n) {
  char id[64];
  std::snprintf(id, sizeof id, "a0a0a0a0-0000-4000-8000-%012zu", n);
  // Festival numbers run from 1 to 89.
  const std::string cinema = std::to_string(n % 89 + 1);
  Json partner = {{"id", "festival-" + cinema},
                  {"name", "Festival international du film de la Côte, édition " + cinema},
                  {"logo_url", signed_address("partners", "festival-" + cinema, n)}};
  // used is n % 3 and remaining is 3 - n % 3, so the two always add up to dcp_limit: n = 4 gives 1
  // used and 2 remaining.
  return Json{{"id", id},
              {"partner", std::move(partner)},
              {"label", "Short films in competition, selection " + std::to_string(n + 1)},
              {"instructions",
               "Send the film as an Interop or SMPTE DCP, unencrypted, with English subtitles "
               "burnt in or as a separate track."},
              {"dcp_limit", 3},
              {"used", static_cast<int>(n % 3)},
              {"remaining", static_cast<int>(3 - n % 3)},
              {"in_progress", 0},
              {"expires_at", "2027-06-30T23:59:59Z"},
              {"state", "active"},
              {"organization", {{"id", "org-personal"}, {"name", "Personal"}}},
              {"dcp_kind", "short"}};
}

Json realistic_member(std::size_t n) {
  const std::string number = std::to_string(n);
  // n = 0, 10, 20 and so on are admins, so one member in ten is an admin.
  return Json{{"account_id", "acct-7f3e9a21-" + number},
              {"email", "projectionist." + number + "@cinema-network.example.com"},
              {"role", n % 10 == 0 ? "admin" : "member"}};
}

Json realistic_member_invitation(std::size_t n) {
  const std::string number = std::to_string(n);
  return Json{{"id", "invitation-5b2c8d40-" + number},
              {"email", "new.booker." + number + "@cinema-network.example.com"},
              {"role", "member"},
              {"expires_at", "2027-01-15T12:00:00Z"}};
}

std::string json_array_text(std::size_t count, Json (*make)(std::size_t)) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    // Records are separated by a bare comma, and each is appended with KeyOrder::AsBuilt. A count
    // of 0 gives "[]".
    append_json(text, make(i), KeyOrder::AsBuilt);
  }
  text += ']';
  return text;
}

}  // namespace reelhaul::testing
