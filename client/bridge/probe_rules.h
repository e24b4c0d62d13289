#pragma once
// The plain rules behind the machine and network probes: which link is the adapter, which
// gateway is its gateway, how the adapter address is written, how the gateway's hardware
// address is read out of an ARP listing, and the size bound of every listing.
// Pure functions; no system calls.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/net_tables.h"

// A captured listing holds at most this many bytes (a buffer of 8192 with its closing zero).
constexpr std::size_t kListingMaxBytes = 8191;

// Cuts text to its first kListingMaxBytes bytes (a multi-byte character may be split).
std::string CutToListingBound(std::string text);

// "%02X-%02X-%02X-%02X-%02X-%02X": 17 characters, upper-case digits.
std::string FormatAdapterMac(std::span<const std::uint8_t, 6> bytes);

// The adapter: the first link in index order that is up, is not a loopback link and has a
// 6-byte hardware address; null when there is none.
const net::Link* FirstAdapter(const std::vector<net::Link>& links);

// The adapter's gateway: among the default routes out of linkIndex, the gateway of the one
// with the lowest metric (the first listed on a tie); nothing when the link has none.
std::optional<net::Ipv4> FirstGatewayOf(const std::vector<net::DefaultRoute>& routes,
                                        int linkIndex);

// Reads the gateway's hardware address out of an ARP listing: the text is split into lines
// at '\n' (text after the last '\n' is a last line, empty lines count); line 3, when present
// and not empty, is split at single blanks with empty pieces skipped; its second piece is
// returned unchanged. Empty text when there is no such piece.
std::string GatewayMacFromListing(std::string_view listing);
