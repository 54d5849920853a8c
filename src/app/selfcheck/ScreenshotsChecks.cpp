#include "app/selfcheck/ScreenshotsChecks.h"

#include "app/editor/EditorModel.h"
#include "app/selfcheck/EditorCheck.h"
#include "app/selfcheck/RunLoop.h"
#include "app/selfcheck/SmokeTest.h"

#include <QFileInfo>

#include <memory>

namespace kestrine::Screenshots {

namespace {

using RunLoop::runFor;
using SmokeTest::printLine;

// The editor model on `movie` once it has a duration or `limit` seconds have passed.
std::shared_ptr<EditorModel> openEditor(const QString& movie, double limit)
{
    auto model = EditorModel::open(QFileInfo(movie).absoluteFilePath());
    RunLoop::runUntil([&] { return model->duration() != 0; }, limit, 0.1);
    if (model->duration() == 0)
        printLine(QStringLiteral("not loaded: ") + movie);
    return model;
}

} // namespace

bool checkEditor(const QString& movie)
{
    const auto model = openEditor(movie, 8);
    runFor(1.5);
    return EditorCheck::run(*model, runFor, [](const QString& name, bool passed) {
        printLine((passed ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name);
    });
}

} // namespace kestrine::Screenshots
