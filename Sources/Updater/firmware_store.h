#pragma once
// The firmware set in the updater's resource bundle: versions, board table,
// signed images per board folder and the user files.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

extern const char* const kUnknownVersion;  // "Unknown Version"

struct FileVersion {
    QString system, fip, fsbl;
};

struct UserFile {
    QString url;         // file in the bundle
    QString targetPath;  // "/usr/local/..."
};

std::optional<int> parseBoardId(const QString& text);

class FirmwareStore {
public:
    // resources: the bundle folder; root is its "Firmware" folder when present.
    explicit FirmwareStore(const QString& resources);
    const std::optional<QString>& root() const { return root_; }
    FileVersion fileVersion() const;
    QMap<int, QString> boardTable() const;
    QVector<UserFile> userFileTable(int boardId) const;
    // root/Signed/folder/fileName.b<id>.kfwc (empty without a root)
    QString imagePath(const QString& folder, const QString& fileName, int boardId) const;

private:
    // The non-empty lines of a text file of the set; none without a root or file.
    QStringList rootFileLines(const QString& name) const;
    std::optional<QString> root_;
};

// The whole file as UTF-8 (invalid sequences replaced); none when unreadable.
std::optional<QString> ReadText(const QString& path);
bool IsKnownVersion(const QString& v);
