/*
 * Choices about cameras run from a raw device to one record: a classified kind indexes a small
 * table that supplies its texts and its sorting rank, and the selection rules then filter and
 * search lists of such records. The selection rules drop suspended cameras first and take the
 * first match, so the order of the incoming list settles ties. Results are copies, and an empty
 * optional means that nothing fits. The format, watchdog and application rules stand apart from
 * this path and work only from their arguments.
 */
#include "core/capture/Devices.h"

#include "platform/capture/CaptureDevice.h"

#include <QHashFunctions>
#include <QList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrine {

namespace DeviceType = platform::capture::DeviceType;

// ---- Camera kind ----

namespace {

struct KindFacts {
    const char* raw;
    const char* label;
    const char* symbol;
    int rank; // in the order of the camera lists
};

// In the order of the cases.
constexpr KindFacts kindFacts[] = {
    {"builtIn", "Computer camera", "laptopcomputer", 0},
    {"iPhone", "iPhone (Continuity)", "iphone", 1},
    {"external", "External camera", "web.camera", 2},
};

// The enum value itself is the index, so the table needs one row per kind in the enum's order. A
// new kind without a row would read past its end.
const KindFacts& facts(CameraKind kind)
{
    return kindFacts[std::size_t(kind)];
}

} // namespace

QString rawValue(CameraKind kind)
{
    return QString::fromLatin1(facts(kind).raw);
}

QString label(CameraKind kind)
{
    return QString::fromLatin1(facts(kind).label);
}

QString symbolName(CameraKind kind)
{
    return QString::fromLatin1(facts(kind).symbol);
}

template <>
std::optional<CameraKind> fromRaw<CameraKind>(QStringView raw)
{
    // Searches the same table that rawValue reads, which makes the two inverses. A kind left out
    // of allCameraKinds would never be found here.
    for (const CameraKind kind : allCameraKinds)
        if (raw == QLatin1String(facts(kind).raw))
            return kind;
    return std::nullopt;
}

// ---- Records ----

std::size_t qHash(const CameraInfo& camera, std::size_t seed) noexcept
{
    return qHashMulti(seed, camera.id, camera.name, int(camera.kind), camera.isSuspended);
}

std::size_t qHash(const MicrophoneInfo& microphone, std::size_t seed) noexcept
{
    return qHashMulti(seed, microphone.id, microphone.name);
}

std::size_t qHash(const ReconnectWish& wish, std::size_t seed) noexcept
{
    // Whether an id exists is hashed separately, because equality also tells a missing id from an
    // empty one and value_or alone would merge them.
    return qHashMulti(seed, wish.id.has_value(), wish.id.value_or(QString()), int(wish.kind));
}

// ---- Device rules ----

namespace DeviceRules {

namespace {

template <class Keep>
std::optional<CameraInfo> firstWhere(const std::vector<CameraInfo>& cameras, Keep keep)
{
    const auto found = std::find_if(cameras.begin(), cameras.end(), keep);
    if (found == cameras.end())
        return std::nullopt;
    // Returned by value, so the result outlives temporary lists such as the filtered one in
    // initialCamera.
    return *found;
}

std::optional<CameraInfo> firstOfKind(const std::vector<CameraInfo>& cameras, CameraKind kind)
{
    return firstWhere(cameras, [kind](const CameraInfo& c) { return c.kind == kind; });
}

std::optional<CameraInfo> firstWithID(const std::vector<CameraInfo>& cameras, const QString& id)
{
    return firstWhere(cameras, [&id](const CameraInfo& c) { return c.id == id; });
}

} // namespace

const std::vector<QString>& cameraDeviceTypes()
{
    static const std::vector<QString> types{DeviceType::builtInWideAngleCamera, DeviceType::continuityCamera,
                                            DeviceType::external};
    return types;
}

CameraKind classify(const QString& deviceType, const QString& name, const QString& modelID)
{
    // The two specific device types decide alone; the texts count only for other types. An
    // external device named "My iPhone" therefore becomes an iPhone camera.
    if (deviceType == DeviceType::continuityCamera)
        return CameraKind::iPhone;
    if (deviceType == DeviceType::builtInWideAngleCamera)
        return CameraKind::builtIn;
    // The space keeps a match from forming across the join: "Cam i" and "Phone1" must not read as
    // "iphone". Lower case makes the search ignore case.
    const QString words = (name + QLatin1Char(' ') + modelID).toLower();
    if (words.contains(QLatin1String("iphone")) || words.contains(QLatin1String("continuity")))
        return CameraKind::iPhone;
    if (words.contains(QLatin1String("facetime")))
        return CameraKind::builtIn;
    return CameraKind::external;
}

std::vector<CameraInfo> sorted(const std::vector<CameraInfo>& cameras)
{
    // Names compare as sequences of Unicode scalar values of their composed form: UTF-16 code
    // units would put characters beyond the basic plane before U+E000…U+FFFF.
    struct Keyed {
        int rank;
        QList<uint> name;
        // Points into the caller's list, so a key is valid only during this call.
        const CameraInfo* camera;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(cameras.size());
    // Keys are built once per camera instead of in each comparison. Composing first gives an
    // accented letter the same key whether it came as one character or two.
    for (const CameraInfo& c : cameras)
        keyed.push_back({facts(c.kind).rank, c.name.normalized(QString::NormalizationForm_C).toUcs4(), &c});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end());
    });
    std::vector<CameraInfo> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed)
        out.push_back(*k.camera);
    return out;
}

