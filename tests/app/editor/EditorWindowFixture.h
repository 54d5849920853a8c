#pragma once
// The editor window's views as the application shows them (animations off, the dark palette,
// the application's style), and a window over a model of a movie of known length.
#include "app/editor/EditorView.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QScrollArea>

#include <memory>

namespace kestrine::test {

// The events of this turn handled and the widgets let go of deleted.
void settleViews();

// The look of the application's windows while a test lives.
class EditorWindowLook : public ::testing::Test {
protected:
    EditorWindowLook();
    ~EditorWindowLook() override;
};

class EditorWindowFixture : public EditorWindowLook {
protected:
    ~EditorWindowFixture() override;
    // A window of 1088 × 700 points over a model of a movie `seconds` long, shown; `adjust`
    // changes the model's services first.
    void open(double seconds = 100, const std::function<void(EditorServices&)>& adjust = {});
    // A window of 1088 × 900 points over one of the recordings of sharedPointerTakes ("Drawn.mov"
    // or "Burnt.mov"), shown once its project is loaded; the recording's saved edits go first.
    void openTake(const QString& name);
    // Services whose pads and crop controls get `picture` for every still.
    static std::function<void(EditorServices&)> stillOf(const platform::image::Bitmap& picture);
    // A still of one colour.
    static platform::image::Bitmap solidStill(int width, int height, const QColor& color);
    // The inspector's page as built after the model's last change, as a `Page` (none when
    // another page is shown).
    template <class Page>
    Page* shownPage()
    {
        settleViews();
        return qobject_cast<Page*>(view->page()->widget());
    }


    std::unique_ptr<OpenedModel> opened;
    std::unique_ptr<EditorRig> takeRig; // the rig of openTake's model
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<EditorView> view;
};

} // namespace kestrine::test
