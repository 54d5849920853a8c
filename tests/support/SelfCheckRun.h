#pragma once
// Runs the program with one developer option, as a script would: in a home folder of its own
// with its own temporary folder, without an X display unless the run is given one, with the
// private sound server passed on, and bounded in time.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>

namespace kestrine::test {

struct SelfCheckOutcome {
    bool finished = false; // within the bound
    int status = -1;
    QStringList lines;     // standard output, line by line
    QByteArray errors;     // standard error

    QString lastLine() const { return lines.isEmpty() ? QString() : lines.last(); }
    // The first line that starts with `prefix`; empty when none does.
    QString lineStarting(const QString& prefix) const;
    // The printed lines and the end of standard error, for a failed expectation's message.
    std::string describe() const;
};

struct SelfCheckRun {
    SelfCheckRun(QStringList arguments, std::map<QString, QString> environment = {},
                 std::optional<QString> display = std::nullopt, int seconds = 120)
        : arguments(std::move(arguments)), environment(std::move(environment)), display(std::move(display)),
          seconds(seconds)
    {
    }

    QStringList arguments;
    // Variables set for the run (KESTRINE_SYNTHETIC_DEVICES, KESTRINE_BACKDROP, …).
    std::map<QString, QString> environment;
    // The run's X display; none: no DISPLAY, Qt's offscreen platform.
    std::optional<QString> display;
    int seconds = 120;
};

// A fresh home (HOME and the XDG folders) and temporary folder for the program's runs; both
// removed with it.
// Expects a picture of `size` at `path` with more than one colour inside the border `margin`
// pixels wide (a framed window picture's plate lies inside 80).
void expectPicture(const QString& path, QSize size, int margin = 0);

class SelfCheckHome {
public:
    SelfCheckHome();
    ~SelfCheckHome();
    SelfCheckHome(const SelfCheckHome&) = delete;
    SelfCheckHome& operator=(const SelfCheckHome&) = delete;

    // The run's temporary folder (its TMPDIR), where relative outputs are made too.
    QString temporary() const;
    QString path(const QString& name) const;
    // The run's HOME, and its XDG config home (where the settings file lives).
    QString home() const;
    QString config() const;

    SelfCheckOutcome run(const SelfCheckRun& run) const;

private:
    QString root_;
};

} // namespace kestrine::test
