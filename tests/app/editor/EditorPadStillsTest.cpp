// The stills of the zoom aim pad and the blur pad: when one is asked for, which arrives, which is
// dropped (scripted, each still held until the test lets it through), and what a real movie and a
// real recording give.
#include "app/editor/EditorModel.h"

#include "support/ExportFixtures.h"
#include "support/ImageProbe.h"
#include "support/StudioFixtures.h"

#include "EditorTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace kestrine;
using namespace kestrine::test;
using platform::image::Bitmap;

namespace {

// The still seam, scripted: every request waits until the test releases it with a picture
// (`width` wide, so the test knows which arrived) or with none.
class ScriptedStills {
public:
    struct Request {
        double seconds = 0;
        double maxSize = 0;
        Gate gate;
        std::optional<Bitmap> picture;
    };
    ~ScriptedStills()
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : requests_)
            r->gate.open();
    }
    void install(EditorServices& services)
    {
        services.still = [this](const EditorServices::AssetPtr&, const EditorServices::StudioPtr&, double seconds,
                                double maxSize) {
            auto request = std::make_shared<Request>();
            request->seconds = seconds;
            request->maxSize = maxSize;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            request->gate.pass();
            return request->picture;
        };
    }
    // Requests made so far, once the pool has taken them up.
    std::size_t count() const
    {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    std::shared_ptr<Request> request(std::size_t i) const
    {
        std::lock_guard lock(mutex_);
        return requests_.at(i);
    }
    // Lets request i through with a picture `width` pixels wide (0: none).
    void release(std::size_t i, int width)
    {
        const auto r = request(i);
        if (width > 0)
            r->picture = Bitmap(width, 1, std::vector<std::uint8_t>(std::size_t(width) * 4, 128));
        r->gate.open();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Request>> requests_;
};

// A 60 s movie whose stills come from a ScriptedStills.
struct Pads {
    Pads()
    {
        EditorServices services = servicesOfLength(rig, 60);
        stills.install(services);
        model = openOpened(rig, services);
    }
    EditorRig rig;
    ScriptedStills stills;
    std::shared_ptr<EditorModel> model;

    bool requested(std::size_t n) { return processEventsUntil([&] { return stills.count() == n; }); }
    // No request beyond n comes.
    bool noMoreThan(std::size_t n)
    {
        settle(60);
        return stills.count() == n;
    }
    static int widthOf(const std::optional<Bitmap>& b) { return b ? b->width() : 0; }
};

} // namespace

// A still is made 0.2 s into its item, or at its end when the item is shorter; the aim pad's at
// most 640 pixels, the blur pad's at most 900.
TEST(EditorPadStills, TheMomentAndSizeOfAStill)
{
    struct Case {
        bool zoom;
        double start, end;
        double seconds, maxSize;
    };
    const Case cases[] = {
        {true, 10, 10.1, 10.1, 640},
        {true, 20, 23, 20.2, 640},
        {false, 10, 10.1, 10.1, 900},
        {false, 20, 25, 20.2, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.zoom ? "zoom " : "blur ") << c.start << "…" << c.end);
        Pads p;
        const QUuid item = QUuid::createUuid();
        if (c.zoom) {
            p.model->setZooms({{item, c.start, c.end, 2, std::nullopt}});
            p.model->setSelectedZoomID(item);
        } else {
            p.model->setBlurs({{item, c.start, c.end, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::blur, std::nullopt}});
            p.model->setSelectedBlurID(item);
        }
        ASSERT_TRUE(p.requested(1));
        EXPECT_NEAR(p.stills.request(0)->seconds, c.seconds, 1e-9);
        EXPECT_EQ(p.stills.request(0)->maxSize, c.maxSize);
        p.stills.release(0, 7);
        ASSERT_TRUE(processEventsUntil([&] { return Pads::widthOf(c.zoom ? p.model->aimImage() : p.model->blurImage()) == 7; }));
        // Selecting the same item again asks for nothing new.
        c.zoom ? p.model->setSelectedZoomID(item) : p.model->setSelectedBlurID(item);
        EXPECT_TRUE(p.noMoreThan(1));
    }
}

