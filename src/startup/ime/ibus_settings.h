#pragma once
// The IBus engines the user enabled, as IBus's own settings keep them (GSettings schema
// "org.freedesktop.ibus.general", key "preload-engines"; the IBus panel reads the same list).
// Kept apart from the Qt code: GLib's headers and Qt's keywords do not mix.
#include <string>
#include <vector>

namespace qx {

// The enabled engines' names in the user's order; empty with why set when IBus's settings are
// not installed or name no engine.
std::vector<std::string> QX_IBusPreloadEngines(std::string* why);

}  // namespace qx
