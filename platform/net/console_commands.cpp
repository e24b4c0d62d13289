/*
 * Builds a command's whole output into a heap CommandOutput when _popen is called, then wraps it
 * in a read-only stdio stream through fopencookie. CommandText splits the line and picks the
 * listing, and its helpers read the kernel's tables on the calling thread's route socket. Reads
 * copy from the kept text, and fclose or _pclose frees it through CloseOutput.
 */
#include "platform/net/console_commands.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/console_listings.h"
#include "platform/net/route_socket.h"
#include "platform/net/wireless.h"

namespace {

// The output of one command and how far the reader got; owned by its stream.
struct CommandOutput {
  std::string text;
  std::size_t position = 0;
};

ssize_t ReadOutput(void* cookie, char* buffer, std::size_t size) {
  auto* output = static_cast<CommandOutput*>(cookie);
  // Never more than is left, so at the end of the text count is 0, which stdio takes as end of
  // file; e.g. 100 bytes left and a 4096-byte request copy 100.
  std::size_t count = std::min(size, output->text.size() - output->position);
  std::memcpy(buffer, output->text.data() + output->position, count);
  output->position += count;
  return static_cast<ssize_t>(count);
}

int CloseOutput(void* cookie) {
  delete static_cast<CommandOutput*>(cookie);
  return 0;
}

std::vector<std::string> Words(const char* command) {
  std::vector<std::string> words;
  std::istringstream in(command);
  // Splits on the blank character only; runs of blanks give empty pieces that are skipped, so "arp
  // -a" becomes {"arp", "-a"}, while a tab stays inside a word.
  for (std::string word; std::getline(in, word, ' ');) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// The output of "arp -a [ADDRESS]"; an errno value when the tables cannot be read.
int ArpOutput(const std::optional<net::Ipv4>& only, std::string& text) {
  net::RouteSocket& socket = net::ThreadRouteSocket();
  net::Tables tables;
  int error = socket.DumpLinks(tables.links);
  if (error == 0) error = socket.DumpIpv4Addresses(tables.addresses);
  if (error == 0) error = socket.DumpIpv4Neighbours(tables.neighbours);
  // Each dump runs only if the ones before it succeeded, so the first errno value is returned and
  // text is left unchanged.
  if (error == 0) text = net::BuildArpListing(tables, only ? &*only : nullptr);
  return error;
}

// The output of "ipconfig"; an errno value when the tables cannot be read.
int IpConfigOutput(std::string& text) {
  net::RouteSocket& socket = net::ThreadRouteSocket();
  net::Tables tables;
  int error = socket.DumpLinks(tables.links);
  if (error == 0) error = socket.DumpIpv4Addresses(tables.addresses);
  if (error == 0) error = socket.DumpIpv4DefaultRoutes(tables.routes);
  if (error != 0) return error;
  // Must come before the listing is built, because the adapter kind of an Ethernet link depends on
  // the wireless flag this sets.
  net::MarkWirelessLinks(tables.links);
  text = net::BuildIpConfigListing(tables);
  return 0;
}

// The command's output, or an errno value when it cannot be started.
int CommandText(const char* command, std::string& text) {
  const std::vector<std::string> words = Words(command);
  if (words.size() == 1 && words[0] == "ipconfig") return IpConfigOutput(text);
  if ((words.size() == 2 || words.size() == 3) && words[0] == "arp" && words[1] == "-a") {
    if (words.size() == 2) return ArpOutput(std::nullopt, text);
    net::Ipv4 address;
    if (inet_pton(AF_INET, words[2].c_str(), address.data()) != 1) return ENOENT;
    return ArpOutput(address, text);
  }
  return ENOENT;
}

}  // namespace

FILE* _popen(const char* command, const char* mode) {
  if (!command || !mode || (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "rt") != 0)) {
    errno = EINVAL;
    return nullptr;
  }
  auto* output = new (std::nothrow) CommandOutput();
  if (!output) {
    errno = ENOMEM;
    return nullptr;
  }
  int error = CommandText(command, output->text);
  if (error != 0) {
    delete output;
    errno = error;
    return nullptr;
  }
  // The stream owns output from here on and frees it through CloseOutput; if no stream could be
  // made, it is freed here instead.
  FILE* stream = fopencookie(output, "r", {ReadOutput, nullptr, nullptr, CloseOutput});
  if (!stream) delete output;
  return stream;
}

int _pclose(FILE* stream) {
  if (!stream) {
    errno = EINVAL;
    return -1;
  }
  // fclose runs CloseOutput, so this is where the text is freed; any failure of fclose maps to -1.
  return std::fclose(stream) == 0 ? 0 : -1;
}
