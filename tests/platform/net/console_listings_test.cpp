// The console listings' layouts on made-up tables.
#include "platform/net/console_listings.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/neighbour.h>

namespace {

using net::BuildArpListing;
using net::BuildIpConfigListing;
using net::FormatIpv4;

// The flags of a link that is up and has carrier. IFF_UP alone shows as "Media disconnected", and
// a link with no flags is not listed at all.
constexpr unsigned kConnected = IFF_UP | IFF_LOWER_UP | IFF_RUNNING;

// The hardware address ends with the index, so index 2 gives 02-00-00-00-00-02.
net::Link MakeLink(int index, const std::string& name, unsigned flags,
                   unsigned short type = ARPHRD_ETHER) {
  net::Link link;
  link.index = index;
  link.name = name;
  link.flags = flags;
  link.type = type;
  link.hardwareAddress = {2, 0, 0, 0, 0, static_cast<std::uint8_t>(index)};
  return link;
}

// The fields go in this order: link index, IPv4 address, hardware address, neighbour state.
net::Neighbour MakeNeighbour(int linkIndex, net::Ipv4 address, std::vector<std::uint8_t> lladdr,
                             std::uint16_t state) {
  return {linkIndex, address, std::move(lladdr), state};
}

// Two interfaces with entries, and entries that no listing shows.
net::Tables ArpTables() {
  net::Tables tables;
  // The links are given out of index order, so the listing has to sort them itself. Index 26 is
  // printed in hex as "0x1a".
  tables.links = {MakeLink(26, "eth1", kConnected),
                  MakeLink(1, "lo", kConnected | IFF_LOOPBACK, ARPHRD_LOOPBACK),
                  MakeLink(2, "eth0", kConnected), MakeLink(4, "eth2", kConnected),
                  MakeLink(5, "eth3", kConnected)};
  // eth0 (index 2) has two addresses, and its heading shows 10.0.0.2. eth2 (index 4) has none, so
  // its neighbours are never listed.
  tables.addresses = {{1, {127, 0, 0, 1}, 8},
                      {2, {10, 0, 0, 2}, 24},
                      {2, {10, 0, 5, 2}, 24},
                      {26, {192, 168, 7, 1}, 24},
                      {5, {172, 16, 0, 2}, 16}};
  const std::vector<std::uint8_t> mac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  // The listed states are PERMANENT and NOARP, which print as static, and REACHABLE, DELAY and
  // STALE, which print as dynamic. Left out are INCOMPLETE, FAILED, NONE, a STALE entry with no
  // hardware address, the loopback entry, the entry on the link without an address, and eth3's
  // only entry, which is FAILED, so eth3 gets no section.
  tables.neighbours = {
      MakeNeighbour(2, {10, 0, 0, 200}, mac, NUD_STALE),
      MakeNeighbour(2, {10, 0, 0, 7}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, NUD_REACHABLE),
      MakeNeighbour(2, {10, 0, 0, 1}, {0, 0x11, 0x22, 0x33, 0x44, 0x55}, NUD_PERMANENT),
      MakeNeighbour(2, {10, 0, 0, 11}, {2, 0, 0, 0, 0, 0x11}, NUD_NOARP),
      MakeNeighbour(2, {10, 0, 0, 9}, {}, NUD_INCOMPLETE),
      MakeNeighbour(2, {10, 0, 0, 10}, mac, NUD_FAILED),
      MakeNeighbour(2, {10, 0, 0, 12}, mac, NUD_NONE),
      MakeNeighbour(2, {10, 0, 0, 13}, {}, NUD_STALE),
      MakeNeighbour(2, {10, 0, 0, 14}, mac, NUD_DELAY),
      MakeNeighbour(26, {192, 168, 7, 20}, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, NUD_PERMANENT),
      MakeNeighbour(1, {127, 0, 0, 5}, {0, 0, 0, 0, 0, 0}, NUD_NOARP),  // loopback
      MakeNeighbour(4, {172, 17, 0, 1}, mac, NUD_REACHABLE),            // link without address
      MakeNeighbour(5, {172, 16, 0, 1}, mac, NUD_FAILED),               // nothing listed
  };
  return tables;
}

TEST(BuildArpListing, WholeTableInIndexAndAddressOrder) {
  EXPECT_EQ(BuildArpListing(ArpTables(), nullptr),
            "\n"
            "Interface: 10.0.0.2 --- 0x2\n"
            "  Internet Address      Physical Address      Type\n"
            "  10.0.0.1              00-11-22-33-44-55     static\n"
            "  10.0.0.7              00-1a-2b-3c-4d-5e     dynamic\n"
            "  10.0.0.11             02-00-00-00-00-11     static\n"
            "  10.0.0.14             02-aa-bb-cc-dd-ee     dynamic\n"
            "  10.0.0.200            02-aa-bb-cc-dd-ee     dynamic\n"
            "\n"
            "Interface: 192.168.7.1 --- 0x1a\n"
            "  Internet Address      Physical Address      Type\n"
            "  192.168.7.20          0a-0b-0c-0d-0e-0f     static\n");
}

// A single address keeps only entries with that neighbour address. An address that is hidden by
// its state or interface, or is absent, gives the "No ARP Entries Found." line rather than an
// empty section.
TEST(BuildArpListing, OneAddress) {
  const net::Tables tables = ArpTables();
  struct Case {
    net::Ipv4 address;
    std::string expected;
  };
  const Case cases[] = {
      {{10, 0, 0, 7},
       "\nInterface: 10.0.0.2 --- 0x2\n"
       "  Internet Address      Physical Address      Type\n"
       "  10.0.0.7              00-1a-2b-3c-4d-5e     dynamic\n"},
      {{192, 168, 7, 20},
       "\nInterface: 192.168.7.1 --- 0x1a\n"
       "  Internet Address      Physical Address      Type\n"
       "  192.168.7.20          0a-0b-0c-0d-0e-0f     static\n"},
      {{10, 0, 0, 9}, "No ARP Entries Found.\n"},    // incomplete
      {{10, 0, 0, 10}, "No ARP Entries Found.\n"},   // failed
      {{127, 0, 0, 5}, "No ARP Entries Found.\n"},   // loopback
      {{172, 17, 0, 1}, "No ARP Entries Found.\n"},  // interface without an IPv4 address
      {{10, 9, 9, 9}, "No ARP Entries Found.\n"},
  };
  for (const Case& c : cases) {
    // Names the address being checked in any failure message.
    SCOPED_TRACE(FormatIpv4(c.address));
    EXPECT_EQ(BuildArpListing(tables, &c.address), c.expected);
  }
}

TEST(BuildArpListing, TheSameAddressOnTwoInterfacesListsBoth) {
  net::Tables tables;
  // Link "b" (index 3) is given first, yet the index 2 section is printed first. The same
  // neighbour address on two interfaces gives one section for each.
  tables.links = {MakeLink(3, "b", kConnected), MakeLink(2, "a", kConnected)};
  tables.addresses = {{2, {10, 0, 0, 2}, 24}, {3, {10, 1, 0, 2}, 24}};
  tables.neighbours = {MakeNeighbour(3, {10, 0, 0, 1}, {1, 2, 3, 4, 5, 6}, NUD_REACHABLE),
                       MakeNeighbour(2, {10, 0, 0, 1}, {6, 5, 4, 3, 2, 1}, NUD_PERMANENT)};
  const net::Ipv4 only = {10, 0, 0, 1};
  EXPECT_EQ(BuildArpListing(tables, &only),
            "\nInterface: 10.0.0.2 --- 0x2\n"
            "  Internet Address      Physical Address      Type\n"
            "  10.0.0.1              06-05-04-03-02-01     static\n"
            "\nInterface: 10.1.0.2 --- 0x3\n"
            "  Internet Address      Physical Address      Type\n"
            "  10.0.0.1              01-02-03-04-05-06     dynamic\n");
}

TEST(BuildArpListing, EmptyTableAndLongHardwareAddresses) {
  // An empty table gives only the not-found line, with no leading blank line.
  EXPECT_EQ(BuildArpListing(net::Tables{}, nullptr), "No ARP Entries Found.\n");

  net::Tables tables;
  // An 8-byte InfiniBand address is printed whole as 23 characters, past the 17 of an Ethernet
  // address. The type column is pushed right with a single space before it.
  tables.links = {MakeLink(2, "ib0", kConnected, ARPHRD_INFINIBAND)};
  tables.addresses = {{2, {10, 0, 0, 2}, 24}};
  tables.neighbours = {MakeNeighbour(2, {10, 0, 0, 1}, {1, 2, 3, 4, 5, 6, 7, 8}, NUD_REACHABLE)};
  EXPECT_EQ(BuildArpListing(tables, nullptr),
            "\nInterface: 10.0.0.2 --- 0x2\n"
            "  Internet Address      Physical Address      Type\n"
            "  10.0.0.1              01-02-03-04-05-06-07-08 dynamic\n");
}

// The listing has no bound of its own: whoever reads the command's output bounds it.
TEST(BuildArpListing, LongTablesAreListedWhole) {
  net::Tables tables;
  tables.links = {MakeLink(2, "eth0", kConnected)};
  tables.addresses = {{2, {10, 0, 0, 2}, 16}};
  for (int i = 0; i < 400; ++i) {
    tables.neighbours.push_back(MakeNeighbour(
        2, {10, 0, static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i % 256)},
        {2, 0, 0, 0, static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i % 256)},
        NUD_REACHABLE));
  }
  const std::string listing = BuildArpListing(tables, nullptr);
  const std::string head =
      "\nInterface: 10.0.0.2 --- 0x2\n"
      "  Internet Address      Physical Address      Type\n"
      "  10.0.0.0              02-00-00-00-00-00     dynamic\n";
  EXPECT_EQ(listing.substr(0, head.size()), head);
  // After the 80 bytes of the first three lines come 400 entry lines of 54 bytes each.
  ASSERT_EQ(listing.size(), 80u + 400 * 54);
  // Entry 150 sits at offset 80 + 150 * 54 because the entries come out in the same numeric order
  // as i. 150 is 0x96 in the last hardware address byte.
  EXPECT_EQ(listing.substr(80 + 150 * 54, 54),
            "  10.0.0.150            02-00-00-00-00-96     dynamic\n");
  EXPECT_EQ(listing.substr(listing.size() - 54),
            "  10.0.1.143            02-00-00-00-01-8f     dynamic\n");
}

