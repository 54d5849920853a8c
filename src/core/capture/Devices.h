#pragma once
// The recorder's decisions about cameras, kept apart from the devices themselves: the camera
// and microphone records the device catalog makes, and pure rules that classify and order
// cameras, pick the first camera, a fallback and the camera to return to, choose a capture
// format, judge a frozen camera and decide when the program may quit or record. Nothing here
// touches a device, a clock or a setting; every function may be called from any thread.
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace kestrine {

// The primary template lives with the other raw-text enumerations (core/look/Look.h).
template <class E>
std::optional<E> fromRaw(QStringView raw);

// ---- Camera kind ----

// The kind of a camera; its raw text is also its identity in logs.
enum class CameraKind { builtIn, iPhone, external };

inline constexpr std::array<CameraKind, 3> allCameraKinds{CameraKind::builtIn, CameraKind::iPhone,
                                                          CameraKind::external};

// "builtIn", "iPhone", "external".
QString rawValue(CameraKind kind);
// "Computer camera", "iPhone (Continuity)", "External camera".
QString label(CameraKind kind);
// The key of the kind's picture: "laptopcomputer", "iphone", "web.camera".
QString symbolName(CameraKind kind);
// Exactly the three raw texts, case-sensitive; none for any other text.
template <>
std::optional<CameraKind> fromRaw<CameraKind>(QStringView raw);

// ---- Records ----

// A camera as the program lists it. `id` is the device's unique identifier.
struct CameraInfo {
    QString id;
    QString name;
    CameraKind kind = CameraKind::external;
    bool isSuspended = false; // present, but its picture is paused

    friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};
std::size_t qHash(const CameraInfo& camera, std::size_t seed = 0) noexcept;

struct MicrophoneInfo {
    QString id;
    QString name;

    friend bool operator==(const MicrophoneInfo&, const MicrophoneInfo&) = default;
};
std::size_t qHash(const MicrophoneInfo& microphone, std::size_t seed = 0) noexcept;

// The camera to switch back to when it returns: a particular one, or any of a kind (no id).
struct ReconnectWish {
    std::optional<QString> id;
    CameraKind kind = CameraKind::external;

    friend bool operator==(const ReconnectWish&, const ReconnectWish&) = default;
};
std::size_t qHash(const ReconnectWish& wish, std::size_t seed = 0) noexcept;

// One capture format of a camera as the format rule sees it. `maxFrameRate` is the highest
// maximum of the format's frame-rate ranges, 0 when it lists none.
struct FormatCandidate {
    int width = 0;
    int height = 0;
    double maxFrameRate = 0;

    friend bool operator==(const FormatCandidate&, const FormatCandidate&) = default;
};

// ---- Rules ----

namespace DeviceRules {

// The device types the camera discovery asks for, in this order: the built-in wide-angle
// camera, the Continuity camera, external cameras. Made once, on first use.
const std::vector<QString>& cameraDeviceTypes();

// The kind of a camera from its platform device type, localized name and model identifier.
CameraKind classify(const QString& deviceType, const QString& name, const QString& modelID);
// By kind (built-in, iPhone, external), then by name in Unicode scalar order of the composed
// form (no locale, so "Z" before "a"); equal cameras keep their order.
std::vector<CameraInfo> sorted(const std::vector<CameraInfo>& cameras);
// The cameras that are not suspended, in order.
std::vector<CameraInfo> available(const std::vector<CameraInfo>& cameras);
// The camera to start with: the available preferred one, else the first available built-in
// one, else the first available one.
std::optional<CameraInfo> initialCamera(const std::vector<CameraInfo>& cameras,
                                        const std::optional<QString>& systemPreferredID);
// The replacement for a lost or frozen camera among the other available ones: the first
// built-in, else the first external, else the first iPhone camera.
std::optional<CameraInfo> fallback(const std::vector<CameraInfo>& cameras, const QString& lostID);
// The available camera a wish names, else the first available one of its kind.
std::optional<CameraInfo> reconnectTarget(const std::vector<CameraInfo>& cameras,
                                          const std::optional<ReconnectWish>& wish);

} // namespace DeviceRules

namespace FormatRules {

// The index of the format to capture in: fast enough for `frameRate` (within 0.5 frames a
// second) when any is, at most `maxWidth` wide, 16:9 when any is, and then the largest; when
// none fits the width, the smallest of the fast-enough ones. Ties go to the earliest.
std::optional<int> bestIndex(const std::vector<FormatCandidate>& candidates, int maxWidth, double frameRate);

} // namespace FormatRules

namespace CameraWatchdog {

// True when no frame came for longer than `threshold` and the last switch is older than `grace`.
bool isFrozen(double secondsSinceFrame, double secondsSinceSwitch, double threshold, double grace);
// Seconds since the later of the last switch and the start of running; 0 when not running.
double secondsSinceStart(double now, double lastSwitch, std::optional<double> runningSince);

} // namespace CameraWatchdog

namespace AppRules {

// The program quits with its last window only when it is neither recording, nor starting a
// take, nor showing the dock.
bool quitsWhenLastWindowCloses(bool isRecording, bool isStarting, bool dockOpen);
// In screen mode a take needs the screen permission; otherwise a camera that is on and present.
bool canRecord(bool screenMode, bool cameraOn, bool hasCamera, bool screenAllowed);

} // namespace AppRules

} // namespace kestrine
