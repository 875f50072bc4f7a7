#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// An INI document (sections of key=value lines) kept in memory and written
// back atomically. Used for the bridge registry and the pairing file.
//
// - Sections keep the order in which they were first written, across saves.
// - Section and key names compare case-insensitively, as the system's INI
//   routines do.
// - Values are stored as given (the registry files hold plain ASCII; other
//   text is UTF-8). The format cannot carry line breaks or surrounding
//   blanks: setValue() refuses both.
// - A file is read whole or not at all: a NUL byte, text that is not UTF-8,
//   more than one leading byte-order mark, a header without its "]" or any
//   other line the reader would skip or misread makes it unreadable, and the
//   error says what and on which line. The writer never writes such a file,
//   so what save() writes, load() reads back identically.
// - save() writes a temporary file beside the target, syncs it and renames it
//   over the old file, so a crash or a full disk leaves either the old or the
//   new file, never a mix. The file is created readable by its owner only
//   (0600) because the registry holds bridge user names.
class IniFile {
public:
    // Files larger than this are refused on load rather than read blindly.
    static constexpr qint64 MaxFileBytes = 1024 * 1024;

    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;

    // Reads path. A missing file gives an empty document and no error.
    // Returns an error text, empty on success. After a failed load the
    // document is empty and save() refuses to write, so the unreadable file
    // is not replaced by an empty one.
    QString load(const QString& path);
    // Reads a document from bytes as load() reads a file (name is for the
    // error text); path() is unchanged.
    QString loadData(const QByteArray& data, const QString& name);
    QString path() const { return m_path; }

    // Section names in file order (first-written first).
    QStringList sections() const;
    bool hasSection(const QString& section) const;
    // Key names of a section in file order.
    QStringList keys(const QString& section) const;
    QString value(const QString& section, const QString& key,
                  const QString& defaultValue = QString()) const;

    // Adds or replaces a value; a new section goes after the existing ones.
    // Returns false (and changes nothing) for names or values the format
    // cannot hold: an empty section or key, line breaks or NUL anywhere,
    // surrounding blanks, "]" in a section name, "=" in a key, a key starting
    // with "[", ";" or "#".
    bool setValue(const QString& section, const QString& key, const QString& value);
    // Returns true when the key existed.
    bool removeKey(const QString& section, const QString& key);

    // Writes the document to path() atomically with mode 0600. Returns an
    // error text, empty on success; on failure the old file is untouched.
    QString save() const;
    QString saveAs(const QString& path) const;

    // The text save() writes.
    QByteArray toByteArray() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
    QString m_path;
    bool m_loadFailed = false;
};
