// The benchmarks' lists of files: one path a line, empty lines skipped.
#pragma once

#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> ReadList(const char* listFile) {
  std::vector<std::string> paths;
  std::ifstream in(listFile);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) paths.push_back(line);
  }
  return paths;
}
