/*
 * Shows an editor window over a model for a test, with the application's style and palette set and
 * animations off. Both ways of opening fill the model first, build the view on it and then process
 * events once, so a test starts with a window already shown. After a model change, settleViews
 * brings the widgets up to date before they are looked at.
 */
#include "EditorWindowFixture.h"

#include "app/kit/Kit.h"
#include "app/kit/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyleFactory>

namespace kestrine::test {

EditorWindowLook::EditorWindowLook()
{
    Animations::setEnabled(false);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(Theme::darkPalette());
}

EditorWindowLook::~EditorWindowLook() { Animations::setEnabled(true); }

EditorWindowFixture::~EditorWindowFixture()
{
    // The views read the model while they live: they go first.
    view.reset();
    // Drops the fixture's own share only; takeRig and opened are destroyed after this body.
    model.reset();
}

void EditorWindowFixture::open(double seconds, const std::function<void(EditorServices&)>& adjust)
{
    opened = std::make_unique<OpenedModel>(seconds, adjust);
    model = opened->model;
    view = std::make_unique<EditorView>(model);
    view->resize(1088, 700);
    view->show();
    QApplication::processEvents();
}

void EditorWindowFixture::openTake(const QString& name)
{
    const QString movie = QDir(sharedPointerTakes()).filePath(name);
    // Must come before the model opens, or edits saved by an earlier run could load with the
    // recording.
    QFile::remove(EditDecisions::url(movie));
    takeRig = std::make_unique<EditorRig>();
    model = takeRig->open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *takeRig->clock));
    ASSERT_TRUE(processEventsUntil([&] { return model->studio() != nullptr; }));
    view = std::make_unique<EditorView>(model);
    view->resize(1088, 900);
    view->show();
    QApplication::processEvents();
}

platform::image::Bitmap EditorWindowFixture::solidStill(int width, int height, const QColor& color)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    picture.fill(color);
    return platform::image::Bitmap::fromQImage(picture);
}

void settleViews()
{
    QApplication::processEvents();
    // processEvents alone leaves deferred deletions pending, so widgets released with deleteLater
    // are deleted here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::function<void(EditorServices&)> EditorWindowFixture::stillOf(const platform::image::Bitmap& picture)
{
    // Both lambdas hold the picture by value, since the service is called after stillOf has
    // returned.
    return [picture](EditorServices& services) {
        services.still = [picture](const EditorServices::AssetPtr&, const EditorServices::StudioPtr&, double, double) {
            return std::optional<platform::image::Bitmap>(picture);
        };
    };
}

} // namespace kestrine::test
