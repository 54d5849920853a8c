#pragma once
// The program's entry: without an option word the windowed recorder and editor; with one of the
// seventeen developer option words, that one routine, its report on standard output and an exit
// status a script can test. The option words are tested in a fixed order; a word counts only as
// a whole, case-sensitive argument, and its arguments are the entries right after it.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace kestrine::LegacyRename {
class FileManager;
}
namespace kestrine::platform {
class UserDefaults;
}

namespace kestrine::Entry {

// The option rows in the order they are tested.
enum class Option {
    listDevices,
    renderScreenshots,
    renderLibrary,
    renderEditor,
    exportEditedZooms,
    checkCutDrag,
    probeDeviceScreen,
    checkEditor,
    checkModeTab,
    screenPipelineTest,
    smokeTestProject,
    makeDemoClips,
    checkQuietModel,
    checkDeviceRecord,
    smokeTestDevice,
    smokeTestSwitch,
    smokeTest,
};

inline constexpr std::array<Option, 17> allOptions { Option::listDevices, Option::renderScreenshots,
    Option::renderLibrary, Option::renderEditor, Option::exportEditedZooms, Option::checkCutDrag,
    Option::probeDeviceScreen, Option::checkEditor, Option::checkModeTab, Option::screenPipelineTest,
    Option::smokeTestProject, Option::makeDemoClips, Option::checkQuietModel, Option::checkDeviceRecord,
    Option::smokeTestDevice, Option::smokeTestSwitch, Option::smokeTest };

// "--list-devices", …
QString word(Option option);

// One row chosen, with its arguments as the routine gets them (defaults filled in).
struct Choice {
    Option option;
    // The row's paths in order. Row 17: its output, when one is given.
    QStringList arguments;
    // Row 17 only: the take's length; 20 when none is given or it cannot be read.
    double seconds = 20;

    friend bool operator==(const Choice&, const Choice&) = default;
};

// The row for the full argument list (the program's path first); none: the windowed application.
std::optional<Choice> choose(const QStringList& arguments);

// Row 17's seconds: a whole C-locale number that a take's wait can hold; else none.
std::optional<double> readSeconds(const QString& text);

// The routines the option rows run. A row whose routine is missing prints
// "<option word>: not available yet" and ends with 1.
struct Routines {
    // Main-thread routines.
    std::function<QString()> deviceReport;                                  // 1: the printed report
    std::function<bool(const QString& folder)> renderScreenshots;           // 2: true when all were written
    std::function<bool(const QString& picture)> renderLibrary;              // 3: true when written
    std::function<bool(const QString& movie, const QString& picture)> renderEditor; // 4: true when written
    std::function<bool(const QString& movie)> checkCutDrag;                 // 6
    std::function<bool(const QString& movie)> checkEditor;                  // 8
    std::function<bool()> checkModeTab;                                     // 9
    std::function<bool()> checkQuietModel;                                  // 13
    std::function<bool()> checkDeviceRecord;                                // 14
    // Before rows 7 and 15: lets attached devices' screens appear as capture devices.
    std::function<void()> allowDeviceScreens;
    // Routines on a thread of their own, waited for; they give the exit status (0: success).
    std::function<int(const QString& movie, const QString& output)> exportEditedZooms; // 5
    std::function<QStringList(const QString& folder)> probeDeviceScreen;    // 7: report lines
    std::function<int(const QString& output)> screenPipelineTest;           // 10
    std::function<int(const QString& output)> smokeTestProject;             // 11
    std::function<int(const QString& output)> smokeTestDevice;              // 15
    std::function<int(const QString& output)> smokeTestSwitch;              // 16
    std::function<int(double seconds, std::optional<QString> output)> smokeTest; // 17
    // A main-thread routine that finishes later: it calls `finished` with its verdict.
    std::function<void(const QString& folder, const QString& screenPicture, std::function<void(bool)> finished)>
        makeDemoClips;                                                      // 12
};

// The routines built into this program.
Routines installedRoutines();

// Where the dispatcher's own lines go (standard output in the program).
using Printer = std::function<void(const QByteArray&)>;

// The rows that host the program's views in a window of their own: without a platform chosen
// they draw on Qt's offscreen platform, so that no display ever shows those windows.
bool hostsWindows(Option option);

// Runs the row with `routines` on the main thread (a QCoreApplication must exist) and gives
// the exit status; the main event loop runs while a routine on another thread is waited for.
int run(const Choice& choice, const Routines& routines, const Printer& print);

// Copies the former product's settings into ours, key by key without overwriting, moves its
// files, logs what happened and sets "migratedFromOldName"; once per user, before any window.
void migrateFromOldName(platform::UserDefaults& current, const QString& formerSettingsPath,
    LegacyRename::FileManager& fileManager);
void migrateFromOldName();
// The settings key set once the migration has run to its end.
inline const QString migratedKey = QStringLiteral("migratedFromOldName");

// Ends the process with `status` without running exit handlers or destructors, after flushing
// standard output and the log: threads still capturing cannot spoil the end.
[[noreturn]] void finish(int status);

// The process's entry; never returns.
[[noreturn]] void main(int argc, char** argv);

} // namespace kestrine::Entry
