// Forced into every C++ file by g++ 12 only. Its -Wrestrict has a false positive inside
// libstdc++'s own string code (GCC bug 105329: `"text" + std::string` at -O3 is taken for
// an overlapping memcpy). The warning is turned off for those headers alone, so an overlap
// in our own code is still an error.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include <string>
#pragma GCC diagnostic pop
