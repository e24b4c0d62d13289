// The command pipes of the console commands inside a private network namespace with known
// tables: which command lines start, what they print, and the calling thread's kept route
// socket across changes of the tables and across a fork.
#include "platform/net/console_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/net/route_socket.h"
#include "tests/support/net_namespace.h"

namespace {

using vemlo::test::NetNamespace;

const char* const kTables[] = {
    "link add vm0 index 2 address 02:00:00:00:00:02 type veth peer name vm1 index 3 address "
    "02:00:00:00:00:03",
    "link set lo up",
    "link set vm0 up",
    "link set vm1 up",
    "addr add 10.0.0.2/24 dev vm0",
    "route add default via 10.0.0.5 dev vm0",
    "neigh replace 10.0.0.5 dev vm0 lladdr 00:11:22:33:44:55 nud permanent",
    "neigh replace 10.0.0.7 dev vm0 lladdr 02:aa:bb:cc:dd:ee nud reachable",
};

// What a command prints, read with fgets as a caller of the pipe reads it, or "errno N".
std::string Printed(const char* command, const char* mode = "r") {
  FILE* pipe = _popen(command, mode);
  // errno is read straight after the failed _popen, before any other call can change it.
  if (!pipe) return "errno " + std::to_string(errno);
  std::string text;
  char line[16];  // shorter than most lines: they arrive in several reads
  while (std::fgets(line, sizeof line, pipe)) text += line;
  // The read counts as clean only when fgets stopped at end of file and not on a stream error.
  const bool clean = !std::ferror(pipe) && std::feof(pipe);
  const int status = _pclose(pipe);
  // The text is returned only when the read was clean and _pclose gave 0. Anything else becomes
  // "read error" followed by the status, so the failure shows up in the comparison.
  return clean && status == 0 ? text : "read error " + std::to_string(status);
}

// The first link's hardware address as the calling thread's kept socket reads it.
std::string KeptSocketAddress() {
  std::vector<net::Link> links;
  // Goes through ThreadRouteSocket, the same kept socket the commands use, so later calls in one
  // thread can check whether that socket sees changes.
  if (net::ThreadRouteSocket().DumpLinks(links) != 0) return "dump failed";
  std::string text;
  for (const net::Link& link : links) {
    if (link.name != "vm0") continue;
    // Each byte is written in decimal followed by a dot, so 02:00:00:00:00:02 gives
    // "2.0.0.0.0.2.". A dump with no vm0 gives "".
    for (std::uint8_t byte : link.hardwareAddress) text += std::to_string(byte) + ".";
  }
  return text;
}

class ConsoleCommands : public testing::Test {
 protected:
  void SetUp() override {
    // The test is skipped when the namespace could not be made. Any table command that prints
    // something stops the test, since Ip gives "" on success.
    if (!m_net.Created()) GTEST_SKIP() << m_net.Problem();
    for (const char* command : kTables) ASSERT_EQ(m_net.Ip(command), "") << command;
  }

  NetNamespace m_net;
};

TEST_F(ConsoleCommands, TheTwoCommandsPrintTheirListingsAndNothingElseStarts) {
  const std::string arpAll =
      "\nInterface: 10.0.0.2 --- 0x2\n"
      "  Internet Address      Physical Address      Type\n"
      "  10.0.0.5              00-11-22-33-44-55     static\n"
      "  10.0.0.7              02-aa-bb-cc-dd-ee     dynamic\n";
  const std::string arpGateway =
      "\nInterface: 10.0.0.2 --- 0x2\n"
      "  Internet Address      Physical Address      Type\n"
      "  10.0.0.5              00-11-22-33-44-55     static\n";
  const std::string ipconfig =
      "\nWindows IP Configuration\n\n"
      "\nEthernet adapter vm0:\n\n"
      "   Connection-specific DNS Suffix  . : \n"
      "   IPv4 Address. . . . . . . . . . . : 10.0.0.2\n"
      "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\n"
      "   Default Gateway . . . . . . . . . : 10.0.0.5\n"
      "\nEthernet adapter vm1:\n\n"
      "   Connection-specific DNS Suffix  . : \n"
      "   Default Gateway . . . . . . . . . : \n";
  // Command lines that are not accepted must fail in _popen with ENOENT rather than start a shell.
  const std::string enoent = "errno " + std::to_string(ENOENT);
  struct Case {
    const char* command;
    const char* mode;
    std::string printed;
  };
  const Case cases[] = {
      {"arp -a ", "r", arpAll},
      {"arp -a", "rt", arpAll},
      {"  arp   -a  10.0.0.5 ", "r", arpGateway},
      {"arp -a 10.0.0.5", "r", arpGateway},
      {"arp -a 0.0.0.0", "r", "No ARP Entries Found.\n"},
      {"arp -a 10.0.0.9", "r", "No ARP Entries Found.\n"},
      {"ipconfig", "r", ipconfig},
      {"ipconfig", "w", "errno " + std::to_string(EINVAL)},
      {"ipconfig /all", "r", enoent},
      {"IPCONFIG", "r", enoent},
      {"arp -a 10.0.0", "r", enoent},
      {"arp -a 10.0.0.5 10.0.0.7", "r", enoent},
      {"arp", "r", enoent},
      {"sh -c true", "r", enoent},
      {"", "r", enoent},
  };
  // All cases run inside the namespace and are joined into one string, each field split by "|" and
  // each case ended by "#", so a single comparison shows every mismatch with its command and mode.
  std::optional<std::string> results = m_net.RunInside([&] {
    std::string out;
    for (const Case& c : cases) out += std::string(c.command) + "|" + c.mode + "|" + Printed(c.command, c.mode) + "#";
    return out;
  });
  ASSERT_TRUE(results.has_value());
  std::string expected;
  for (const Case& c : cases) expected += std::string(c.command) + "|" + c.mode + "|" + c.printed + "#";
  EXPECT_EQ(*results, expected);
  // _pclose on a null stream gives -1.
  EXPECT_EQ(_pclose(nullptr), -1);
}

TEST_F(ConsoleCommands, TheKeptSocketFollowsChangesAndForks) {
  // The test process reads its own namespace first, so the child inherits a kept socket.
  EXPECT_NE(KeptSocketAddress(), "dump failed");
  std::optional<std::string> seen = m_net.RunInside([&] {
    // The socket's address is kept so the end can check that table changes did not replace the
    // thread's socket.
    net::RouteSocket* first = &net::ThreadRouteSocket();
    std::string out = KeptSocketAddress() + "|";
    // Ip adds nothing to out on success, so only a failed change shows in the result.
    out += m_net.Ip("link set vm0 address 02:00:00:00:00:99");
    out += KeptSocketAddress() + "|";
    out += m_net.Ip("neigh replace 10.0.0.7 dev vm0 lladdr 02:aa:bb:cc:dd:01 nud reachable");
    out += Printed("arp -a 10.0.0.7");
    out += &net::ThreadRouteSocket() == first ? "same socket" : "another socket";
    return out;
  });
  ASSERT_TRUE(seen.has_value());
  // The changed last byte 0x99 prints in decimal as 153, giving "2.0.0.0.0.153.". The arp output
  // shows the updated neighbour address 02-aa-bb-cc-dd-01.
  EXPECT_EQ(*seen,
            "2.0.0.0.0.2.|2.0.0.0.0.153.|"
            "\nInterface: 10.0.0.2 --- 0x2\n"
            "  Internet Address      Physical Address      Type\n"
            "  10.0.0.7              02-aa-bb-cc-dd-01     dynamic\n"
            "same socket");
}

}  // namespace
