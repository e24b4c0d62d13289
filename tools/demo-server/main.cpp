// vemlo-demo-server: serves a folder of static files on 127.0.0.1 and answers the version-check
// request (POST to any path ending in /common/checkVersions.jhtml) with a JSON reply.
//
//   vemlo-demo-server [--port N] [--root DIR] [--reply FILE]
//
// --port   port on 127.0.0.1 (default 8765; 0 picks a free one, printed at start)
// --root   folder served (default: the source tree's tools/demo-site)
// --reply  JSON file sent as the version-check reply, read anew for every request; a relative
//          path is taken inside the served folder. Without it the reply names the build's own
//          version and no files: {"version":"<version>","upFiles":[]}, so no update is due.
//
// Prints one line per answered request on standard output ("GET /index.html 200").
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Options {
  int port = 8765;
  std::filesystem::path root = VEMLO_DEMO_SITE_DIR;
  std::filesystem::path reply;  // empty: the built-in no-update reply
};

void Usage() {
  std::fprintf(stderr, "usage: vemlo-demo-server [--port N] [--root DIR] [--reply FILE]\n");
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (name == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) return false;
      options.port = static_cast<int>(port);
    } else if (name == "--root") {
      options.root = value;
    } else if (name == "--reply") {
      options.reply = value;
    } else {
      return false;
    }
  }
  if (!options.reply.empty() && options.reply.is_relative()) options.reply = options.root / options.reply;
  return true;
}

bool ReadFile(const std::filesystem::path& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  content = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  if (!std::filesystem::is_directory(options.root)) {
    std::fprintf(stderr, "vemlo-demo-server: no such folder: %s\n", options.root.c_str());
    return 1;
  }

  httplib::Server server;
  if (!server.set_mount_point("/", options.root.string())) return 1;
  // One line per answered request, so a run can be followed: "GET /index.html 200".
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::printf("%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    std::fflush(stdout);
  });
  server.Post(R"(.*/common/checkVersions\.jhtml)",
              [&options](const httplib::Request& req, httplib::Response& res) {
                std::string reply = std::string(R"({"version":")") + VEMLO_DEMO_VERSION +
                                    R"(","upFiles":[]})";
                if (!options.reply.empty() && !ReadFile(options.reply, reply)) {
                  res.status = 500;
                  return;
                }
                std::printf("version check: POST %s\n", req.path.c_str());
                std::fflush(stdout);
                res.set_content(reply, "application/json; charset=utf-8");
              });

  const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                     : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "vemlo-demo-server: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  std::printf("vemlo-demo-server: serving %s on http://127.0.0.1:%d/\n", options.root.c_str(), port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
