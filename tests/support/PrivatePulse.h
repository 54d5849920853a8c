#pragma once
// A private PulseAudio server for the tests of one program: its own folder, a socket there and a
// null sink "test_sink" at 48 kHz, the default sink, whose monitor "test_sink.monitor" records
// what is played. Started on first use with PULSE_SERVER pointing at it, so every client of this
// process (Qt's audio output, parecord) talks to it and never to the user's server; stopped by
// its PID when the program ends.
#include <QString>

#include <memory>

namespace kestrine::test {

class PrivatePulse {
public:
    // The running server, or null when pulseaudio is not installed or did not come up. A test
    // that needs it skips then, unless KESTRINE_CI=1 (a missing server fails it).
    static PrivatePulse* shared();
    // Another server, for a test that ends it; PULSE_SERVER is left alone. Stopped when the last
    // holder lets go; null as for shared().
    static std::shared_ptr<PrivatePulse> startOwn();

    // Ends the server at once (SIGKILL), as a crash would.
    void kill();
    // After kill(): a new server at the same address, as it came up the first time (the modules
    // loaded since are not). False when it did not come up.
    bool restart();

    // "unix:<folder>/native", also in PULSE_SERVER.
    const QString& server() const { return server_; }
    QString monitor() const { return QStringLiteral("test_sink.monitor"); }

private:
    PrivatePulse(QString folder, int pid);
    // Starts pulseaudio on the socket in `folder`; its PID, or 0.
    static int launch(const QString& folder);
    // Whether the server answers within 10 s.
    bool waitUntilUp() const;
    QString folder_;
    QString server_;
    int pid_;
    friend struct PrivatePulseOwner;
};

// Whether a missing real component fails the test instead of skipping it (KESTRINE_CI=1).
bool missingComponentFails();

} // namespace kestrine::test
