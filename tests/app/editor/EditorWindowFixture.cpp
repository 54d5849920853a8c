#include "EditorWindowFixture.h"

#include "app/window/Kit.h"
#include "app/window/Theme.h"

#include <QApplication>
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
    model.reset();
}

void EditorWindowFixture::open(double seconds)
{
    opened = std::make_unique<OpenedModel>(seconds);
    model = opened->model;
    view = std::make_unique<EditorView>(model);
    view->resize(1088, 700);
    view->show();
    QApplication::processEvents();
}

} // namespace kestrine::test
