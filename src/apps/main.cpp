// The lumeric program: prints documents to the engraver and inspects, checks
// and configures what it makes.
#include "apps/command.h"

#if defined(__SANITIZE_ADDRESS__)
// In sanitizer builds: LeakSanitizer up to GCC 13 guesses the extent of a
// module's dynamic TLS block (lumeric.drv's thread_local storage is one) from a
// header that glibc no longer writes; now and then a block lands where the
// guess reads garbage, and the leak check at exit crashes scanning it
// (google/sanitizers#1322). In every other case the guess finds nothing to
// scan, so nothing is lost by leaving dynamic TLS alone.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int main(int argc, char** argv) { return lumeric::app::RunCommandLine(argc, argv); }
