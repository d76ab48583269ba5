#pragma once

#include <string>

// The scratch home folder of a sandboxed core target (CoreSandbox.cpp), made at set-up.
const std::string& coreSandboxHome();
