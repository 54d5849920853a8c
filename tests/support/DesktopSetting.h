#pragma once
// GNOME's desktop picture setting kept in GIO's memory backend for the life of this program, so a
// test can name the desktop's picture without reaching a real setting. Make it before anything in
// the program reads a GIO setting.
#include <QString>

#include <memory>

namespace kestrine::test {

class DesktopSetting {
public:
    // None when GNOME's settings schemas are not installed.
    static std::unique_ptr<DesktopSetting> make();
    // The picture named is reset to the schema's own.
    ~DesktopSetting();
    DesktopSetting(const DesktopSetting&) = delete;
    DesktopSetting& operator=(const DesktopSetting&) = delete;

    // Names the picture file at `path` as the desktop's picture.
    void setPicture(const QString& path);

private:
    struct Settings;
    explicit DesktopSetting(std::unique_ptr<Settings> settings);
    std::unique_ptr<Settings> settings_;
};

} // namespace kestrine::test
