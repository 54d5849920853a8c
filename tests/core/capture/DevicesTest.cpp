/*
 * Checks the rules that choose cameras, capture formats and app behaviour, using plain values
 * instead of real devices. Most tests run a table of cases through one function and compare the
 * result. The camera rules share a pattern: suspended cameras are passed over, and a missing
 * choice is an empty optional, which the helpers turn into the text "none" so that a table can
 * hold plain ids. The remaining tests cover the raw values and equality of the records, the
 * watchdog's time limits, and when the app may quit or record.
 */
#include "core/capture/Devices.h"

#include "platform/capture/CaptureDevice.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using namespace kestrine;
namespace DeviceType = platform::capture::DeviceType;

// Cameras are not suspended unless a case says so, which keeps the paused ones easy to spot in the
// tables.
CameraInfo cam(const char* id, const char* name, CameraKind kind, bool suspended = false)
{
    return {QString::fromUtf8(id), QString::fromUtf8(name), kind, suspended};
}

std::vector<QString> ids(const std::vector<CameraInfo>& cameras)
{
    std::vector<QString> out;
    for (const auto& c : cameras)
        out.push_back(c.id);
    return out;
}

// No camera in these tables has the id "none", so the word can't be mistaken for a real choice.
QString idOf(const std::optional<CameraInfo>& camera)
{
    return camera ? camera->id : QStringLiteral("none");
}

TEST(CameraKind, TextsAndRawValues)
{
    struct Case {
        CameraKind kind;
        const char* raw;
        const char* label;
        const char* symbol;
    } cases[] = {
        {CameraKind::builtIn, "builtIn", "Computer camera", "laptopcomputer"},
        {CameraKind::iPhone, "iPhone", "iPhone (Continuity)", "iphone"},
        {CameraKind::external, "external", "External camera", "web.camera"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.kind), QString::fromUtf8(c.raw));
        EXPECT_EQ(label(c.kind), QString::fromUtf8(c.label));
        EXPECT_EQ(symbolName(c.kind), QString::fromUtf8(c.symbol));
        // Reading the raw text back must give the same kind, so a stored value survives a round
        // trip.
        EXPECT_EQ(fromRaw<CameraKind>(QString::fromUtf8(c.raw)), c.kind);
    }
    // Raw values match exactly: other capitals, a leading space or an empty text give no kind
    // rather than a default.
    for (const char* other : {"builtin", "IPHONE", "External", "", " external", "camera"})
        EXPECT_EQ(fromRaw<CameraKind>(QString::fromUtf8(other)), std::nullopt) << other;
}

TEST(DeviceRecords, EqualityAndHashing)
{
    const CameraInfo a = cam("A", "Cam", CameraKind::external);
    CameraInfo suspended = a;
    suspended.isSuspended = true;
    EXPECT_EQ(a, cam("A", "Cam", CameraKind::external));
    EXPECT_NE(a, suspended);
    EXPECT_NE(a, cam("A", "Cam", CameraKind::builtIn));
    EXPECT_EQ(qHash(a), qHash(cam("A", "Cam", CameraKind::external)));
    // Three entries go in and two stay. The equal pair collapses, while the suspended copy counts
    // as a different camera even though its id is the same.
    EXPECT_EQ((QSet<CameraInfo>{a, cam("A", "Cam", CameraKind::external), suspended}).size(), 2);

    EXPECT_EQ((MicrophoneInfo{"m", "Mic"}), (MicrophoneInfo{"m", "Mic"}));
    EXPECT_NE((MicrophoneInfo{"m", "Mic"}), (MicrophoneInfo{"m", "Mic 2"}));

    // Wishes: both ids absent, or the same text; and the same kind.
    EXPECT_EQ((ReconnectWish{std::nullopt, CameraKind::iPhone}), (ReconnectWish{std::nullopt, CameraKind::iPhone}));
    EXPECT_EQ((ReconnectWish{QString("x"), CameraKind::iPhone}), (ReconnectWish{QString("x"), CameraKind::iPhone}));
    EXPECT_NE((ReconnectWish{QString("x"), CameraKind::iPhone}), (ReconnectWish{std::nullopt, CameraKind::iPhone}));
    // An id that is present but empty is not the same as no id, and the set below must keep both.
    EXPECT_NE((ReconnectWish{QString(""), CameraKind::iPhone}), (ReconnectWish{std::nullopt, CameraKind::iPhone}));
    EXPECT_NE((ReconnectWish{QString("x"), CameraKind::iPhone}), (ReconnectWish{QString("x"), CameraKind::builtIn}));
    EXPECT_EQ((QSet<ReconnectWish>{{std::nullopt, CameraKind::iPhone}, {QString(""), CameraKind::iPhone}}).size(), 2);
}