// A zoom edited while selected: its still is made again only when its moment moved by 0.5 s or
// more, and the old still shows until the new one arrives. A blur region's still is not made
// again while the region moves.
TEST(EditorPadStills, MovingAnItemReloadsOnlyFarEnough)
{
    Pads p;
    EditorModel& m = *p.model;
    const QUuid zoom = QUuid::createUuid(), blur = QUuid::createUuid();
    m.setZooms({{zoom, 10, 13, 2, std::nullopt}});
    m.setBlurs({{blur, 10, 13, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::blur, std::nullopt}});
    m.select(zoom);
    ASSERT_TRUE(p.requested(1));
    p.stills.release(0, 1);
    ASSERT_TRUE(processEventsUntil([&] { return Pads::widthOf(m.aimImage()) == 1; }));

    m.updateZoom(zoom, [](ZoomSegment& z) { z.start += 0.3; z.end += 0.3; });
    EXPECT_TRUE(p.noMoreThan(1));
    m.updateZoom(zoom, [](ZoomSegment& z) { z.start += 0.3; z.end += 0.3; }); // 0.6 from the still's moment
    ASSERT_TRUE(p.requested(2));
    EXPECT_NEAR(p.stills.request(1)->seconds, 10.8, 1e-9);
    EXPECT_EQ(Pads::widthOf(m.aimImage()), 1); // the old still until the new one comes
    p.stills.release(1, 2);
    ASSERT_TRUE(processEventsUntil([&] { return Pads::widthOf(m.aimImage()) == 2; }));

    m.setSelectedBlurID(blur);
    ASSERT_TRUE(p.requested(3));
    p.stills.release(2, 3);
    ASSERT_TRUE(processEventsUntil([&] { return Pads::widthOf(m.blurImage()) == 3; }));
    m.updateBlur(blur, [](BlurRegion& b) { b.start += 2; b.end += 2; });
    EXPECT_TRUE(p.noMoreThan(3));
    EXPECT_EQ(Pads::widthOf(m.blurImage()), 3);
}

// Stills that arrive for an item no longer asked for are dropped: A then B shows only B's, in
// either order of arrival; a selection cleared during a load leaves the pad empty.
TEST(EditorPadStills, AStillForAnItemNoLongerAskedForIsDropped)
{
    for (const bool bFirst : {true, false}) {
        SCOPED_TRACE(bFirst ? "B's still first" : "A's still first");
        Pads p;
        EditorModel& m = *p.model;
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        m.setZooms({{a, 10, 13, 2, std::nullopt}, {b, 20, 23, 2, std::nullopt}});
        m.setSelectedZoomID(a);
        ASSERT_TRUE(p.requested(1));
        m.setSelectedZoomID(b);
        ASSERT_TRUE(p.requested(2));
        EXPECT_EQ(m.aimImage(), std::nullopt);
        p.stills.release(bFirst ? 1 : 0, bFirst ? 20 : 10);
        p.stills.release(bFirst ? 0 : 1, bFirst ? 10 : 20);
        ASSERT_TRUE(processEventsUntil([&] { return Pads::widthOf(m.aimImage()) == 20; }));
        settle(60);
        EXPECT_EQ(Pads::widthOf(m.aimImage()), 20);
    }

    Pads p;
    EditorModel& m = *p.model;
    const QUuid blur = QUuid::createUuid();
    m.setBlurs({{blur, 10, 13, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::blur, std::nullopt}});
    m.setSelectedBlurID(blur);
    ASSERT_TRUE(p.requested(1));
    m.setSelectedBlurID(std::nullopt);
    p.stills.release(0, 5);
    settle(60);
    EXPECT_EQ(m.blurImage(), std::nullopt);
    // Selected again: a fresh request, since the record went with the selection.
    m.setSelectedBlurID(blur);
    ASSERT_TRUE(p.requested(2));
}