// The adapter kind follows the link type and the wireless flag: ETHER gives Ethernet, wireless
// gives Wireless LAN, NONE gives Tunnel, PPP gives PPP, and InfiniBand gives Unknown. Loopback and
// the link with no flags are not listed. eth2, which is up without carrier, shows its media state
// and neither its address nor its gateway.
TEST(BuildIpConfigListing, AdaptersByKindAndState) {
  net::Tables tables;
  net::Link wireless = MakeLink(6, "wlan0", kConnected);
  wireless.wireless = true;
  tables.links = {MakeLink(1, "lo", kConnected | IFF_LOOPBACK, ARPHRD_LOOPBACK),
                  MakeLink(2, "eth0", kConnected),
                  MakeLink(3, "eth1", kConnected),
                  MakeLink(4, "eth2", IFF_UP),  // no carrier
                  MakeLink(5, "eth3", 0),       // switched off: not listed
                  wireless,
                  MakeLink(7, "tun0", kConnected, ARPHRD_NONE),
                  MakeLink(8, "ppp0", kConnected, ARPHRD_PPP),
                  MakeLink(9, "ib0", kConnected, ARPHRD_INFINIBAND)};
  tables.addresses = {{1, {127, 0, 0, 1}, 8},  {2, {10, 0, 0, 2}, 24},    {2, {10, 0, 5, 2}, 23},
                      {4, {10, 4, 0, 2}, 24},  {6, {169, 254, 3, 4}, 16}, {7, {10, 8, 0, 2}, 32},
                      {8, {100, 64, 0, 9}, 0}, {9, {10, 9, 0, 2}, 17}};
  tables.routes = {{2, {10, 0, 0, 1}, 100}, {2, {10, 0, 0, 254}, 50}, {2, {10, 0, 0, 1}, 200},
                   {4, {10, 4, 0, 1}, 0},   {8, {100, 64, 0, 1}, 0},  {2, {10, 0, 5, 1}, 300}};
  EXPECT_EQ(BuildIpConfigListing(tables),
            "\nWindows IP Configuration\n\n"
            "\nEthernet adapter eth0:\n\n"
            "   Connection-specific DNS Suffix  . : \n"
            "   IPv4 Address. . . . . . . . . . . : 10.0.0.2\n"
            "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\n"
            "   IPv4 Address. . . . . . . . . . . : 10.0.5.2\n"
            "   Subnet Mask . . . . . . . . . . . : 255.255.254.0\n"
            "   Default Gateway . . . . . . . . . : 10.0.0.254\n"
            "                                       10.0.0.1\n"
            "                                       10.0.5.1\n"
            "\nEthernet adapter eth1:\n\n"
            "   Connection-specific DNS Suffix  . : \n"
            "   Default Gateway . . . . . . . . . : \n"
            "\nEthernet adapter eth2:\n\n"
            "   Media State . . . . . . . . . . . : Media disconnected\n"
            "   Connection-specific DNS Suffix  . : \n"
            "\nWireless LAN adapter wlan0:\n\n"
            "   Connection-specific DNS Suffix  . : \n"
            "   Autoconfiguration IPv4 Address. . : 169.254.3.4\n"
            "   Subnet Mask . . . . . . . . . . . : 255.255.0.0\n"
            "   Default Gateway . . . . . . . . . : \n"
            "\nTunnel adapter tun0:\n\n"
            "   Connection-specific DNS Suffix  . : \n"
            "   IPv4 Address. . . . . . . . . . . : 10.8.0.2\n"
            "   Subnet Mask . . . . . . . . . . . : 255.255.255.255\n"
            "   Default Gateway . . . . . . . . . : \n"
            "\nPPP adapter ppp0:\n\n"
            "   Connection-specific DNS Suffix  . : \n"
            "   IPv4 Address. . . . . . . . . . . : 100.64.0.9\n"
            "   Subnet Mask . . . . . . . . . . . : 0.0.0.0\n"
            "   Default Gateway . . . . . . . . . : 100.64.0.1\n"
            "\nUnknown adapter ib0:\n\n"
            "   Connection-specific DNS Suffix  . : \n"
            "   IPv4 Address. . . . . . . . . . . : 10.9.0.2\n"
            "   Subnet Mask . . . . . . . . . . . : 255.255.128.0\n"
            "   Default Gateway . . . . . . . . . : \n");
}

TEST(BuildIpConfigListing, NoAdaptersAndManyAdapters) {
  // With no adapters only the title is printed: 1 + 24 + 2 = 27 bytes.
  EXPECT_EQ(BuildIpConfigListing(net::Tables{}), "\nWindows IP Configuration\n\n");

  net::Tables tables;
  for (int index = 2; index < 200; ++index) {
    tables.links.push_back(MakeLink(index, "eth" + std::to_string(index), kConnected));
  }
  const std::string listing = BuildIpConfigListing(tables);
  // The title, then for each adapter its heading, the suffix line and the gateway line.
  std::size_t expected = 27;
  for (int index = 2; index < 200; ++index)
    expected += 24 + std::to_string(index).size() + 40 + 40;
  ASSERT_EQ(listing.size(), expected);
  EXPECT_EQ(listing.substr(listing.size() - 107),
            "\nEthernet adapter eth199:\n\n"
            "   Connection-specific DNS Suffix  . : \n"
            "   Default Gateway . . . . . . . . . : \n");
}

}  // namespace
