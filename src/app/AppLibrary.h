#pragma once

namespace orv {

// Entry point of the application library; the host calls it with its own arguments.
int runApp(int argc, char** argv);

} // namespace orv
