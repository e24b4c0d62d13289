#include "client/bridge/probes.h"

#include <optional>

#include "client/bridge/listing_format.h"
#include "client/bridge/probe_rules.h"
#include "platform/net/route_socket.h"
#include "platform/net/wireless.h"

namespace {

// The first adapter's gateway; nothing when there is no adapter or it has no gateway.
std::optional<net::Ipv4> AdapterGateway(const net::Tables& tables) {
  const net::Link* adapter = FirstAdapter(tables.links);
  if (!adapter) return std::nullopt;
  return FirstGatewayOf(tables.routes, adapter->index);
}

}  // namespace

std::string GetAdapterMac() {
  net::RouteSocket socket;
  std::vector<net::Link> links;
  if (socket.DumpLinks(links) != 0) return {};
  const net::Link* adapter = FirstAdapter(links);
  if (!adapter) return {};
  return FormatAdapterMac(std::span<const std::uint8_t, 6>(adapter->hardwareAddress.data(), 6));
}

std::string GetGatewayAddress() {
  net::RouteSocket socket;
  net::Tables tables;
  if (socket.DumpLinks(tables.links) != 0 || socket.DumpIpv4DefaultRoutes(tables.routes) != 0) {
    return {};
  }
  std::optional<net::Ipv4> gateway = AdapterGateway(tables);
  return gateway ? FormatIpv4(*gateway) : std::string();
}

std::string GetGatewayMac() {
  net::RouteSocket socket;
  net::Tables tables;
  if (socket.DumpLinks(tables.links) != 0 || socket.DumpIpv4DefaultRoutes(tables.routes) != 0 ||
      socket.DumpIpv4Addresses(tables.addresses) != 0 ||
      socket.DumpIpv4Neighbours(tables.neighbours) != 0) {
    return {};
  }
  // Without a gateway the listing covers the whole table, as "arp -a " alone would.
  std::optional<net::Ipv4> gateway = AdapterGateway(tables);
  return GatewayMacFromListing(BuildArpListing(tables, gateway ? &*gateway : nullptr));
}

std::string GetArpListing() {
  net::RouteSocket socket;
  net::Tables tables;
  if (socket.DumpLinks(tables.links) != 0 || socket.DumpIpv4Addresses(tables.addresses) != 0 ||
      socket.DumpIpv4Neighbours(tables.neighbours) != 0) {
    return {};
  }
  return BuildArpListing(tables, nullptr);
}

std::string GetIpConfigListing() {
  net::RouteSocket socket;
  net::Tables tables;
  if (socket.DumpLinks(tables.links) != 0 || socket.DumpIpv4Addresses(tables.addresses) != 0 ||
      socket.DumpIpv4DefaultRoutes(tables.routes) != 0) {
    return {};
  }
  net::MarkWirelessLinks(tables.links);
  return BuildIpConfigListing(tables);
}
