#pragma once
// Plain rows of the kernel's network tables as the route socket reads them: links, IPv4
// addresses, IPv4 default routes and IPv4 neighbours. Values only; no ownership beyond the rows.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// An IPv4 address as its four bytes in network order (10.0.0.1 is {10, 0, 0, 1}).
using Ipv4 = std::array<std::uint8_t, 4>;

struct Link {
  int index = 0;                              // interface index
  std::string name;                           // interface name, e.g. "eth0"
  std::vector<std::uint8_t> hardwareAddress;  // IFLA_ADDRESS; empty when the link has none
  unsigned flags = 0;                         // IFF_* flags, IFF_LOWER_UP included
  unsigned short type = 0;                    // ARPHRD_* hardware type
  bool wireless = false;                      // set only by MarkWirelessLinks
};

struct Ipv4Address {
  int linkIndex = 0;
  Ipv4 address{};        // the local address (IFA_LOCAL, else IFA_ADDRESS)
  int prefixLength = 0;  // 0 to 32
};

// A default route (destination 0.0.0.0/0) of the main table with a gateway; one row per
// next hop, so a multipath route gives several rows.
struct DefaultRoute {
  int linkIndex = 0;  // outgoing interface of this next hop
  Ipv4 gateway{};
  std::uint32_t metric = 0;  // RTA_PRIORITY; 0 when absent
};

struct Neighbour {
  int linkIndex = 0;
  Ipv4 address{};
  std::vector<std::uint8_t> hardwareAddress;  // NDA_LLADDR; empty when unresolved
  std::uint16_t state = 0;                    // NUD_* state bits
};

// The rows a listing is built from, each vector in the order the route socket returns it.
struct Tables {
  std::vector<Link> links;
  std::vector<Ipv4Address> addresses;
  std::vector<DefaultRoute> routes;
  std::vector<Neighbour> neighbours;
};

// A neighbour that a listing shows: resolved to a hardware address and not incomplete,
// failed or unused.
bool IsListedNeighbour(const Neighbour& neighbour);
// Entries the kernel does not learn by address resolution (NUD_PERMANENT, NUD_NOARP).
bool IsStaticNeighbour(const Neighbour& neighbour);

}  // namespace net
