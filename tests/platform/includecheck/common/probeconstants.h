// A shared constant header: every layer may include it.
#define PROBE_CONSTANT 1
