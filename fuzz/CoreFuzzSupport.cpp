// Set up once for every core-side target: the core logs every rejected input, and printing each
// would slow a run tenfold.

#include "base/Log.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarnvik::Log::setEcho(false);
    tarnvik::Log::setSink([](tarnvik::LogLevel, const std::string&) {});
    return 0;
}
