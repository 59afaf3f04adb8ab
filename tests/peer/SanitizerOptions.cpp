// Leak checking for the test programs that run GStreamer. GLib deliberately gives up its
// first quark table when the table grows (GStreamer registers thousands of quarks); that table
// is allocated by GLib's library constructor. Full stack unwinding lets the suppression name
// exactly that: allocations made while the dynamic loader initialises a library. Everything
// allocated later, by the tests or by GStreamer on their behalf, stays checked.

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n";
}
