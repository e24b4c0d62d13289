// Dumps of the kernel's tables inside a private network namespace whose links, addresses,
// routes and neighbours are known, read once with the usual receive buffer and once with a
// buffer too small for any batch (which must grow and give the same rows).
#include "platform/net/route_socket.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/neighbour.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/net_namespace.h"

namespace {

using vemlo::test::NetNamespace;

// Hex gives lowercase pairs split by colons, or "-" when there are no bytes. pair holds ":xx" and
// its terminator.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char pair[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, text.empty() ? "%02x" : ":%02x", byte);
    text += pair;
  }
  return text.empty() ? "-" : text;
}

std::string Dotted(const net::Ipv4& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
  return text;
}

// One line per row; addresses, routes and neighbours sorted, since their dump order is the
// kernel's business.
std::string DumpAll(std::size_t receiveBuffer) {
  // The socket is opened with the receive buffer under test. The expected text needs OpenError to
  // be 0.
  net::RouteSocket socket(receiveBuffer);
  std::string out = "open " + std::to_string(socket.OpenError()) + "\n";
  std::vector<net::Link> links;
  std::vector<net::Ipv4Address> addresses;
  std::vector<net::DefaultRoute> routes;
  std::vector<net::Neighbour> neighbours;
  // The four dump results are printed on one line and each must be 0. The calls fill separate
  // vectors, so their order does not matter.
  out += "errors " + std::to_string(socket.DumpLinks(links)) + " " +
         std::to_string(socket.DumpIpv4Addresses(addresses)) + " " +
         std::to_string(socket.DumpIpv4DefaultRoutes(routes)) + " " +
         std::to_string(socket.DumpIpv4Neighbours(neighbours)) + "\n";
  // Links are not sorted, so the expected text needs the dump to give them in index order.
  for (const net::Link& link : links) {
    out += "link " + std::to_string(link.index) + " " + link.name + " " +
           Hex(link.hardwareAddress) + " type " + std::to_string(link.type) +
           ((link.flags & IFF_UP) ? " up" : "") + ((link.flags & IFF_LOWER_UP) ? " carrier" : "") +
           ((link.flags & IFF_LOOPBACK) ? " loopback" : "") + "\n";
  }
  std::vector<std::string> rows;
  for (const net::Ipv4Address& a : addresses) {
    rows.push_back("address " + std::to_string(a.linkIndex) + " " + Dotted(a.address) + "/" +
                   std::to_string(a.prefixLength) + "\n");
  }
  for (const net::DefaultRoute& r : routes) {
    rows.push_back("route " + std::to_string(r.linkIndex) + " via " + Dotted(r.gateway) +
                   " metric " + std::to_string(r.metric) + "\n");
  }
  for (const net::Neighbour& n : neighbours) {
    char state[8];
    // The state is printed in hex, so NUD_PERMANENT shows as 0x80 and NUD_REACHABLE as 0x02.
    std::snprintf(state, sizeof state, "0x%02x", n.state);
    rows.push_back("neighbour " + std::to_string(n.linkIndex) + " " + Dotted(n.address) + " " +
                   Hex(n.hardwareAddress) + " " + state +
                   (net::IsListedNeighbour(n) ? " listed" : "") +
                   (net::IsStaticNeighbour(n) ? " static" : "") + "\n");
  }
  std::sort(rows.begin(), rows.end());
  for (const std::string& row : rows) out += row;
  return out;
}

TEST(RouteSocket, DumpsKnownTables) {
  NetNamespace ns;
  if (!ns.Created()) GTEST_SKIP() << ns.Problem();
  const char* commands[] = {
      "link add vm0 index 2 address 02:00:00:00:00:02 type veth peer name vm1 index 3 address "
      "02:00:00:00:00:03",
      "link add vm2 index 4 address 02:00:00:00:00:04 type veth peer name vm3 index 5 address "
      "02:00:00:00:00:05",
      "link set lo up",
      "link set vm0 up",
      "link set vm1 up",
      "link set vm2 up",
      "addr add 10.0.0.2/24 dev vm0",
      "addr add 10.0.5.2/23 dev vm0",
      "addr add 192.168.7.1/24 dev vm1",
      "addr add 10.1.1.1 peer 10.1.1.2/32 dev vm2",
      "route add default via 10.0.0.5 dev vm0 metric 100",
      "route add default metric 10 nexthop via 10.0.5.1 dev vm0 nexthop via 192.168.7.254 dev vm1",
      "route add 172.16.0.0/12 via 10.0.0.5 dev vm0",
      "route add default via 10.0.0.6 dev vm0 table 100",
      "neigh replace 10.0.0.5 dev vm0 lladdr 00:11:22:33:44:55 nud permanent",
      "neigh replace 10.0.0.7 dev vm0 lladdr 02:aa:bb:cc:dd:ee nud reachable",
      "neigh replace 10.0.0.11 dev vm0 lladdr 02:00:00:00:00:11 nud noarp",
      "neigh replace 10.0.0.10 dev vm0 lladdr 02:00:00:00:00:10 nud failed",
      "neigh replace 192.168.7.20 dev vm1 lladdr 0a:0b:0c:0d:0e:0f nud stale",
  };
  for (const char* command : commands) ASSERT_EQ(ns.Ip(command), "") << command;

  const std::string expected =
      "open 0\n"
      "errors 0 0 0 0\n"
      "link 1 lo 00:00:00:00:00:00 type 772 up carrier loopback\n"
      "link 2 vm0 02:00:00:00:00:02 type 1 up carrier\n"
      "link 3 vm1 02:00:00:00:00:03 type 1 up carrier\n"
      "link 4 vm2 02:00:00:00:00:04 type 1 up\n"
      "link 5 vm3 02:00:00:00:00:05 type 1\n"
      "address 1 127.0.0.1/8\n"
      "address 2 10.0.0.2/24\n"
      "address 2 10.0.5.2/23\n"
      "address 3 192.168.7.1/24\n"
      "address 4 10.1.1.1/32\n"
      "neighbour 2 10.0.0.10 - 0x20\n"
      "neighbour 2 10.0.0.11 02:00:00:00:00:11 0x40 listed static\n"
      "neighbour 2 10.0.0.5 00:11:22:33:44:55 0x80 listed static\n"
      "neighbour 2 10.0.0.7 02:aa:bb:cc:dd:ee 0x02 listed\n"
      "neighbour 3 192.168.7.20 0a:0b:0c:0d:0e:0f 0x04 listed\n"
      "route 2 via 10.0.0.5 metric 100\n"
      "route 2 via 10.0.5.1 metric 10\n"
      "route 3 via 192.168.7.254 metric 10\n";
  // Both buffer sizes must give exactly the same text, including the open and error lines.
  for (std::size_t buffer : {net::RouteSocket::kDefaultReceiveBuffer, std::size_t{64}}) {
    SCOPED_TRACE("receive buffer " + std::to_string(buffer));
    // Each dump runs inside the namespace. An empty result stops this buffer's check.
    std::optional<std::string> dumped = ns.RunInside([buffer] { return DumpAll(buffer); });
    ASSERT_TRUE(dumped.has_value());
    EXPECT_EQ(*dumped, expected);
  }
}

}  // namespace
