// Leak checking for the test programs that run GStreamer. GLib deliberately gives up its
// first quark table when the table grows (GStreamer registers thousands of quarks); that table
// is allocated by GLib's library constructor. Full stack unwinding lets the suppression name
// exactly that: allocations made while the dynamic loader initialises a library. Everything
// allocated later, by the tests or by GStreamer on their behalf, stays checked, except for
// OpenSSL's per-thread state (error queue, random generator, locks) taken on GStreamer's DTLS
// streaming threads: OpenSSL keeps it as thread-specific data and frees it when the thread
// exits, which GStreamer's pooled threads may not have done when the check runs (seen only
// under load), and pocketsphinx's grammar search, which the simulator's live mode runs: its
// start of each utterance keeps a list it never frees (inside libpocketsphinx, not ours).

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n"
           "leak:libgstdtls.so\n"
           "leak:fsg_search_start\n";
}
