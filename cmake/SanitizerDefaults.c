/* The address sanitizer's defaults for every program of a sanitizer build,
 * read before ASAN_OPTIONS (which still adds to them or overrides them).
 *
 * intercept_tls_get_addr=0: this runtime (GCC 12, and clang up to 16) takes
 * a dynamic TLS block whose start lies 16 bytes past a 4096-byte boundary for
 * one with an old glibc header and reads the two words before it as the
 * block's range. With glibc 2.36 those words belong to the allocator, so the
 * leak check at exit scans a wild range and its tracer dies ("Tracer caught
 * signal 11", "LeakSanitizer has encountered a fatal error") in processes
 * whose threads touched the TLS of a loaded plugin (the window tests: Qt's
 * platform plugin, the GL driver). Without the interceptor those blocks are
 * not scanned for pointers; nothing of ours keeps its only pointer to a heap
 * block there. */
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "intercept_tls_get_addr=0"; }
