/*
 * Pins the positions of TransferEvent's variant alternatives at the first, the last and some
 * middle kinds, and its count of 18, which tables indexed by index() rely on; it also checks that
 * get<> returns the held alternative and nullptr for any other.
 */
#include "lib/transfer_contract.h"

#include <gtest/gtest.h>

namespace reelhaul {
namespace {

TEST(TransferEvent, VariantsKeepTheirPositions) {
  EXPECT_EQ(TransferEvent(TransferEvent::SourceCheckStarted{}).index(), 0u);
  EXPECT_EQ(TransferEvent(TransferEvent::HashProgress{"a", 1, 2}).index(), 3u);
  EXPECT_EQ(TransferEvent(TransferEvent::Progress{}).index(), 10u);
  EXPECT_EQ(TransferEvent(TransferEvent::Paused{}).index(), 15u);
  EXPECT_EQ(TransferEvent(TransferEvent::NetworkRestored{4}).index(), 17u);
  EXPECT_EQ(std::variant_size_v<TransferEvent::Value>, 18u);
  TransferEvent e = TransferEvent::StorageRefused{"a/b", 3, 403, true};
  ASSERT_NE(e.get<TransferEvent::StorageRefused>(), nullptr);
  EXPECT_EQ(e.get<TransferEvent::StorageRefused>()->http_status, 403);
  EXPECT_EQ(e.get<TransferEvent::Paused>(), nullptr);
}

}  // namespace
}  // namespace reelhaul
