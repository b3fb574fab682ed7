#include "job/ways/way_choice.h"

#include <algorithm>

namespace orv::job {

std::vector<WayTurn> OrderWays(const std::vector<WayCost>& ways) {
  std::optional<std::size_t> plain;
  for (std::size_t i = 0; i < ways.size(); ++i) {
    if (ways[i].kind == WayKind::kPlain && !plain) plain = i;
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < ways.size(); ++i) {
    if (ways[i].kind == WayKind::kPlain) continue;
    if (plain && ways[i].bytes >= ways[*plain].bytes) continue;
    order.push_back(i);
  }
  // The block map sorts as if it cost no less than any patch that applies.
  std::uint64_t dearestPatch = 0;
  for (const WayCost& way : ways) {
    if (way.kind == WayKind::kPatch || way.kind == WayKind::kDiff) dearestPatch = std::max(dearestPatch, way.bytes);
  }
  const auto key = [&](std::size_t i) {
    return ways[i].kind == WayKind::kBlockMap ? std::max(ways[i].bytes, dearestPatch) : ways[i].bytes;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (key(a) != key(b)) return key(a) < key(b);
    return ways[a].kind < ways[b].kind;
  });
  if (plain) order.push_back(*plain);

  std::vector<WayTurn> turns;
  turns.reserve(order.size());
  for (std::size_t at = 0; at < order.size(); ++at) {
    WayTurn& turn = turns.emplace_back(WayTurn{order[at], std::nullopt});
    if (ways[order[at]].kind != WayKind::kBlockMap) continue;
    // The next way that moves a known number of bytes bounds the plan.
    for (std::size_t next = at + 1; next < order.size(); ++next) {
      if (ways[order[next]].kind == WayKind::kBlockMap) continue;
      turn.ceiling = ways[order[next]].bytes;
      break;
    }
  }
  return turns;
}

}  // namespace orv::job
