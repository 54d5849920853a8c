#pragma once
// The recorder model's checks, run on the real model without its window: whether the meter's
// ticks stay out of the model's own change announcements, and whether an attached device's
// take records with the bar hidden while the live view keeps up. Both run on the main thread
// and turn its event loop themselves.
#include <QObject>

namespace kestrine {

// Counts the change announcements (every property's notify signal) of one object while it is
// attached.
class ChangeCounter : public QObject {
    Q_OBJECT
public:
    explicit ChangeCounter(QObject* watched);
    int count() const { return count_; }
    void detach();

private slots:
    void changed() { ++count_; }

private:
    QObject* watched_;
    int count_ = 0;
};

namespace Entry {

// Writes "idle 4 s: main <m>, live <l>; 40 meter ticks: main <m>, live <l>" to standard output
// and "kestrine-quiet.txt" in the temporary folder; true when the model announced fewer than
// three changes during the ticks.
bool checkQuietModel();
// Records the first attached device's screen for five seconds; prints its lines, and writes
// them to "kestrine-device-record.txt" in the temporary folder when a device was found.
bool checkDeviceRecord();

} // namespace Entry

} // namespace kestrine
