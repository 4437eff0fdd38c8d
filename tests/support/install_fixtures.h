#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Archives and folder trees for the install engine's tests. Archives are made during the run by
// real tools (Python's zipfile, zip, 7z), never committed.
namespace zentrova::test {

// Runs a program to its end; false (with its output logged) when it cannot start or fails.
bool runTool(const QString& program, const QStringList& arguments, const QString& workingFolder = {},
             const QByteArray& input = {});

// Writes a ZIP with tests/data/install/make_zip.py from a JSON list of entries (see the script).
bool makeZip(const QString& out, const QByteArray& jsonEntries);
// Several at once (one interpreter start for all): output path -> JSON list of entries, or the
// script's object form of an archive.
bool makeZips(const QMap<QString, QByteArray>& archives);

void writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);

// Everything below root, keyed by relative path: files map to their content, folders to
// "<dir>" (key ends with "/"), links to "<link>".
QMap<QString, QByteArray> tree(const QString& root);

// Folders of the install engine left in the process's temporary folder.
QStringList leftoverTempFolders();

// Points the process's temporary folder at a private folder, so that the leftover check sees
// only this test program's operations. Call once, first thing.
void usePrivateTempFolder();

} // namespace zentrova::test