TEST(DeviceRules, CameraDeviceTypesInOrder)
{
    const std::vector<QString> expected{"builtInWideAngleCamera", "continuityCamera", "external"};
    EXPECT_EQ(DeviceRules::cameraDeviceTypes(), expected);
    // The same address both times: the list is returned by reference to one stored object, not
    // built anew for each call.
    EXPECT_EQ(&DeviceRules::cameraDeviceTypes(), &DeviceRules::cameraDeviceTypes());
}

TEST(DeviceRules, Classify)
{
    // When the type doesn't decide, iPhone words win over FaceTime words, as the case with
    // "facetime" and "iphone" shows. Name and model are joined by a space, so "Face" and "time"
    // become "Face time", which doesn't contain "facetime", and the camera stays external.
    struct Case {
        QString type;
        const char* name;
        const char* model;
        CameraKind kind;
    } cases[] = {
        // The type decides first.
        {DeviceType::continuityCamera, "FaceTime HD Camera", "", CameraKind::iPhone},
        {DeviceType::builtInWideAngleCamera, "Some iPhone", "continuity", CameraKind::builtIn},
        // Then the words of name and model, without regard to case.
        {DeviceType::external, "FaceTime HD Camera", "UVC 1,2", CameraKind::builtIn},
        {DeviceType::external, "Camera", "iPhone15,3", CameraKind::iPhone},
        {DeviceType::external, "Desk View (CONTINUITY)", "", CameraKind::iPhone},
        {DeviceType::external, "facetime", "iphone", CameraKind::iPhone},
        {DeviceType::external, "USB Webcam", "C920", CameraKind::external},
        // The words may straddle the space that joins name and model.
        {DeviceType::external, "Face", "time", CameraKind::external},
        {QStringLiteral("other"), "Logitech", "", CameraKind::external},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceRules::classify(c.type, QString::fromUtf8(c.name), QString::fromUtf8(c.model)), c.kind)
            << c.name << " / " << c.model;
}

