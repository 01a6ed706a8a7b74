// Data compressed as gzip does it, for the readers of compressed drawings.
#pragma once

#include <string>

namespace lumeric::test {

std::string Gzip(const std::string& data, int level = 9);

}  // namespace lumeric::test
