// Looks read from a presets file are held to what the look controls offer, so no file can ask
// the drawing for more than the largest look the controls make.
#include "core/look/ControlRange.h"
#include "core/look/Presets.h"
#include "core/look/SystemCursorBook.h"
#include "core/render/FrameRenderer.h"
#include "platform/foundation/Json.h"

#include "support/TestFrames.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>

using namespace kestrine;
using namespace kestrine::platform::image;
namespace json = kestrine::platform::json;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three presets (a gradient, a custom gradient and a colour background, the second with a
// device frame) and a start look, with every number of their looks and pointer styles at `v`.
QJsonObject libraryWithEveryNumberAt(double v)
{
    const QJsonObject colour{{"r", v}, {"g", v}, {"b", v}};
    const QJsonObject backgrounds[] = {
        {{"gradient", QJsonObject{{"index", v}}}},
        {{"customGradient", QJsonObject{{"from", colour}, {"to", colour}}}},
        {{"color", QJsonObject{{"_0", colour}}}},
    };
    QJsonArray presets;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject card{{"padding", v}, {"radius", v}, {"shadow", v}, {"device", i == 1}};
        const QJsonObject look{{"background", backgrounds[i]}, {"card", card}, {"zoomSpeed", "fast"},
                               {"motionBlur", "high"}};
        const QJsonObject cursor{{"size", v}, {"smoothing", v}, {"click", "pulse"}, {"clickSound", true},
                                 {"hideWhenIdle", false}};
        presets.append(QJsonObject{{"id", json::uuidText(QUuid::createUuid())},
                                   {"name", QStringLiteral("Preset %1").arg(i)},
                                   {"look", look},
                                   {"cursor", cursor}});
    }
    return {{"presets", presets}, {"start", presets[1]}};
}

// The library of a presets file holding `library` as its text.
PresetLibrary loadedFromFile(const QJsonObject& library)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("presets.json");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(library).toJson());
    file.close();
    return PresetLibrary::load(path);
}

// A number of a read look that is not there (a background of another case) fails every check.
template <class Case, class F>
double ofBackground(const LookPreset& preset, F&& number)
{
    const Case* c = preset.look.background.as<Case>();
    return c ? number(*c) : kNaN;
}

// Every number a look and a pointer style hold, with the range of the control that sets it
// (written out here as the controls show them) and its default.
struct Member {
    const char* name;
    double lower;
    double upper;
    double fallback;
    std::function<double(const PresetLibrary&)> read;
};

const std::vector<Member>& members()
{
    using Gradient = BackgroundKind::Gradient;
    using Custom = BackgroundKind::CustomGradient;
    using Colour = BackgroundKind::Color;
    static const std::vector<Member> table{
        {"card padding", 0, 0.2, 0.07, [](const PresetLibrary& l) { return l.presets[0].look.card.padding; }},
        {"card corners", 0, 0.08, 0.025, [](const PresetLibrary& l) { return l.presets[1].look.card.radius; }},
        {"card shadow", 0, 1, 0.55, [](const PresetLibrary& l) { return l.presets[2].look.card.shadow; }},
        {"start's padding", 0, 0.2, 0.07, [](const PresetLibrary& l) { return l.start->look.card.padding; }},
        {"pointer size", 1, 3, 1.5, [](const PresetLibrary& l) { return l.presets[0].cursor.size; }},
        {"pointer smoothing", 0, 1, 0.65, [](const PresetLibrary& l) { return l.presets[2].cursor.smoothing; }},
        {"gradient row", 0, 7, 0,
         [](const PresetLibrary& l) { return ofBackground<Gradient>(l.presets[0], [](auto& g) { return double(g.index); }); }},
        {"custom gradient start red", 0, 1, 0,
         [](const PresetLibrary& l) { return ofBackground<Custom>(l.presets[1], [](auto& g) { return g.from.r; }); }},
        {"custom gradient end blue", 0, 1, 0,
         [](const PresetLibrary& l) { return ofBackground<Custom>(l.presets[1], [](auto& g) { return g.to.b; }); }},
        {"colour green", 0, 1, 0,
         [](const PresetLibrary& l) { return ofBackground<Colour>(l.presets[2], [](auto& c) { return c.color.g; }); }},
    };
    return table;
}

