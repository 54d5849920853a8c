#pragma once
// The checks of an attached phone's or tablet's screen: the probe that captures its screen and
// sound for a few seconds, and the composed take of it on a device frame with its project and an
// edited export. This system lists no such device; only the synthetic one appears.
#include <QString>
#include <QStringList>

namespace kestrine {

namespace Entry {

// Waits up to 15 s for a device, captures it for about 5 s and writes "device-frame.png" into
// `folder`; the report lines, the last one the verdict ("DEVICE OK", "DEVICE NONE",
// "DEVICE NO FRAMES" or "DEVICE FAIL <error>"). Prints nothing itself.
QStringList probeDeviceScreen(const QString& folder);

} // namespace Entry

namespace SmokeTest {

// A 7 s composed take of the first attached device's screen with its sound, its project saved
// and an edited copy exported to "<base>.edit.mp4".
int device(const QString& output);

} // namespace SmokeTest

} // namespace kestrine
