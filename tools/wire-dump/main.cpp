// wire-dump: prints the frames and messages of a captured transport stream.
//
//   wire-dump [capture-file]     (standard input without a file)

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include <log4cxx/logger.h>

#include "wire-dump/WireDump.h"

namespace {

constexpr int kChunk = 64 * 1024;

int dump(std::istream& in) {
  WireDump::Dumper dumper(std::cout);
  char chunk[kChunk];
  while (in) {
    in.read(chunk, kChunk);
    if (in.gcount() > 0) dumper.feed(chunk, static_cast<int>(in.gcount()));
  }
  dumper.finish();
  return in.bad() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")))) {
    std::fprintf(stderr,
                 "usage: wire-dump [capture-file]\n"
                 "Reads one direction of a transport byte stream (the file, or standard input)\n"
                 "and prints one JSON object per frame.\n");
    return argc > 2 ? 2 : 0;
  }
  // The message cutter logs what it drops; the dump already says so.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  std::ios::sync_with_stdio(false);
  if (argc == 1) return dump(std::cin);
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "wire-dump: cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return dump(file);
}
