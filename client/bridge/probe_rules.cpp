/*
 * Pure selection and formatting rules used by the probes. FirstAdapter picks one link from the
 * kernel's link table, and FirstGatewayOf picks the best default route out of that link.
 * FormatAdapterMac writes the adapter's six address bytes as text. GatewayMacFromListing pulls one
 * token out of captured ARP text, which CutToListingBound has already capped.
 */
#include "client/bridge/probe_rules.h"

#include <linux/if.h>
#include <linux/if_arp.h>

#include <cstdio>

std::string CutToListingBound(std::string text) {
  if (text.size() > kListingMaxBytes) text.resize(kListingMaxBytes);
  return text;
}

std::string FormatAdapterMac(std::span<const std::uint8_t, 6> bytes) {
  // 18 bytes hold six two-digit groups, five dashes and the closing zero, and each byte prints as
  // exactly two hex digits, so snprintf never truncates.
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2],
                bytes[3], bytes[4], bytes[5]);
  return text;
}

const net::Link* FirstAdapter(const std::vector<net::Link>& links) {
  const net::Link* first = nullptr;
  for (const net::Link& link : links) {
    bool loopback = (link.flags & IFF_LOOPBACK) != 0 || link.type == ARPHRD_LOOPBACK;
    // A switched-off adapter is bound to nothing, so it is never the first adapter.
    bool down = (link.flags & IFF_UP) == 0;
    if (loopback || down || link.hardwareAddress.size() != 6) continue;
    // Strict less-than keeps the earlier link on equal indexes, so the result is the lowest index
    // whatever the table order.
    if (!first || link.index < first->index) first = &link;
  }
  return first;
}

std::optional<net::Ipv4> FirstGatewayOf(const std::vector<net::DefaultRoute>& routes,
                                        int linkIndex) {
  const net::DefaultRoute* best = nullptr;
  for (const net::DefaultRoute& route : routes) {
    if (route.linkIndex != linkIndex) continue;
    // Strict less-than keeps the first-listed route when two routes tie on metric.
    if (!best || route.metric < best->metric) best = &route;
  }
  if (!best) return std::nullopt;
  return best->gateway;
}

std::string GatewayMacFromListing(std::string_view listing) {
  // Line 3 is what follows the third line feed, up to the next one or the end.
  std::size_t start = 0;
  for (int feeds = 0; feeds < 3; ++feeds) {
    std::size_t feed = listing.find('\n', start);
    if (feed == std::string_view::npos) return {};
    start = feed + 1;
  }
  std::string_view line = listing.substr(start);
  line = line.substr(0, line.find('\n'));

  int piece = 0;
  std::size_t position = 0;
  while (position < line.size()) {
    std::size_t blank = line.find(' ', position);
    if (blank == std::string_view::npos) blank = line.size();
    // A run of blanks makes blank equal position, an empty piece that is not counted; for the line
    // "  a   b c" the result is "b".
    if (blank > position && ++piece == 2)
      return std::string(line.substr(position, blank - position));
    position = blank + 1;
  }
  return {};
}
