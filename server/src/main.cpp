// The local school server: a real back end for one machine, with a demo school.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/program_options.hpp>

#include <cstdlib>
#include <iostream>

#include "api/school_server.h"

namespace po = boost::program_options;
using namespace norvanta::server;

namespace {
std::filesystem::path defaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "norvanta-school-server";
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local/share/norvanta-school-server";
  return "norvanta-school-data";
}
}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path source = NORVANTA_SOURCE_DIR;
  SchoolServerOptions options;
  std::string now;
  unsigned mediaPingTimeout = 0;
  po::options_description described("norvanta-school-server options");
  described.add_options()
      ("help", "show this help")
      ("port", po::value(&options.port)->default_value(58081), "TCP port on 127.0.0.1")
      ("data", po::value<std::string>()->default_value(defaultDataDir().string()), "folder of the database")
      ("web-root", po::value<std::string>()->default_value((source / "app/dist").string()), "the built interface")
      ("static", po::value<std::string>()->default_value((source / "server/demo/static").string()), "demo files")
      ("seed", po::value<std::string>()->default_value((source / "server/demo/school.json").string()), "demo school seed")
      ("schema", po::value<std::string>()->default_value((source / "schema/classroom.graphql").string()), "GraphQL schema")
      ("student-schema", po::value<std::string>()->default_value((source / "schema/student.graphql").string()),
       "the student app's GraphQL schema")
      ("now", po::value(&now), "fix the server's clock at start, e.g. 2026-12-14T09:00:00+07:00")
      ("media-port", po::value(&options.mediaPort)->default_value(7882), "UDP port of the built-in media server (0: any)")
      ("media-url", po::value(&options.media.url),
       "an external LiveKit server's URL to hand to clients instead of the built-in one "
       "(its key with --media-api-key, its secret in NORVANTA_MEDIA_API_SECRET)")
      ("media-api-key", po::value(&options.media.apiKey)->default_value(options.media.apiKey), "API key of media tokens")
      ("media-ping-timeout", po::value(&mediaPingTimeout), "seconds of silence after which a media session is dropped (15)");
  po::variables_map vm;
  try {
    po::store(po::parse_command_line(argc, argv, described), vm);
    po::notify(vm);
  } catch (const std::exception& e) {
    std::cerr << "norvanta-school-server: " << e.what() << "\n" << described;
    return 2;
  }
  if (vm.count("help")) {
    std::cout << described;
    return 0;
  }
  options.dataDir = vm["data"].as<std::string>();
  options.webRoot = vm["web-root"].as<std::string>();
  options.staticDir = vm["static"].as<std::string>();
  options.seedFile = vm["seed"].as<std::string>();
  options.schemaFile = vm["schema"].as<std::string>();
  options.studentSchemaFile = vm["student-schema"].as<std::string>();
  // The secret stays out of the command line (other users of the machine can read it there).
  if (const char* secret = std::getenv("NORVANTA_MEDIA_API_SECRET"); secret && *secret) options.media.apiSecret = secret;
  if (!options.media.url.empty() && options.media.apiSecret.empty()) {
    std::cerr << "norvanta-school-server: --media-url needs the deployment's secret in NORVANTA_MEDIA_API_SECRET\n";
    return 2;
  }
  if (mediaPingTimeout > 0) options.mediaPingTimeout = std::chrono::seconds(mediaPingTimeout);
  if (!now.empty()) {
    options.fixedNow = parseIso(now);
    if (!options.fixedNow) {
      std::cerr << "norvanta-school-server: --now is not an ISO-8601 time: " << now << "\n";
      return 2;
    }
  }

  try {
    boost::asio::io_context io(1);
    SchoolServer server(io, options);
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
      server.stop();
      io.stop();
    });
    const auto& demo = server.demo();
    std::cout << "Norvanta school server on http://127.0.0.1:" << server.port() << "/ (data in " << options.dataDir.string()
              << ", " << server.interfaceFiles() << " interface files)\n"
              << "Media server on UDP port " << server.mediaPort() << "\n"
              << "Demo school code: " << demo.schoolCode << "\n";
    for (const auto& account : demo.accounts) {
      std::cout << "  user " << account.username << "  password " << account.password
                << (account.mustChangePassword ? "  (first password: a new one is asked at first sign-in)" : "") << "\n";
    }
    if (!server.demoJoinLinks().empty()) std::cout << "Join links for today's demo lessons:\n";
    for (const auto& link : server.demoJoinLinks()) {
      std::cout << "  " << link.label << "\n    norvanta-teacher://j/" << link.token << "\n    http://127.0.0.1:"
                << server.port() << "/j/" << link.token << "\n";
    }
    std::cout.flush();
    io.run();
    std::cout << "Norvanta school server stopped\n";
  } catch (const std::exception& e) {
    std::cerr << "norvanta-school-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
