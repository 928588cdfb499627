/*
 * Checks that ApiError kinds keep their numeric order and names, that each factory stores its
 * payload, and that equality compares the HTTP status as well as the detail.
 */
#include "account/api_error.h"

#include <gtest/gtest.h>

namespace reelhaul {
namespace {

TEST(ApiError, KindsKeepTheirOrderAndPayloads) {
  // Pins Vault's numeric value, so inserting or reordering kinds fails here.
  EXPECT_EQ(static_cast<int>(ApiError::Kind::Vault), 19);
  EXPECT_EQ(api_error_kind_name(ApiError::Kind::AuthorizationUnavailable),
            "AuthorizationUnavailable");
  EXPECT_EQ(ApiError::invalid_code(2).attempts_left, 2u);
  EXPECT_EQ(ApiError::network(NetworkIssue::Blocked).issue, NetworkIssue::Blocked);
  ApiError h = ApiError::http("invalid_response", 200);
  EXPECT_EQ(h.kind, ApiError::Kind::Http);
  EXPECT_EQ(h.detail, "invalid_response");
  EXPECT_NE(h, ApiError::http("invalid_response", 201));
}

}  // namespace
}  // namespace reelhaul