constexpr double kFileNumbers[] = {1e300, -1e300, 1e6, 50, 0, -1};

// How much more address space a child may take to draw, over what it holds once its drawing
// threads run: a frame of the largest look the controls make at 640 × 360 needs a small part
// of it; a padding of 50 alone used to take 1.4 GB.
constexpr rlim_t kDrawingBudget = rlim_t(1) << 30;

// The address space this process holds now, in bytes.
rlim_t addressSpaceInUse()
{
    QFile statm(QStringLiteral("/proc/self/statm")); // the first field: pages mapped
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
}

// The look of `preset` as the live frame and as an export frame with motion blur and a click
// ring, at 640 × 360, over a screen, a camera bubble and the drawn pointer.
void drawFrames(const FrameRenderer& renderer, const LookPreset& preset)
{
    const QSizeF size(640, 360);
    const auto screen = test::testScreen(1280, 800);
    const std::optional<FrameRenderer::Bubble> bubble = FrameRenderer::Bubble{test::testCamera(320, 240),
                                                                              QRectF(0.75, 0.7, 0.2, 0.25)};
    std::optional<CursorDraw> cursor = CursorDraw{};
    if (const auto arrow = SystemCursorBook::arrow())
        cursor->sprites = CursorSprites({arrow->first}, {{0, arrow->second}});
    cursor->style = preset.cursor;
    cursor->pixelsPerPoint = 2;
    cursor->frame.point = QPointF(0.4, 0.5);
    cursor->frame.clickAges = {0.1};
    // A background without a picture of its own ("as recorded") shows the card on the
    // built-in backdrop, as a take's recorded backdrop would.
    auto backdrop = renderer.makeBackground(preset.look.background, size, std::nullopt);
    if (!backdrop)
        backdrop = renderer.makeBackdrop(std::nullopt, size);
    if (!backdrop)
        std::exit(2);

    auto live = PixelBuffer::create(PixelFormat::BGRA, 640, 360);
    renderer.renderZoomed(screen, QRectF(0, 0, 1, 1), bubble, backdrop, cursor, preset.look.card, true, *live);

    std::vector<FrameRenderer::MotionSample> motion;
    for (double shift : {0.0, 0.05, 0.1})
        motion.push_back({QRectF(shift, 0, 0.5, 0.5), std::nullopt});
    const Image frame = renderer.composeZoomed(screen, QRectF(0, 0, 0.5, 0.5), bubble, backdrop, size, {}, 0, cursor,
                                               preset.look.card, motion, false);
    auto exported = PixelBuffer::create(PixelFormat::BGRA, 640, 360);
    renderer.render(frame, *exported);
}

// Draws every preset of `library` in a process that may take only kDrawingBudget more address
// space once it has drawn the built-in look: exits with 0 when every frame was drawn, 1 when
// memory ran out.
[[noreturn]] void drawWithinBoundedMemory(const PresetLibrary& library)
{
    // Each drawing thread would otherwise reserve a malloc arena of its own, tens of megabytes
    // of address space apiece, however little it uses.
    mallopt(M_ARENA_MAX, 2);
    try {
        const FrameRenderer renderer;
        drawFrames(renderer, PresetLibrary::standardStart());
        const rlim_t bound = addressSpaceInUse() + kDrawingBudget;
        const rlimit limit{bound, bound};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            std::exit(3);
        for (const LookPreset& preset : library.presets)
            drawFrames(renderer, preset);
    } catch (const std::bad_alloc&) {
        std::exit(1);
    }
    std::exit(0);
}

} // namespace

