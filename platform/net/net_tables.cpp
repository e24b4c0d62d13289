/*
 * Decides which neighbour rows the ARP listing shows and which it labels static, from the NUD
 * state bits and the hardware address.
 */
#include "platform/net/net_tables.h"

#include <linux/neighbour.h>

namespace net {

bool IsListedNeighbour(const Neighbour& neighbour) {
  constexpr std::uint16_t kUnlisted = NUD_INCOMPLETE | NUD_FAILED;
  return !neighbour.hardwareAddress.empty() && neighbour.state != NUD_NONE &&
         (neighbour.state & kUnlisted) == 0;
}

bool IsStaticNeighbour(const Neighbour& neighbour) {
  return (neighbour.state & (NUD_PERMANENT | NUD_NOARP)) != 0;
}

}  // namespace net
