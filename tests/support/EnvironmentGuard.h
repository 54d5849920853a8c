#pragma once
// Sets or unsets one environment variable for the life of the guard, then puts back what was there.
#include <QString>

#include <optional>
#include <string>

namespace kestrine::test {

class EnvironmentGuard {
public:
    EnvironmentGuard(const char* name, std::optional<QString> value);
    ~EnvironmentGuard();
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace kestrine::test
