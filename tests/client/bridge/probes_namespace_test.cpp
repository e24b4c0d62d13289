// The probes run inside private network namespaces whose links, addresses, routes and
// neighbours are set up with known values, and their texts are compared exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "client/bridge/probes.h"
#include "platform/net/console_commands.h"
#include "tests/support/net_namespace.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::NetNamespace;

// Two connected veth pairs' worth of links: vm0 (index 2) and vm1 (3) are peers and both up;
// vm2 (4) is up but its peer vm3 (5) is down, so vm2 has no carrier and vm3 is switched off.
const std::vector<std::string> kLinks = {
    "link add vm0 index 2 address 02:00:00:00:00:02 type veth peer name vm1 index 3 address "
    "02:00:00:00:00:03",
    "link add vm2 index 4 address 02:00:00:00:00:04 type veth peer name vm3 index 5 address "
    "02:00:00:00:00:05",
    "link set lo up",
    "link set vm0 up",
    "link set vm1 up",
    "link set vm2 up",
    "addr add 10.0.0.2/24 dev vm0",
    "addr add 192.168.7.1/24 dev vm1",
};

class ProbesInNamespace : public ::testing::Test {
 protected:
  // Runs the commands in a new namespace; skips the test where namespaces cannot be made.
  void Build(const std::vector<std::string>& commands) {
    if (!m_net.Created()) GTEST_SKIP() << m_net.Problem();
    for (const std::string& command : commands) {
      std::string failure = m_net.Ip(command);
      ASSERT_EQ(failure, "") << command;
    }
  }

  std::string Probe(const std::function<std::string()>& probe) {
    std::optional<std::string> text = m_net.RunInside(probe);
    EXPECT_TRUE(text.has_value()) << "the probe did not run inside " << m_net.Name();
    return text.value_or("(probe did not run)");
  }

  static std::vector<std::string> With(std::vector<std::string> commands,
                                       const std::vector<std::string>& more) {
    commands.insert(commands.end(), more.begin(), more.end());
    return commands;
  }

  NetNamespace m_net;
};

TEST_F(ProbesInNamespace, KnownNetwork) {
  Build(With(kLinks, {
                         "addr add 10.0.5.2/24 dev vm0",
                         "route add default via 10.0.0.5 dev vm0 metric 100",
                         "route add default via 10.0.5.1 dev vm0 metric 200",
                         // A better default route on another link is not the adapter's.
                         "route add default via 192.168.7.254 dev vm1 metric 5",
                         "neigh replace 10.0.0.5 dev vm0 lladdr 00:11:22:33:44:55 nud permanent",
                         "neigh replace 10.0.0.3 dev vm0 lladdr 02:00:00:00:00:33 nud permanent",
                         "neigh replace 10.0.0.7 dev vm0 lladdr 02:aa:bb:cc:dd:ee nud reachable",
                         "neigh replace 10.0.0.11 dev vm0 lladdr 02:00:00:00:00:11 nud noarp",
                         "neigh replace 10.0.0.10 dev vm0 lladdr 02:00:00:00:00:10 nud failed",
                         "neigh replace 10.0.0.9 dev vm0 nud incomplete",
                         "neigh replace 192.168.7.20 dev vm1 lladdr 0a:0b:0c:0d:0e:0f nud stale",
                     }));
  if (IsSkipped() || HasFatalFailure()) return;

  EXPECT_EQ(Probe(GetAdapterMac), "02-00-00-00-00-02");
  EXPECT_EQ(Probe(GetGatewayAddress), "10.0.0.5");
  EXPECT_EQ(Probe(GetGatewayMac), "00-11-22-33-44-55");
  EXPECT_EQ(Probe(GetArpListing),
            "\nInterface: 10.0.0.2 --- 0x2\n"
            "  Internet Address      Physical Address      Type\n"
            "  10.0.0.3              02-00-00-00-00-33     static\n"
            "  10.0.0.5              00-11-22-33-44-55     static\n"
            "  10.0.0.7              02-aa-bb-cc-dd-ee     dynamic\n"
            "  10.0.0.11             02-00-00-00-00-11     static\n"
            "\nInterface: 192.168.7.1 --- 0x3\n"
            "  Internet Address      Physical Address      Type\n"
            "  192.168.7.20          0a-0b-0c-0d-0e-0f     dynamic\n");
  EXPECT_EQ(Probe(GetIpConfigListing),
            "\nWindows IP Configuration\n\n"
            "\nEthernet adapter vm0:\n\n"
            "   Connection-specific DNS Suffix  . : \n"
            "   IPv4 Address. . . . . . . . . . . : 10.0.0.2\n"
            "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\n"
            "   IPv4 Address. . . . . . . . . . . : 10.0.5.2\n"
            "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\n"
            "   Default Gateway . . . . . . . . . : 10.0.0.5\n"
            "                                       10.0.5.1\n"
            "\nEthernet adapter vm1:\n\n"
            "   Connection-specific DNS Suffix  . : \n"
            "   IPv4 Address. . . . . . . . . . . : 192.168.7.1\n"
            "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\n"
            "   Default Gateway . . . . . . . . . : 192.168.7.254\n"
            "\nEthernet adapter vm2:\n\n"
            "   Media State . . . . . . . . . . . : Media disconnected\n"
            "   Connection-specific DNS Suffix  . : \n");
}

