#include "registry.h"

#include <mutex>

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

#include "fork_hold.h"

namespace vek {
namespace {

// Held through each whole access of the settings file. Held across a fork as
// well: then no other thread is inside the settings code, whose own locks a
// child would otherwise find taken for good.
struct settings_lock {
    std::mutex mutex;
    fork_hold<std::mutex> fork_hold_{mutex};
};

std::mutex& settings_mutex() {
    static settings_lock* lock = new settings_lock;  // never destroyed: settings are read while the process ends
    return lock->mutex;
}

// Made while the library loads: a fork while another thread was still making
// it would leave the child waiting for good on the half-made static.
[[maybe_unused]] const std::mutex& settings_mutex_at_load = settings_mutex();

QString settings_path() {
    // Without an application name the application's folder is the
    // configuration folder itself, whose "settings.ini" other programs share.
    QString dir = QCoreApplication::applicationName().isEmpty()
                      ? QString()
                      : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Lumeter";
    return dir + "/settings.ini";
}

QString settings_key(const std::string& key, const std::string& value_name) {
    return QString::fromStdString(key) + "/" + QString::fromStdString(value_name);
}

}  // namespace

std::string reg_file_path() { return settings_path().toStdString(); }

std::string reg_get_string(const std::string& key, const std::string& value_name, const std::string& def) {
    std::lock_guard<std::mutex> lock(settings_mutex());
    QSettings settings(settings_path(), QSettings::IniFormat);
    QVariant value = settings.value(settings_key(key, value_name));
    if (!value.isValid()) return def;
    if (value.type() == QVariant::ByteArray) return value.toByteArray().toStdString();
    return value.toString().toStdString();
}

bool reg_set_string(const std::string& key, const std::string& value_name, const std::string& text) {
    std::lock_guard<std::mutex> lock(settings_mutex());
    QSettings settings(settings_path(), QSettings::IniFormat);
    // A text that is not UTF-8 (a folder name in Latin-1) is kept as its
    // bytes: as a string it would come back with replacement characters.
    const QString as_string = QString::fromStdString(text);
    if (as_string.toStdString() == text)
        settings.setValue(settings_key(key, value_name), as_string);
    else
        settings.setValue(settings_key(key, value_name), QByteArray(text.data(), static_cast<int>(text.size())));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace vek
