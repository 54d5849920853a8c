#pragma once
// SIGTERM, SIGINT and SIGHUP (logout, Ctrl+C in a terminal) carried into the main event loop:
// the handler only writes the signal's number into a socket, whose notifier emits received() on
// the main thread, so the program can save a running take before it ends. While it lives, these
// signals no longer end the process by themselves; the former handlers come back when it goes.
// One at a time, made on the main thread once the application object exists.
#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace kestrine {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signal);

private:
    void readSignals();

    int sockets_[2] = { -1, -1 };
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction former_[3] {};
};

} // namespace kestrine
