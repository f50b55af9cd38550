// Options every sanitised program starts with.
//
// GCC 12's LeakSanitizer mis-sizes the dynamic TLS of libraries loaded with
// dlopen, as GIO loads GnuTLS and p11-kit for its TLS: at exit it scans tens
// of GB of shadow memory (minutes a test process, or until the kernel kills
// it for the memory) or crashes in the scan. Without the __tls_get_addr
// interception it scans the static TLS and the thread stacks, which hold
// every pointer our own code keeps.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
