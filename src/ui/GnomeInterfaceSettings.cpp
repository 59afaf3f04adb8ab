/*
 * Reads GNOME's interface schema through GIO's GSettings and forwards its change notifications to
 * a callback. The constructor looks the schema up in the default schema source. Only when the
 * schema is found does it make a GSettings object and connect its "changed" signal to
 * Connection::onChanged, with the Connection as user data. Connection owns the schema, the
 * settings object and the handler, and releases them in its destructor. Each getter answers
 * nullopt when no settings object exists or the installed schema lacks the key.
 */
#include "ui/GnomeInterfaceSettings.h"

#include <gio/gio.h>

#include <cstring>

namespace voicedock::ui {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kAnimationsKey = "enable-animations";
constexpr const char* kColorSchemeKey = "color-scheme";

}  // namespace

// Kept on the heap behind a unique_ptr so that its address, given to GLib as the signal's user
// data, stays fixed for the object's life.
struct GnomeInterfaceSettings::Connection {
    GSettingsSchema* schema = nullptr;
    GSettings* settings = nullptr;
    gulong handler = 0;
    std::function<void()> changed;

    // The handler is disconnected before the settings object is released, so GLib no longer holds
    // this Connection as user data.
    ~Connection() {
        if (settings) {
            g_signal_handler_disconnect(settings, handler);
            g_object_unref(settings);
        }
        if (schema) {
            g_settings_schema_unref(schema);
        }
    }

    // Checked per key, since an installed schema may lack one, and asking GSettings for a key its
    // schema does not have is an error.
    bool hasKey(const char* key) const { return schema && g_settings_schema_has_key(schema, key); }

    // Runs for a change to any key of the schema; the key name is ignored and the callback
    // re-reads what it needs.
    static void onChanged(GSettings*, gchar*, gpointer data) {
        const auto* connection = static_cast<const Connection*>(data);
        if (connection->changed) {
            connection->changed();
        }
    }
};

GnomeInterfaceSettings::GnomeInterfaceSettings(std::function<void()> changed)
    : connection_(std::make_unique<Connection>()) {
    connection_->changed = std::move(changed);
    // Looked up first: GSettings aborts the process for a schema that is not installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return;
    }
    // TRUE makes the lookup also search the default source's parent sources.
    connection_->schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (!connection_->schema) {
        return;
    }
    // A null backend and path select the default backend and the schema's own path.
    connection_->settings = g_settings_new_full(connection_->schema, nullptr, nullptr);
    connection_->handler = g_signal_connect(connection_->settings, "changed",
                                            G_CALLBACK(&Connection::onChanged), connection_.get());
}

GnomeInterfaceSettings::~GnomeInterfaceSettings() = default;

std::optional<bool> GnomeInterfaceSettings::animationsEnabled() const {
    if (!connection_->settings || !connection_->hasKey(kAnimationsKey)) {
        return std::nullopt;
    }
    return g_settings_get_boolean(connection_->settings, kAnimationsKey) != FALSE;
}

std::optional<bool> GnomeInterfaceSettings::prefersDark() const {
    if (!connection_->settings || !connection_->hasKey(kColorSchemeKey)) {
        return std::nullopt;
    }
    gchar* scheme = g_settings_get_string(connection_->settings, kColorSchemeKey);
    // Any other value, such as "default", counts as not dark. The string is freed with g_free as
    // GLib requires.
    const bool dark = scheme && std::strcmp(scheme, "prefer-dark") == 0;
    g_free(scheme);
    return dark;
}

}  // namespace voicedock::ui
