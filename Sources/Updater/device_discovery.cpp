/*
 * Maps a USB vendor and product id to a serial port path by walking the sysfs tty entries below a
 * chosen root folder. findPort takes that root from hostRoot and leaves the search to findPortIn;
 * a missing root, file or match ends in an empty result, not an error.
 */
#include "device_discovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

std::optional<unsigned> ReadHex(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // Sysfs values end in a newline, hence the trim: "00ff\n" reads as 255.
    const unsigned v = QString::fromLatin1(f.readAll()).trimmed().toUInt(&ok, 16);
    return ok ? std::optional<unsigned>(v) : std::nullopt;
}

}  // namespace

std::optional<QString> DeviceDiscovery::hostRoot()
{
    const QByteArray env = qgetenv("HOST_ROOT");
    if (env.isEmpty())
        return std::nullopt;
    // Cleaning comes before the comparison, so that "/x/.." is also recognised as "/".
    const QString root = QDir::cleanPath(QString::fromLocal8Bit(env));
    if (root == "/")
        return std::nullopt;
    return root;
}

std::optional<QString> DeviceDiscovery::findPort(uint16_t vendorID, uint16_t productID)
{
    const auto root = hostRoot();
    if (!root)
        return std::nullopt;
    return findPortIn(*root, vendorID, productID);
}

std::optional<QString> DeviceDiscovery::findPortIn(const QString& root, uint16_t vendorID, uint16_t productID)
{
    // The device links are resolved to canonical paths, so the root must be canonical too for the
    // prefix tests to hold.
    const QString rootReal = QFileInfo(root).canonicalFilePath();
    if (rootReal.isEmpty())
        return std::nullopt;
    QDir classDir(rootReal + "/sys/class/tty");
    const QStringList names = classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // The tty's device link, then up to the USB device (the folder with idVendor).
        QString dir = QFileInfo(classDir.filePath(name + "/device")).canonicalFilePath();
        // The slash after the root keeps a sibling such as "/host2" from passing as part of
        // "/host".
        while (!dir.isEmpty() && dir.startsWith(rootReal + "/") && !QFileInfo::exists(dir + "/idVendor"))
            dir = QFileInfo(dir).path();
        if (dir.isEmpty() || !dir.startsWith(rootReal + "/"))
            continue;
        const auto vid = ReadHex(dir + "/idVendor");
        if (!vid || *vid != vendorID)
            continue;
        const auto pid = ReadHex(dir + "/idProduct");
        if (!pid || *pid != productID)
            continue;
        return QDir(root).filePath("dev/" + name);
    }
    return std::nullopt;
}