std::vector<CameraInfo> available(const std::vector<CameraInfo>& cameras)
{
    std::vector<CameraInfo> out;
    std::copy_if(cameras.begin(), cameras.end(), std::back_inserter(out),
                 [](const CameraInfo& c) { return !c.isSuspended; });
    return out;
}

std::optional<CameraInfo> initialCamera(const std::vector<CameraInfo>& cameras,
                                        const std::optional<QString>& systemPreferredID)
{
    // A preferred camera that is suspended is thus passed over as if it were absent.
    const std::vector<CameraInfo> ready = available(cameras);
    if (systemPreferredID)
        if (auto preferred = firstWithID(ready, *systemPreferredID))
            return preferred;
    if (auto builtIn = firstOfKind(ready, CameraKind::builtIn))
        return builtIn;
    if (!ready.empty())
        return ready.front();
    return std::nullopt;
}

std::optional<CameraInfo> fallback(const std::vector<CameraInfo>& cameras, const QString& lostID)
{
    std::vector<CameraInfo> others = available(cameras);
    // The lost camera may still be listed, as a frozen one can be, so it is removed by id before
    // the search.
    std::erase_if(others, [&lostID](const CameraInfo& c) { return c.id == lostID; });
    // External comes before iPhone here, unlike the ranks that sorted uses.
    for (const CameraKind kind : {CameraKind::builtIn, CameraKind::external, CameraKind::iPhone})
        if (auto found = firstOfKind(others, kind))
            return found;
    return std::nullopt;
}

std::optional<CameraInfo> reconnectTarget(const std::vector<CameraInfo>& cameras,
                                          const std::optional<ReconnectWish>& wish)
{
    if (!wish)
        return std::nullopt;
    const std::vector<CameraInfo> ready = available(cameras);
    if (wish->id)
        if (auto wished = firstWithID(ready, *wish->id))
            return wished;
    // Also reached when the wished id is absent or suspended, so a different camera of the same
    // kind can be returned.
    return firstOfKind(ready, wish->kind);
}

} // namespace DeviceRules

// ---- Format rules ----

namespace FormatRules {

std::optional<int> bestIndex(const std::vector<FormatCandidate>& candidates, int maxWidth, double frameRate)
{
    if (candidates.empty())
        return std::nullopt;
    // Multiplied as doubles, so large dimensions cannot overflow an int.
    const auto area = [&](int i) { return double(candidates[i].width) * double(candidates[i].height); };

    // These lists hold indexes into candidates, not formats, so the result still refers to the
    // caller's list.
    std::vector<int> fast;
    // For a wanted 30, a format of 29.97 passes the limit of 29.5 and one of 25 does not.
    for (int i = 0; i < int(candidates.size()); ++i)
        if (candidates[i].maxFrameRate >= frameRate - 0.5)
            fast.push_back(i);
    // With none fast enough, the frame rate stops mattering: the fastest format gets no
    // preference.
    if (fast.empty())
        for (int i = 0; i < int(candidates.size()); ++i)
            fast.push_back(i);

    std::vector<int> narrow;
    std::copy_if(fast.begin(), fast.end(), std::back_inserter(narrow),
                 [&](int i) { return candidates[i].width <= maxWidth; });
    if (narrow.empty()) {
        // Strictly smaller only, so equal areas keep the earliest.
        int best = fast.front();
        for (const int i : fast)
            if (area(i) < area(best))
                best = i;
        return best;
    }

    std::vector<int> wide;
    std::copy_if(narrow.begin(), narrow.end(), std::back_inserter(wide), [&](int i) {
        // 1920 × 1080 gives 1.778 and passes; 1280 × 800 gives 1.6 and does not.
        const double shape = double(candidates[i].width) / double(candidates[i].height);
        return std::fabs(shape - 16.0 / 9.0) < 0.02;
    });
    const std::vector<int>& shaped = wide.empty() ? narrow : wide;
    // With a width limit of 1920 and equal rates, 3840 × 2160, 1920 × 1440, 1920 × 1080 and 1280 ×
    // 720 give index 2: the first is too wide, and the larger second one is not 16:9.
    int best = shaped.front();
    for (const int i : shaped)
        if (area(i) > area(best))
            best = i;
    return best;
}

} // namespace FormatRules

// ---- Camera watchdog ----

namespace CameraWatchdog {

bool isFrozen(double secondsSinceFrame, double secondsSinceSwitch, double threshold, double grace)
{
    // Both limits are strict, and the grace holds back the verdict after a switch: with threshold
    // 3 and grace 5, 4 seconds without a frame are not a freeze 4 seconds after switching.
    return secondsSinceFrame > threshold && secondsSinceSwitch > grace;
}

double secondsSinceStart(double now, double lastSwitch, std::optional<double> runningSince)
{
    if (!runningSince)
        return 0;
    // With now 100, a switch at 90 and running since 96, the result is 4.
    return now - std::max(lastSwitch, *runningSince);
}

} // namespace CameraWatchdog

// ---- Application rules ----

namespace AppRules {

bool quitsWhenLastWindowCloses(bool isRecording, bool isStarting, bool dockOpen)
{
    return !isRecording && !isStarting && !dockOpen;
}

bool canRecord(bool screenMode, bool cameraOn, bool hasCamera, bool screenAllowed)
{
    // Each mode ignores the other's conditions: a missing camera does not stop a screen take, nor
    // a missing screen permission a camera take.
    if (screenMode)
        return screenAllowed;
    return cameraOn && hasCamera;
}

} // namespace AppRules

} // namespace kestrine
