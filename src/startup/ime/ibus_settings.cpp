#include "startup/ime/ibus_settings.h"

#include <gio/gio.h>

namespace qx {

std::vector<std::string> QX_IBusPreloadEngines(std::string* why) {
    std::vector<std::string> names;
    // Looked up first: GSettings ends the program for a schema that is not installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.freedesktop.ibus.general", TRUE) : nullptr;
    if (!schema || !g_settings_schema_has_key(schema, "preload-engines")) {
        if (schema) g_settings_schema_unref(schema);
        if (why) *why = "IBus's settings (org.freedesktop.ibus.general) are not installed";
        return names;
    }
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar** list = g_settings_get_strv(settings, "preload-engines");
    for (gchar** p = list; p && *p; ++p)
        if (**p) names.emplace_back(*p);
    g_strfreev(list);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    if (names.empty() && why) *why = "IBus's preload-engines setting names no engine";
    return names;
}

}  // namespace qx
