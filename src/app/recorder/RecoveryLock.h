#pragma once
// The per-user lock that keeps start-up recovery away from takes other Kestrine processes are
// recording. Every process whose recorder has started holds it shared for its life; the lock is
// a flock on a file in the runtime folder (else the cache folder), so it dies with its process.
// Recovery runs only while this process can hold it alone.
#include <QString>

#include <memory>
#include <optional>

namespace kestrine {

class RecoveryLock {
public:
    // The lock file: "kestrine-recorder.lock" in the runtime folder, else the cache folder.
    static QString path();

    // Opens the file and takes the lock without waiting; none (with `why` set) when the file
    // cannot be made. `alone` tells whether no other process held it at that moment. When
    // another process holds it alone, the shared hold waits for holdShared().
    static std::unique_ptr<RecoveryLock> acquire(bool* alone, QString* why);
    ~RecoveryLock();
    RecoveryLock(const RecoveryLock&) = delete;
    RecoveryLock& operator=(const RecoveryLock&) = delete;

    // Takes the lock alone without waiting; false when another process holds it (the lock is
    // then held shared again). Blocks while it waits for that: not on the main thread.
    bool tryExclusive();
    // Back to shared once the work done alone is over.
    void share();
    // Takes the shared hold if acquire() could not yet. Blocks: not on the main thread.
    void holdShared();
    bool isHeld() const { return held_; }

private:
    explicit RecoveryLock(int fd) : fd_(fd) {}
    int fd_;
    bool held_ = true;
};

} // namespace kestrine
