/*
 * Reads the firmware set in the "Firmware" folder of the resources: version and board text files,
 * image paths and user files. The constructor fixes root_ once; without that folder the queries
 * give unknown versions or empty results. The text files are read again on each call, so nothing
 * is cached between calls. The board id ties the parts together, as boardTable's key and as part
 * of the signed file names.
 */
#include "firmware_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

const char* const kUnknownVersion = "Unknown Version";

namespace {

QString TrimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.mid(b, e - b);
}

QStringList Lines(const QString& text)
{
    // Each end character splits on its own, so "\r\n" yields an empty piece, which SkipEmptyParts
    // drops.
    static const QRegularExpression kEnds("[\\r\\n\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]");
    return text.split(kEnds, Qt::SkipEmptyParts);
}

}  // namespace

bool IsKnownVersion(const QString& v)
{
    return v != kUnknownVersion;
}

std::optional<QString> ReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

// The table and the device's reply both pass through here, so "0x10" and "16" compare equal. A
// sign is accepted for decimal only, and a value beyond int gives none.
std::optional<int> parseBoardId(const QString& text)
{
    const QString t = TrimBlanks(text);
    bool ok = false;
    int v;
    if (t.startsWith("0x", Qt::CaseInsensitive)) {
        const QString rest = t.mid(2);
        // The pattern is needed because toInt alone would also take a sign or a second "0x" after
        // the prefix.
        static const QRegularExpression kHex("^[0-9A-Fa-f]+$");
        if (!kHex.match(rest).hasMatch())
            return std::nullopt;
        v = rest.toInt(&ok, 16);
    } else {
        static const QRegularExpression kDec("^[+-]?[0-9]+$");
        if (!kDec.match(t).hasMatch())
            return std::nullopt;
        v = t.toInt(&ok, 10);
    }
    if (!ok)
        return std::nullopt;
    return v;
}

FirmwareStore::FirmwareStore(const QString& resources)
{
    const QString fw = QDir(resources).filePath("Firmware");
    if (QFileInfo(fw).isDir())
        root_ = fw;
}

QStringList FirmwareStore::rootFileLines(const QString& name) const
{
    if (!root_)
        return {};
    const auto text = ReadText(QDir(*root_).filePath(name));
    return text ? Lines(*text) : QStringList{};
}

// The file's BOOT1 is the fsbl version and BOOT2 the fip version. Only the first '=' splits a
// line, and a repeated key keeps its last value.
FileVersion FirmwareStore::fileVersion() const
{
    FileVersion v{kUnknownVersion, kUnknownVersion, kUnknownVersion};
    for (const QString& line : rootFileLines("Version.txt")) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = TrimBlanks(line.left(eq)), value = TrimBlanks(line.mid(eq + 1));
        if (key == "SYSTEM")
            v.system = value;
        else if (key == "BOOT2")
            v.fip = value;
        else if (key == "BOOT1")
            v.fsbl = value;
    }
    return v;
}

QMap<int, QString> FirmwareStore::boardTable() const
{
    QMap<int, QString> table;
    for (const QString& raw : rootFileLines("BoardTable.txt")) {
        const QString line = TrimBlanks(raw);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype comma = line.indexOf(',');
        if (comma < 0)
            continue;
        const auto id = parseBoardId(line.left(comma));
        if (!id)
            continue;
        // "0x10, main" is stored as 16 with "main"; a later line with the same id replaces it.
        table[*id] = TrimBlanks(line.mid(comma + 1));
    }
    return table;
}

QVector<UserFile> FirmwareStore::userFileTable(int boardId) const
{
    QVector<UserFile> out;
    if (!root_)
        return out;
    const QString base = QDir(*root_).filePath("Signed/UserFileRoot");
    if (!QFileInfo::exists(base))
        return out;
    // The leading dot and "b" make the id match as a whole: ".b7.kfwc" does not match a file for
    // board 17.
    const QString suffix = ".b" + QString::number(boardId) + ".kfwc";
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile() || !info.fileName().endsWith(suffix))
            continue;
        // For board 7, "etc/app.conf.b7.kfwc" below the base becomes "/usr/local/etc/app.conf".
        QString rel = path.mid(base.size());
        while (rel.startsWith('/'))
            rel.remove(0, 1);
        rel.chop(suffix.size());
        out.push_back({path, "/usr/local/" + rel});
    }
    return out;
}

// Only builds the path; whether the file exists is for the caller to check, as executeUpdate does.
QString FirmwareStore::imagePath(const QString& folder, const QString& fileName, int boardId) const
{
    if (!root_)
        return {};
    return QDir(*root_).filePath("Signed/" + folder + "/" + fileName + ".b" + QString::number(boardId) + ".kfwc");
}
