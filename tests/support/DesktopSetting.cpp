/*
 * Holds one GSettings object for the desktop background schema and writes the picture's address
 * through it. make() picks the backend, checks for the schema and only then creates the object;
 * the destructor resets the key before the member releases the object.
 */
#include "support/DesktopSetting.h"

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QUrl>

#include <cstdlib>

namespace kestrine::test {

struct DesktopSetting::Settings {
    GSettings* background = nullptr;
    ~Settings()
    {
        if (background)
            g_object_unref(background);
    }
};

std::unique_ptr<DesktopSetting> DesktopSetting::make()
{
    // GIO chooses its default backend once, so this has to come before the first use of settings.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.background", TRUE) : nullptr;
    // g_settings_new aborts the program when the schema is missing, hence the lookup first.
    if (!schema)
        return nullptr;
    g_settings_schema_unref(schema);
    auto settings = std::make_unique<Settings>();
    settings->background = g_settings_new("org.gnome.desktop.background");
    return std::unique_ptr<DesktopSetting>(new DesktopSetting(std::move(settings)));
}

DesktopSetting::DesktopSetting(std::unique_ptr<Settings> settings) : settings_(std::move(settings)) {}

DesktopSetting::~DesktopSetting()
{
    g_settings_reset(settings_->background, "picture-uri");
}

void DesktopSetting::setPicture(const QString& path)
{
    g_settings_set_string(settings_->background, "picture-uri",
                          QUrl::fromLocalFile(path).toString().toUtf8().constData());
}

} // namespace kestrine::test
