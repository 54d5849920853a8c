#pragma once
// A temporary home folder: HOME and every XDG_* folder point into it while it lives.
#include "support/ScratchDir.h"

#include <QString>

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
};

} // namespace kestrine::test
