// Stand-in for VemloClient in the updater's tests: appends one line per start, holding its
// argument count, its arguments and GDK_GL when it is set (the updater must not pass its own
// setting on), to "client_ran" in its own folder, says so on its standard error, and ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  std::string record(self, static_cast<size_t>(n));
  record.resize(record.rfind('/') + 1);
  record += "client_ran";
  std::string line = "argc=" + std::to_string(argc);
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  if (const char* gl = std::getenv("GDK_GL")) line += std::string(" GDK_GL=") + gl;
  line += "\n";
  const int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  static constexpr char kSaid[] = "stand-in client started\n";
  if (write(2, kSaid, sizeof kSaid - 1) < 0) return 1;
  return ok ? 0 : 1;
}