TEST(LookFromAFile, EveryNumberIsHeldToItsControlsRange)
{
    for (const double v : kFileNumbers) {
        SCOPED_TRACE(v);
        const PresetLibrary library = loadedFromFile(libraryWithEveryNumberAt(v));
        ASSERT_EQ(library.presets.size(), 3u);
        ASSERT_TRUE(library.start);
        for (const Member& m : members())
            EXPECT_EQ(m.read(library), std::clamp(v, m.lower, m.upper)) << m.name;
    }
    // JSON text cannot hold NaN or the infinities; a look built in memory can, and each such
    // number costs only its own member, which takes its default.
    for (const double v : {kNaN, kInfinity, -kInfinity}) {
        SCOPED_TRACE(v);
        const PresetLibrary library = json::decode<PresetLibrary>(libraryWithEveryNumberAt(v));
        ASSERT_EQ(library.presets.size(), 3u);
        for (const Member& m : members())
            EXPECT_EQ(m.read(library), m.fallback) << m.name;
    }
}

TEST(LookFromAFile, TheHeldExtremesDrawWithinBoundedMemory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const double v : kFileNumbers) {
        SCOPED_TRACE(v);
        const PresetLibrary library = loadedFromFile(libraryWithEveryNumberAt(v));
        ASSERT_EQ(library.presets.size(), 3u);
        EXPECT_EXIT(drawWithinBoundedMemory(library), testing::ExitedWithCode(0), "");
    }
}

TEST(LookFromAFile, ALookWithinRangeReadsBackIdentical)
{
    // The ends of every range and numbers with no short decimal form.
    LookPreset ends{QUuid::createUuid(), QStringLiteral("Ends"),
                    LookStyle{BackgroundKind::customGradient({0, 1, 1.0 / 3.0}, {1, 0, 0.1}),
                              CardStyle{0.2, 0.08, 1, true}, ZoomSpeed::slow, MotionBlur::off},
                    CursorStyle{3, 1, CursorStyle::ClickEffect::none, true, true}};
    LookPreset low{QUuid::createUuid(), QStringLiteral("Low"),
                   LookStyle{BackgroundKind::gradient(7), CardStyle{0, 0, 0, false}, ZoomSpeed::fast, MotionBlur::high},
                   CursorStyle{1, 0, CursorStyle::ClickEffect::ring, false, false}};
    LookPreset odd{QUuid::createUuid(), QStringLiteral("Odd"),
                   LookStyle{BackgroundKind::color({0.1, 2.0 / 3.0, 1e-300}), CardStyle{0.2 / 3, 0.08 / 7, 0.55, false},
                             ZoomSpeed::medium, MotionBlur::low},
                   CursorStyle{4.0 / 3.0, 0.3, CursorStyle::ClickEffect::pulse, false, true}};
    PresetLibrary library;
    library.presets = {ends, low, odd, {QUuid::createUuid(), "First row", {BackgroundKind::gradient(0)}, {}}};
    library.useForNewRecordings(odd);

    QTemporaryDir dir;
    const QString path = dir.filePath("presets.json");
    library.save(path);
    const PresetLibrary read = PresetLibrary::load(path);
    EXPECT_EQ(read, library);

    // Written again, the file is the same to the byte.
    QFile first(path);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray before = first.readAll();
    first.close();
    const QString again = dir.filePath("again.json");
    read.save(again);
    QFile second(again);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), before);
}

TEST(ControlRange, HoldsANumberToTheNearerEndAndTurnsNonFiniteIntoTheFallback)
{
    const ControlRange range{1, 3};
    const struct {
        double v;
        double held;
    } cases[] = {{1, 1}, {2.25, 2.25}, {3, 3}, {0.999, 1}, {-1e300, 1}, {3.0001, 3}, {1e300, 3},
                 {kNaN, 1.5}, {kInfinity, 1.5}, {-kInfinity, 1.5}};
    for (const auto& c : cases)
        EXPECT_EQ(range.held(c.v, 1.5), c.held) << c.v;

    // Read from a file: missing and null are the fallback too; another type still fails.
    const json::Decoder d(QJsonObject{{"n", 9}, {"none", QJsonValue::Null}, {"text", "2"}});
    EXPECT_EQ(range.read(d.member("n"), 1.5), 3);
    EXPECT_EQ(range.read(d.member("none"), 1.5), 1.5);
    EXPECT_EQ(range.read(d.member("missing"), 1.5), 1.5);
    EXPECT_THROW(range.read(d.member("text"), 1.5), json::DecodingError);
}