// The adapter query lists 0.0.0.0 as the gateway of an adapter without one, and the listing
// for that address has no entry: no other machine is named as the gateway.
TEST_F(ProbesInNamespace, AdapterWithoutGatewayHasNoGatewayMac) {
  Build(
      With(kLinks, {
                       "route add default via 192.168.7.254 dev vm1",
                       "neigh replace 10.0.0.5 dev vm0 lladdr 00:11:22:33:44:55 nud permanent",
                       "neigh replace 10.0.0.3 dev vm0 lladdr 02:00:00:00:00:33 nud reachable",
                       "neigh replace 192.168.7.254 dev vm1 lladdr 0a:0b:0c:0d:0e:0f nud permanent",
                   }));
  if (IsSkipped() || HasFatalFailure()) return;

  EXPECT_EQ(Probe(GetGatewayAddress), "0.0.0.0");
  EXPECT_EQ(Probe(GetGatewayMac), "");
  EXPECT_NE(Probe(GetArpListing).find("  10.0.0.3              02-00-00-00-00-33     dynamic\n"),
            std::string::npos);
}

TEST_F(ProbesInNamespace, MultipathGatewayWithoutAnEntry) {
  Build(With(kLinks, {
                         "route add default metric 10 nexthop via 10.0.0.5 dev vm0 nexthop via "
                         "192.168.7.254 dev vm1",
                         "neigh replace 10.0.0.3 dev vm0 lladdr 02:00:00:00:00:33 nud permanent",
                     }));
  if (IsSkipped() || HasFatalFailure()) return;

  EXPECT_EQ(Probe(GetGatewayAddress), "10.0.0.5");
  // "arp -a 10.0.0.5" finds nothing, so line 3 does not exist.
  EXPECT_EQ(Probe(GetGatewayMac), "");
  const std::string ipconfig = Probe(GetIpConfigListing);
  EXPECT_NE(ipconfig.find("   IPv4 Address. . . . . . . . . . . : 10.0.0.2\n"
                          "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\n"
                          "   Default Gateway . . . . . . . . . : 10.0.0.5\n"
                          "\nEthernet adapter vm1:\n"),
            std::string::npos)
      << ipconfig;
  EXPECT_NE(ipconfig.find("   Default Gateway . . . . . . . . . : 192.168.7.254\n"),
            std::string::npos)
      << ipconfig;
}

