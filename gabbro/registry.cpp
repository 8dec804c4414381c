#include "registry.h"

#include <mutex>

#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace vek {
namespace {

std::mutex& settings_mutex() {
    static std::mutex m;
    return m;
}

QString settings_path() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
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
    return value.toString().toStdString();
}

bool reg_set_string(const std::string& key, const std::string& value_name, const std::string& text) {
    std::lock_guard<std::mutex> lock(settings_mutex());
    QSettings settings(settings_path(), QSettings::IniFormat);
    settings.setValue(settings_key(key, value_name), QString::fromStdString(text));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace vek
