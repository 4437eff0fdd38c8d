#pragma once

#include "ui/list_model_base.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

namespace zentrova {

// The folders the mods-folder picker shows: the subfolders of the folder it stands in, the way up,
// and a new folder made where the user stands. The platform's own pickers differ from one desktop
// to another (some cannot make a folder, some refuse a folder with nothing in it, some open in the
// home folder and show dates in English); a mods folder is often one that does not exist yet.
class FolderBrowser : public CountedListModel {
    Q_OBJECT
    QML_ELEMENT
    // The folder it stands in, as the system writes paths; empty while it lists the drives.
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    // Why the last step could not be taken (Spanish), or empty.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, ModifiedRole, PathRole };

    explicit FolderBrowser(QObject* parent = nullptr);

    QString folder() const;
    bool canGoUp() const;
    QString problem() const { return problem_; }

    // Goes to path, or to the nearest folder above it that exists, or to the home folder.
    Q_INVOKABLE void open(const QString& path);
    // Goes to the path the user typed; a path that is not a folder leaves the picker where it was.
    Q_INVOKABLE bool go(const QString& typed);
    Q_INVOKABLE void enter(int row);
    Q_INVOKABLE void up();
    // Makes name ("plugins", or "BepInEx/plugins") inside the current folder and goes into it.
    Q_INVOKABLE bool createFolder(const QString& name);
    Q_INVOKABLE QUrl folderUrl() const;

    // "17 dic 2026, 08:45": how the picker writes a folder's last change.
    static QString modifiedText(const QDateTime& when);

Q_SIGNALS:
    void folderChanged();
    void problemChanged();

protected:
    int size() const override { return static_cast<int>(rows.size()); }
    QVariant valueAt(int row, int role) const override;

private:
    struct Row {
        QString name;
        QString path;
        QDateTime modified;
    };
    void show(const QString& path); // empty: the drives
    void setProblem(const QString& text);

    QString current; // Qt's spelling ("/"), empty for the drives
    QList<Row> rows;
    QString problem_;
};

} // namespace zentrova