// Calls in a row on the same thread (one kept routing socket) see every change in between.
TEST_F(ProbesInNamespace, EachCallSeesTheTablesAsTheyAreNow) {
  Build(With(kLinks, {"route add default via 10.0.0.5 dev vm0",
                      "neigh replace 10.0.0.5 dev vm0 lladdr 00:11:22:33:44:55 nud permanent"}));
  if (IsSkipped() || HasFatalFailure()) return;

  const std::string seen = Probe([this] {
    std::string out = GetAdapterMac() + " " + GetGatewayMac() + "|";
    out += m_net.Ip("link set vm0 address 02:00:00:00:00:99");
    out += m_net.Ip("neigh replace 10.0.0.5 dev vm0 lladdr 00:11:22:33:44:66 nud permanent");
    out += GetAdapterMac() + " " + GetGatewayMac() + "|";
    out += m_net.Ip("link set vm0 down");  // vm1 becomes the first adapter; it has no gateway
    out += GetAdapterMac() + " " + GetGatewayAddress() + " " + GetGatewayMac();
    return out;
  });
  EXPECT_EQ(seen,
            "02-00-00-00-00-02 00-11-22-33-44-55|"
            "02-00-00-00-00-99 00-11-22-33-44-66|"
            "02-00-00-00-00-03 0.0.0.0 ");
}

// A listing longer than the capture buffer is cut at 8191 bytes, wherever that falls.
TEST_F(ProbesInNamespace, ListingsAreCutAt8191Bytes) {
  vemlo::test::TempFolder folder;
  std::string batch;
  for (int i = 0; i < 400; ++i) {
    const std::string low = std::to_string(i / 200) + "." + std::to_string(i % 200 + 10);
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i / 256, i % 256);
    batch += "neigh replace 10.0." + low + " dev vm0 lladdr " + mac + " nud permanent\n";
  }
  folder.Write("neighbours", batch);
  Build(With(kLinks, {"addr add 10.0.1.2/16 dev vm0", "-batch " + (folder / "neighbours")}));
  if (IsSkipped() || HasFatalFailure()) return;

  const std::string seen = Probe([] {
    std::string whole;
    FILE* pipe = _popen("arp -a ", "r");
    if (!pipe) return std::string("no pipe");
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) whole.append(chunk, got);
    _pclose(pipe);
    const std::string listing = GetArpListing();
    std::string capture = "kept";
    RunCommandCapture("arp -a ", capture);
    return std::to_string(whole.size()) + " " + std::to_string(listing.size()) + " " +
           (whole.compare(0, 8191, listing) == 0 ? "prefix" : "differs") + " " +
           std::to_string(capture.size()) + " " + (capture.compare(0, 4, "kept") == 0 ? "appended" : "replaced");
  });
  EXPECT_EQ(seen, std::to_string(80 + 400 * 53) + " 8191 prefix 8191 appended");  // 53-byte static entries
}

// A command that cannot be started here (there is no shell) leaves the capture as it was.
TEST(RunCommandCapture, ACommandThatCannotStartLeavesTheCaptureAlone) {
  for (const char* command : {"ipconfig /all", "arp -a -v", "sh -c true", ""}) {
    SCOPED_TRACE(command);
    std::string capture = "before";
    EXPECT_EQ(RunCommandCapture(command, capture), 0);
    EXPECT_EQ(capture, "before");
  }
}

TEST_F(ProbesInNamespace, OnlyLoopback) {
  Build({"link set lo up"});
  if (IsSkipped() || HasFatalFailure()) return;

  EXPECT_EQ(Probe(GetAdapterMac), "");
  EXPECT_EQ(Probe(GetGatewayAddress), "");
  EXPECT_EQ(Probe(GetGatewayMac), "");
  EXPECT_EQ(Probe(GetArpListing), "No ARP Entries Found.\n");
  EXPECT_EQ(Probe(GetIpConfigListing), "\nWindows IP Configuration\n\n");
}

}  // namespace
