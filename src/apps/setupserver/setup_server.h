// The setup page's HTTP server, a module of its own ("lumeric-setup.so" beside
// the program) so that the HTTP library and the TLS and compression libraries
// under it are loaded by `lumeric setup` alone, not by every run of the
// program. The module knows nothing of the dialog: it listens, hands each
// request to the program as plain text, sends back what the program answers,
// and stops when the program is done.
//
// Plain C types only across this line, and no exception crosses it either way.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// One request, as the gate reads it. The texts are the request's own and are
// valid during the call only; none is NUL-terminated.
struct LumericSetupRequest {
  const char* method;
  size_t methodSize;
  const char* path;  // without the query
  size_t pathSize;
  int hasHost;  // a Host header was sent
  const char* host;
  size_t hostSize;
  int hasToken;  // the X-Lumeric-Token header, else the "token" query value
  const char* token;
  size_t tokenSize;
  const char* body;
  size_t bodySize;
};

// The answer, filled in by the program's handler before it returns. Texts
// are NUL-terminated except the body, and are copied at once.
struct LumericSetupReply {
  void* sink;
  // One header more.
  void (*addHeader)(void* sink, const char* name, const char* value);
  void (*setContent)(void* sink, int status, const char* contentType, const char* body, size_t bodySize);
  // The request could not be answered (the handler failed): the server
  // answers it as it answers a failed handler of its own.
  void (*fail)(void* sink, const char* reason);
};

struct LumericSetupServe {
  const char* address;    // numeric IPv4 address to listen on
  int port;               // 0: any free port
  size_t maxRequestBody;  // longer bodies are refused by the server itself

  void* context;  // passed to every call below
  // Called once the port is bound, before any request is answered.
  void (*bound)(void* context, int port);
  // Called on the server's threads, possibly several at once, for every request
  // whatever its method and path.
  void (*handle)(void* context, const struct LumericSetupRequest* request, const struct LumericSetupReply* reply);
  // Called while the server answers requests; it stops when this returns.
  // bound and run are called on the thread that called the entry point.
  void (*run)(void* context);
};

enum {
  LUMERIC_SETUP_SERVED = 0,         // bound and run were called, and the server has stopped
  LUMERIC_SETUP_CANNOT_LISTEN = 1,  // the address and port could not be bound
  LUMERIC_SETUP_FAILED = 2,         // see the error text
};

// Binds, serves until run returns, stops. On LUMERIC_SETUP_FAILED the reason
// is written into error (NUL-terminated, cut to errorSize). The number in
// the name changes whenever the structures above change, so that a module left
// over from another build is refused as lacking the entry point.
#define LUMERIC_SETUP_SERVE_ENTRY "lumeric_setup_serve_v1"
typedef int (*LumericSetupServeFn)(const struct LumericSetupServe* serve, char* error, size_t errorSize);
__attribute__((visibility("default"))) int lumeric_setup_serve_v1(const struct LumericSetupServe* serve, char* error,
                                                                   size_t errorSize);

#ifdef __cplusplus
}
#endif
