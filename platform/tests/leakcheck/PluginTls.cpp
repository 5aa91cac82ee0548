// A plugin with thread-local storage, as Qt's platform plugin and the GL
// driver have: each thread that touches it gets a dynamic TLS block.
extern "C" char* pluginTlsTouch() {
  thread_local char block[40];
  block[0] = 1;
  return block;
}
