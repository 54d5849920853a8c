#pragma once
// Files made to look as if a crash left them behind long ago, for tests of the sweep of our
// leftovers.
#include <QByteArray>
#include <QString>

#include <chrono>

namespace kestrine::test {

// Older than anything the sweep keeps.
inline constexpr std::chrono::hours longAgo{48};
// Younger than anything the sweep removes.
inline constexpr std::chrono::hours lately{2};

// Sets the last change of the item at `path` (a link itself, not what it points to) `age` in
// the past; fails the current test when it cannot.
void setAge(const QString& path, std::chrono::seconds age);
// Writes `content` to a new file at `path` and sets its age.
void writeAgedFile(const QString& path, std::chrono::seconds age, const QByteArray& content = "left behind");

} // namespace kestrine::test