TEST(DeviceRules, SortedByKindThenNameInScalarOrder)
{
    // Kinds come in the order built-in, iPhone, external, and names are compared only within a
    // kind. The sort must be stable, or cameras with equal names could swap places in the list.
    struct Case {
        std::vector<CameraInfo> in;
        std::vector<QString> out;
    } cases[] = {
        {{cam("a", "A", CameraKind::external), cam("z", "Z", CameraKind::builtIn), cam("b", "B", CameraKind::iPhone)},
         {"z", "b", "a"}},
        // Capitals first: no locale.
        {{cam("1", "b", CameraKind::builtIn), cam("2", "B", CameraKind::builtIn)}, {"2", "1"}},
        // Equal kind and name keep their order.
        {{cam("1", "Same", CameraKind::external), cam("2", "Same", CameraKind::external),
          cam("3", "Same", CameraKind::external)},
         {"1", "2", "3"}},
        // The composed form decides: "é" as e + combining acute equals the single é, so input order stays.
        {{cam("composed", "Cam\u00e9", CameraKind::external), cam("decomposed", "Came\u0301", CameraKind::external)},
         {"composed", "decomposed"}},
        // Scalar values, not UTF-16 units: U+1F4F7 (a surrogate pair) sorts after U+FF21.
        {{cam("emoji", "\U0001F4F7", CameraKind::external), cam("wide", "\uFF21", CameraKind::external)},
         {"wide", "emoji"}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(DeviceRules::sorted(c.in)), c.out);
}

TEST(DeviceRules, AvailableAndInitialCamera)
{
    const auto ext = cam("ext", "Ext", CameraKind::external);
    const auto phonePaused = cam("phone", "Phone", CameraKind::iPhone, true);
    const auto builtIn = cam("laptop", "Laptop", CameraKind::builtIn);
    const auto builtInPaused = cam("laptop", "Laptop", CameraKind::builtIn, true);

    EXPECT_EQ(ids(DeviceRules::available({ext, phonePaused, builtIn})), (std::vector<QString>{"ext", "laptop"}));

    // The order of choice is the preferred camera, then a built-in one, then the first in the
    // list, each only if it isn't suspended. With every camera suspended the answer is none, even
    // for the preferred id.
    struct Case {
        std::vector<CameraInfo> cameras;
        std::optional<QString> preferred;
        const char* expected;
    } cases[] = {
        {{ext, builtIn}, QString("ext"), "ext"},
        {{ext, builtIn}, std::nullopt, "laptop"},
        {{ext, builtIn}, QString("missing"), "laptop"},
        // A suspended preferred camera is passed over; without a built-in one, the first available.
        {{phonePaused, ext}, QString("phone"), "ext"},
        {{builtInPaused, ext}, std::nullopt, "ext"},
        {{phonePaused, builtInPaused}, QString("phone"), "none"},
        {{}, QString("x"), "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idOf(DeviceRules::initialCamera(c.cameras, c.preferred)), QString::fromUtf8(c.expected));
}

TEST(DeviceRules, Fallback)
{
    const auto ext = cam("ext", "Ext", CameraKind::external);
    const auto ext2 = cam("ext2", "Ext 2", CameraKind::external);
    const auto phone = cam("phone", "Phone", CameraKind::iPhone);
    const auto laptop = cam("laptop", "Laptop", CameraKind::builtIn);
    const auto laptopPaused = cam("laptop", "Laptop", CameraKind::builtIn, true);
    // The lost camera is left out even if it is still listed, as are suspended ones. The order is
    // built-in, external, iPhone, which differs from the sorted list, where iPhones come before
    // external cameras: with a phone and two external cameras, "ext2" wins because it is the first
    // external one.
    struct Case {
        std::vector<CameraInfo> cameras;
        const char* lost;
        const char* expected;
    } cases[] = {
        {{ext, phone}, "ext", "phone"},
        {{ext}, "ext", "none"},
        {{ext, laptop}, "phone", "laptop"}, // built-in before external, whatever the order
        {{phone, ext2, ext}, "laptop", "ext2"},
        {{phone, laptopPaused, ext}, "ext", "phone"},
        {{}, "x", "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idOf(DeviceRules::fallback(c.cameras, QString::fromUtf8(c.lost))), QString::fromUtf8(c.expected))
            << c.lost;
}

TEST(DeviceRules, ReconnectTarget)
{
    const auto phone = cam("phone", "Phone", CameraKind::iPhone);
    const auto phonePaused = cam("phone", "Phone", CameraKind::iPhone, true);
    const auto phone2 = cam("phone2", "Phone 2", CameraKind::iPhone);
    const auto laptop = cam("laptop", "Laptop", CameraKind::builtIn);
    // Without a wish nothing is chosen. Otherwise the wished id is tried first, then the first
    // usable camera of the wished kind. There is no step to another kind: with the phone paused
    // and only the laptop left, the result is none.
    struct Case {
        std::vector<CameraInfo> cameras;
        std::optional<ReconnectWish> wish;
        const char* expected;
    } cases[] = {
        {{laptop, phone}, std::nullopt, "none"},
        {{laptop, phone2, phone}, ReconnectWish{QString("phone"), CameraKind::iPhone}, "phone"},
        {{laptop, phone2}, ReconnectWish{QString("gone"), CameraKind::iPhone}, "phone2"},
        {{phonePaused, phone2}, ReconnectWish{QString("phone"), CameraKind::iPhone}, "phone2"},
        {{phonePaused, laptop}, ReconnectWish{QString("phone"), CameraKind::iPhone}, "none"},
        {{laptop, phone2}, ReconnectWish{std::nullopt, CameraKind::iPhone}, "phone2"},
        // The wished id wins over the kind.
        {{laptop, phone}, ReconnectWish{QString("laptop"), CameraKind::iPhone}, "laptop"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idOf(DeviceRules::reconnectTarget(c.cameras, c.wish)), QString::fromUtf8(c.expected));
}

TEST(FormatRules, BestIndex)
{
    // Formats slower than the wanted rate less 0.5 are dropped, unless that would drop all of
    // them. Of those within the width limit, 16:9 ones go first and the largest area wins; if none
    // is narrow enough, the smallest area wins. Ties go to the earliest. For example, 2000x1000 at
    // 15 is dropped for its rate, then 4000x3000 (12 million pixels) beats 6000x3000 (18 million),
    // giving index 1.
    struct Case {
        std::vector<FormatCandidate> formats;
        int maxWidth;
        double rate;
        std::optional<int> expected;
    } cases[] = {
        {{{1280, 720, 30}, {1920, 1080, 30}, {3840, 2160, 30}}, 1920, 30, 1},
        {{{1920, 1440, 30}, {1920, 1080, 30}}, 1920, 30, 1}, // 16:9 over the larger 4:3
        {{{640, 480, 60}, {1920, 1080, 15}}, 1920, 30, 0},   // rate first
        {{{1920, 1080, 25}, {1280, 720, 25}}, 1920, 30, 0},  // none fast enough: all stay
        {{{4032, 3024, 30}, {3840, 2160, 30}}, 1920, 30, 1}, // none narrow enough: smallest area
        {{{1920, 1080, 30}, {1920, 1080, 30}}, 1920, 30, 0},
        {{}, 1920, 30, std::nullopt},
        {{{1920, 1080, 29.5}, {1280, 720, 30}}, 1920, 30, 0}, // 29.5 is fast enough
        {{{1920, 1080, 29.49}, {1280, 720, 30}}, 1920, 30, 1},
        {{{1280, 720, 0}, {640, 480, 30}}, 1920, 30, 1},       // no ranges listed: rate 0
        {{{2000, 1000, 15}, {4000, 3000, 30}, {6000, 3000, 30}}, 1920, 30, 1}, // smallest of the fast ones
        {{{4000, 3000, 30}, {3000, 4000, 30}}, 1920, 30, 0},   // equal areas: the earliest
        {{{1024, 768, 30}, {1440, 1080, 30}}, 1920, 30, 1},    // no 16:9: the largest of all
        {{{1280, 720, 30}, {1280, 720, 30}, {1920, 1080, 30}}, 1280, 30, 0},
    };
    // The optional holds an index into the list as given, so dropping formats along the way must
    // not renumber the rest.
    for (const auto& c : cases)
        EXPECT_EQ(FormatRules::bestIndex(c.formats, c.maxWidth, c.rate), c.expected)
            << c.formats.size() << " formats, first " << (c.formats.empty() ? 0 : c.formats[0].width);
}

TEST(CameraWatchdog, FrozenAndTimeSinceStart)
{
    // Both limits must be passed, not just reached: more than 3 s without a frame and more than 6
    // s since the switch. The second keeps a camera that is still starting up from being reported
    // as frozen.
    struct Frozen {
        double sinceFrame, sinceSwitch;
        bool frozen;
    } frozen[] = {
        {3.0, 10, false}, // exactly the threshold
        {3.01, 10, true},
        {10, 6.0, false}, // exactly the grace
        {10, 6.01, true},
        {0, 100, false},
    };
    for (const auto& c : frozen)
        EXPECT_EQ(CameraWatchdog::isFrozen(c.sinceFrame, c.sinceSwitch, 3, 6), c.frozen)
            << c.sinceFrame << " " << c.sinceSwitch;

    // The time counts from the later of the second and third arguments: 110 - 105 is 5, and with 0
    // as the second it is 110 - 100, or 10. With no third value the result is 0, whatever the
    // second one is.
    EXPECT_DOUBLE_EQ(CameraWatchdog::secondsSinceStart(110, 105, 100.0), 5);
    EXPECT_DOUBLE_EQ(CameraWatchdog::secondsSinceStart(110, 0, 100.0), 10);
    EXPECT_DOUBLE_EQ(CameraWatchdog::secondsSinceStart(110, 105, std::nullopt), 0);
}

TEST(AppRules, QuitAndRecord)
{
    // Runs through all eight combinations of the three flags; only the one with none set may quit.
    for (int bits = 0; bits < 8; ++bits) {
        const bool recording = bits & 1, starting = bits & 2, dock = bits & 4;
        EXPECT_EQ(AppRules::quitsWhenLastWindowCloses(recording, starting, dock), bits == 0) << bits;
    }
    // Screen mode depends only on the screen permission, so a working camera doesn't help in the
    // second case. Camera mode needs the camera both switched on and present, and ignores the
    // screen permission.
    struct Case {
        bool screenMode, cameraOn, hasCamera, screenAllowed, can;
    } cases[] = {
        {true, false, false, true, true},   {true, true, true, false, false}, {false, true, true, false, true},
        {false, true, false, true, false}, {false, false, true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppRules::canRecord(c.screenMode, c.cameraOn, c.hasCamera, c.screenAllowed), c.can);
}

} // namespace
