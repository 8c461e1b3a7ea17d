#include "qtapps/qvconsole/exec/qvc_shellservices.h"

#include <atomic>

namespace {

// Read by queue threads too, set once at start-up.
std::atomic<ShellServices *> installed{nullptr};

} // namespace

ShellServices::~ShellServices() = default;

ShellServices *shellServices()
{
    return installed.load();
}

void setShellServices(ShellServices *services)
{
    installed.store(services);
}
