#pragma once
// A Trash for tests: items "moved to the Trash" go into a folder of the test's own and their
// original paths are recorded, so no test ever fills the user's real Trash. Installed for the
// lifetime of an InstalledRecordingTrash.
#include "platform/foundation/FileOps.h"
#include "support/ScratchDir.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace kestrine::test {

class RecordingTrash final : public platform::FileOps::Trash {
public:
    // Moves the item into the trash folder under a numbered name; throws FileError when the
    // item is missing or `failing` is set.
    void moveToTrash(const QString& path) override;

    // The original paths of the items trashed so far, in order.
    QStringList trashed() const;
    // Where the n-th trashed item now lies.
    QString trashedCopy(int n) const;
    // From now on every moveToTrash throws.
    void setFailing(bool failing);

private:
    mutable std::mutex mutex_;
    ScratchDir folder_;
    QStringList trashed_;
    bool failing_ = false;
};

// Installs a fresh RecordingTrash while it lives, then restores the default Trash.
class InstalledRecordingTrash {
public:
    InstalledRecordingTrash();
    ~InstalledRecordingTrash();
    InstalledRecordingTrash(const InstalledRecordingTrash&) = delete;
    InstalledRecordingTrash& operator=(const InstalledRecordingTrash&) = delete;

    RecordingTrash& operator*() const { return *trash_; }
    RecordingTrash* operator->() const { return trash_.get(); }

private:
    std::shared_ptr<RecordingTrash> trash_;
};

} // namespace kestrine::test
