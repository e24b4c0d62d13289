/*
 * Lays out the two listings from plain table rows. Both walk the links in index order through
 * LinksByIndex and skip loopback links. BuildArpListing groups the listed neighbours under each
 * link's first IPv4 address, while BuildIpConfigListing hands each link that is up to
 * AppendAdapter, which prints its addresses, masks and deduplicated gateways. FormatIpv4 and the
 * column helpers give every value its fixed text and width.
 */
#include "platform/net/console_listings.h"

#include <linux/if.h>
#include <linux/if_arp.h>

#include <algorithm>
#include <cstdio>

namespace net {
namespace {

constexpr std::size_t kArpColumn = 22;
constexpr const char* kArpHeading = "  Internet Address      Physical Address      Type\n";
constexpr const char* kNoArpEntries = "No ARP Entries Found.\n";

constexpr const char* kIpConfigTitle = "\nWindows IP Configuration\n\n";
constexpr const char* kMediaState = "   Media State . . . . . . . . . . . : Media disconnected\n";
constexpr const char* kDnsSuffix = "   Connection-specific DNS Suffix  . : \n";
constexpr const char* kIpv4Label = "   IPv4 Address. . . . . . . . . . . : ";
constexpr const char* kAutoconfigurationLabel = "   Autoconfiguration IPv4 Address. . : ";
constexpr const char* kSubnetMaskLabel = "   Subnet Mask . . . . . . . . . . . : ";
constexpr const char* kGatewayLabel = "   Default Gateway . . . . . . . . . : ";
constexpr std::size_t kValueColumn = 39;  // where the values of the labels above begin

bool IsLoopback(const Link& link) {
  return (link.flags & IFF_LOOPBACK) != 0 || link.type == ARPHRD_LOOPBACK;
}

// The links in index order.
std::vector<const Link*> LinksByIndex(const std::vector<Link>& links) {
  std::vector<const Link*> ordered;
  ordered.reserve(links.size());
  for (const Link& link : links) ordered.push_back(&link);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Link* a, const Link* b) { return a->index < b->index; });
  return ordered;
}

const Ipv4Address* FirstAddressOf(const std::vector<Ipv4Address>& addresses,
                                       int linkIndex) {
  for (const Ipv4Address& address : addresses) {
    if (address.linkIndex == linkIndex) return &address;
  }
  return nullptr;
}

// Left-justifies text in a column, keeping at least one blank after text that fills it.
void AppendColumn(std::string& out, const std::string& text, std::size_t width) {
  out += text;
  out.append(text.size() < width ? width - text.size() : 1, ' ');
}

std::string HexIndex(int index) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(index));
  return text;
}

std::string SubnetMask(int prefixLength) {
  std::uint32_t bits =
      prefixLength <= 0 ? 0 : ~std::uint32_t{0} << (32 - std::min(prefixLength, 32));
  return FormatIpv4({static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                     static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)});
}

const char* AdapterKind(const Link& link) {
  switch (link.type) {
    case ARPHRD_ETHER:
      // Wireless links are Ethernet-type links whose wireless flag was set before the listing was
      // built.
      return link.wireless ? "Wireless LAN adapter " : "Ethernet adapter ";
    case ARPHRD_PPP:
      return "PPP adapter ";
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
    case ARPHRD_NONE:
      return "Tunnel adapter ";
    default:
      return "Unknown adapter ";
  }
}

bool IsAutoconfigured(const Ipv4& address) { return address[0] == 169 && address[1] == 254; }

