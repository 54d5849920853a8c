#pragma once
// A temporary home folder: HOME and every XDG_* folder point into it while it lives, and back
// to where they pointed before when it goes (a later test must not inherit a removed home).
#include "support/EnvironmentGuard.h"
#include "support/ScratchDir.h"

#include <QString>

#include <memory>
#include <vector>

namespace kestrine::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }

private:
    ScratchDir dir_;
    std::vector<std::unique_ptr<EnvironmentGuard>> variables_;
};

} // namespace kestrine::test
