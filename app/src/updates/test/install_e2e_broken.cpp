// A program that ends at once, before any start-up of its own, with the exit code of a
// loader that misses a library: what an update that cannot start looks like. It writes
// "broken pid {pid}" to $PELLAN_E2E_DIR/report.txt first, so the test sees it ran.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main() {
    if (const char* dir = std::getenv("PELLAN_E2E_DIR"))
        std::ofstream(std::string(dir) + "/report.txt", std::ios::app) << "broken pid " << ::getpid() << '\n';
    return 127;
}
