// The deployment file named at start-up: read over the defaults, or refused as a whole.

#include "FuzzSupport.h"

#include "services/Deployment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = orv::fuzz::freshFolder();
    const QString path = orv::fuzz::writeFile(folder, QStringLiteral("deployment.json"), orv::fuzz::bytes(data, size));
    orv::fuzz::attempt([&] { (void)orv::loadDeployment(path); });
    return 0;
}