void AppendAdapter(std::string& out, const Link& link, const Tables& tables) {
  out += '\n';
  out += AdapterKind(link);
  out += link.name;
  out += ":\n\n";
  // A link that is up without a carrier prints only the media state and suffix lines, with no
  // addresses or gateway.
  if ((link.flags & IFF_LOWER_UP) == 0) {
    out += kMediaState;
    out += kDnsSuffix;
    return;
  }
  out += kDnsSuffix;
  // Every address of the link, in table order, each followed by its mask.
  for (const Ipv4Address& address : tables.addresses) {
    if (address.linkIndex != link.index) continue;
    out += IsAutoconfigured(address.address) ? kAutoconfigurationLabel : kIpv4Label;
    out += FormatIpv4(address.address);
    out += '\n';
    out += kSubnetMaskLabel;
    out += SubnetMask(address.prefixLength);
    out += '\n';
  }
  // Gateways by metric, each address once; the first after the label, the rest below it.
  std::vector<const DefaultRoute*> routes;
  for (const DefaultRoute& route : tables.routes) {
    if (route.linkIndex == link.index) routes.push_back(&route);
  }
  std::stable_sort(
      routes.begin(), routes.end(),
      [](const DefaultRoute* a, const DefaultRoute* b) { return a->metric < b->metric; });
  out += kGatewayLabel;
  std::vector<Ipv4> shown;
  for (const DefaultRoute* route : routes) {
    if (std::find(shown.begin(), shown.end(), route->gateway) != shown.end()) continue;
    // Later gateways are indented by kValueColumn blanks, the width of the label, so they line up
    // under the first.
    if (!shown.empty()) out.append(kValueColumn, ' ');
    out += FormatIpv4(route->gateway);
    out += '\n';
    shown.push_back(route->gateway);
  }
  // With no gateway the label line still appears, ending with no value.
  if (shown.empty()) out += '\n';
}

}  // namespace

std::string FormatIpv4(const Ipv4& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
  return text;
}

std::string FormatPhysicalAddress(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::uint8_t byte : bytes) {
    // E.g. {0x00, 0x1a} gives "00-1a"; no bytes give an empty string.
    if (!text.empty()) text += '-';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string BuildArpListing(const Tables& tables, const Ipv4* only) {
  std::string out;
  std::vector<const Neighbour*> entries;
  for (const Link* link : LinksByIndex(tables.links)) {
    if (IsLoopback(*link)) continue;
    // The interface heading uses the link's first address in table order; a link without an IPv4
    // address is left out even if it has neighbours.
    const Ipv4Address* own = FirstAddressOf(tables.addresses, link->index);
    if (!own) continue;
    entries.clear();
    for (const Neighbour& neighbour : tables.neighbours) {
      if (neighbour.linkIndex != link->index || !IsListedNeighbour(neighbour)) continue;
      // With an address filter only that neighbour is kept, on every link where it is listed.
      if (only && neighbour.address != *only) continue;
      entries.push_back(&neighbour);
    }
    // Links with no entry to show get no heading at all.
    if (entries.empty()) continue;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Neighbour* a, const Neighbour* b) {
                       return a->address < b->address;  // bytes in network order: numeric order
                     });
    out += "\nInterface: ";
    out += FormatIpv4(own->address);
    out += " --- ";
    out += HexIndex(link->index);
    out += '\n';
    out += kArpHeading;
    for (const Neighbour* entry : entries) {
      out += "  ";
      AppendColumn(out, FormatIpv4(entry->address), kArpColumn);
      AppendColumn(out, FormatPhysicalAddress(entry->hardwareAddress), kArpColumn);
      out += IsStaticNeighbour(*entry) ? "static" : "dynamic";
      out += '\n';
    }
  }
  // When no link produced a block, the fixed no-entries line is returned, so the listing is never
  // empty.
  if (out.empty()) out = kNoArpEntries;
  return out;
}

std::string BuildIpConfigListing(const Tables& tables) {
  std::string out = kIpConfigTitle;
  for (const Link* link : LinksByIndex(tables.links)) {
    // Down links are skipped, but links that are up without a carrier still show, as disconnected.
    if (IsLoopback(*link) || (link->flags & IFF_UP) == 0) continue;
    AppendAdapter(out, *link, tables);
  }
  return out;
}

}  // namespace net
