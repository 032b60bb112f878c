/*
 * Starts virtual drives for tests: an in-process SimServer that is already started, or a zeb7-sim
 * child whose arguments always begin with "--static".
 */
#include "SimDrive.h"

#include "Programs.h"

namespace zeb7::test {

std::unique_ptr<sim::SimServer> StartSimServer(sim::SimOptions options, sim::DriveDescription drive) {
  auto server = std::make_unique<sim::SimServer>(std::move(drive), std::move(options));
  server->start();
  return server;
}

namespace {
std::vector<std::string> Static(std::vector<std::string> args) {
  args.insert(args.begin(), "--static");
  return args;
}
}  // namespace

SimChild::SimChild(const std::vector<std::string>& args) : sim::SimProcess(SimProgram(), Static(args)) {}

}  // namespace zeb7::test
