// AddressSanitizer's defaults for the client-side targets; ASAN_OPTIONS still has the last word.
//
// A freed block stays poisoned until a quarantine of later frees pushes it out, so a use after
// free is caught while that quarantine holds the frees made since. One input of these readers
// frees well under a megabyte, and no reader keeps state from one input to the next, so 32 MiB
// still catches every such use; the default quarantine (256 MiB) made each of the first
// thousands of inputs take fresh pages from the kernel and then kept a working set far beyond
// the caches: half the time of a run. Leaks are looked for as before.

extern "C" __attribute__((used)) const char* __asan_default_options()
{
    return "quarantine_size_mb=32";
}
