/*
 * Swaps an environment variable and restores it on destruction, telling an unset variable from an
 * empty one. Only the pointer to the name is kept, so the name must outlive the guard.
 */
#include "support/EnvironmentGuard.h"

#include <cstdlib>

namespace kestrine::test {

EnvironmentGuard::EnvironmentGuard(const char* name, std::optional<QString> value) : name_(name)
{
    if (const char* old = std::getenv(name))
        old_ = old;
    if (value)
        setenv(name, value->toLocal8Bit().constData(), 1);
    else
        unsetenv(name);
}

EnvironmentGuard::~EnvironmentGuard()
{
    if (old_)
        setenv(name_, old_->c_str(), 1);
    else
        unsetenv(name_);
}

} // namespace kestrine::test
