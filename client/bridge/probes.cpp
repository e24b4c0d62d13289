#include "client/bridge/probes.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "client/bridge/probe_rules.h"
#include "platform/net/console_commands.h"
#include "platform/net/console_listings.h"
#include "platform/net/route_socket.h"

namespace {

// A captured listing is read and returned only when its command could be started.
std::string CaptureListing(const std::string& commandLine) {
  std::string capture;
  return RunCommandCapture(commandLine, capture) == 1 ? capture : std::string();
}

}  // namespace

int RunCommandCapture(const std::string& commandLine, std::string& capture) {
  FILE* pipe = _popen(commandLine.c_str(), "r");
  if (!pipe) return 0;
  char line[128];
  while (!std::feof(pipe) && std::fgets(line, sizeof line, pipe)) {
    capture.append(line, std::strlen(line));
    capture = CutToListingBound(std::move(capture));
  }
  _pclose(pipe);
  return 1;
}

std::string GetAdapterMac() {
  std::vector<net::Link> links;
  if (net::ThreadRouteSocket().DumpLinks(links) != 0) return {};
  const net::Link* adapter = FirstAdapter(links);
  if (!adapter) return {};
  return FormatAdapterMac(std::span<const std::uint8_t, 6>(adapter->hardwareAddress.data(), 6));
}

std::string GetGatewayAddress() {
  net::RouteSocket& socket = net::ThreadRouteSocket();
  std::vector<net::Link> links;
  std::vector<net::DefaultRoute> routes;
  if (socket.DumpLinks(links) != 0 || socket.DumpIpv4DefaultRoutes(routes) != 0) return {};
  const net::Link* adapter = FirstAdapter(links);
  if (!adapter) return {};
  // An adapter without a gateway lists the gateway 0.0.0.0.
  return net::FormatIpv4(FirstGatewayOf(routes, adapter->index).value_or(net::Ipv4{}));
}

std::string GetGatewayMac() {
  // Without any adapter the address is empty and the command lists the whole table.
  return GatewayMacFromListing(CaptureListing("arp -a " + GetGatewayAddress()));
}

std::string GetArpListing() { return CaptureListing("arp -a "); }

std::string GetIpConfigListing() { return CaptureListing("ipconfig"); }