// A still that cannot be made leaves the pad empty and reports nothing.
TEST(EditorPadStills, AMovieWithoutAPictureGivesNoStill)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("voice.mov");
    PatternMovie sound;
    sound.video = false;
    sound.audio.push_back(SoundTrack{QStringLiteral("Microphone"), true, {SoundStretch{2, 440, 0.25}}});
    writePatternMovie(movie, sound);
    EditorRig rig;
    std::atomic<int> made{0};
    EditorServices services = rig.services(true);
    const auto realStill = services.still;
    services.still = [&made, realStill](const EditorServices::AssetPtr& m, const EditorServices::StudioPtr& s, double t,
                                        double size) {
        auto picture = realStill(m, s, t, size);
        ++made;
        return picture;
    };
    auto model = EditorModel::open(movie, services);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    const QUuid item = QUuid::createUuid();
    model->setZooms({{item, 0.5, 1.5, 2, std::nullopt}});
    model->select(item);
    std::optional<std::optional<Bitmap>> direct;
    model->pictureStill(1, [&](std::optional<Bitmap> b) { direct = std::move(b); });
    ASSERT_TRUE(processEventsUntil([&] { return made == 2 && direct.has_value(); }));
    settle(30);
    EXPECT_EQ(*direct, std::nullopt);
    EXPECT_EQ(model->aimImage(), std::nullopt);
    EXPECT_EQ(model->loadError(), std::nullopt);
}

// A 1920 × 1080 movie: its stills keep their shape within 900 (640) pixels.
TEST(EditorPadStills, AMoviesStillsAreItsOwnPictureScaledDown)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("wide.mov");
    PatternMovie wide;
    wide.width = 1920;
    wide.height = 1080;
    wide.endFrame = 30;
    wide.keyFrameInterval = 10;
    writePatternMovie(movie, wide);
    EditorRig rig;
    auto model = rig.open(movie, true);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));

    std::optional<std::optional<Bitmap>> direct;
    model->pictureStill(0.5, [&](std::optional<Bitmap> b) { direct = std::move(b); });
    const QUuid item = QUuid::createUuid();
    model->setZooms({{item, 0.2, 0.9, 2, std::nullopt}});
    model->select(item);
    ASSERT_TRUE(processEventsUntil([&] { return direct.has_value() && model->aimImage().has_value(); }));
    ASSERT_TRUE(direct->has_value());
    EXPECT_EQ((*direct)->width(), 900);
    EXPECT_NEAR((*direct)->height(), 506.25, 1);
    EXPECT_EQ(model->aimImage()->width(), 640);
    EXPECT_EQ(model->aimImage()->height(), 360);
    // Within half a second of 0.5 s (a key frame nearby will do).
    EXPECT_NEAR(frameNumberOf(**direct) / 30.0, 0.5, 0.5);
}

// A recording's still is its screen picture alone, not the recorded movie's.
TEST_F(SharedStudioTake, AStudioStillIsTheScreenAlone)
{
    EditorRig rig;
    auto model = rig.open(movie(), true);
    ASSERT_TRUE(processEventsUntil([&] { return model->studio() && model->duration() > 0; }));
    const QUuid blur = QUuid::createUuid();
    model->setBlurs({{blur, 1.0, 1.5, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::blur, std::nullopt}});
    model->setSelectedBlurID(blur);
    ASSERT_TRUE(processEventsUntil([&] { return model->blurImage().has_value(); }));
    const Bitmap& still = *model->blurImage();
    EXPECT_EQ(still.width(), 640);
    EXPECT_EQ(still.height(), 360);
    EXPECT_NEAR(frameNumberOf(still), 36, 1); // 1.2 s
    const Rgba field = pixelOf(still, 40, 120);
    EXPECT_NEAR(field.r, patternColours[0].r, 12);
    EXPECT_NEAR(field.g, patternColours[0].g, 12);
}
