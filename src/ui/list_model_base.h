#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QtQml/qqmlregistration.h>

namespace zentrova {

// What the window's list models have in common: a flat list of rows, the role names the views bind
// to, and the checks before a row's value is read. A model names its roles once, says how many rows
// it has and answers for one row and one role at a time.
class ListModelBase : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const final;
    QVariant data(const QModelIndex& index, int role) const final;
    QHash<int, QByteArray> roleNames() const final { return roles; }

protected:
    ListModelBase(QHash<int, QByteArray> roleNames, QObject* parent);

    virtual int size() const = 0;
    // The value of a role on a row that exists; an empty value for a role the model does not have.
    virtual QVariant valueAt(int row, int role) const = 0;

private:
    QHash<int, QByteArray> roles;
};

// A list model whose screens show how many rows it has. The models call countChanged once an update
// that changed the number of rows is complete, not at each row that comes or goes.
class CountedListModel : public ListModelBase {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    int count() const { return size(); }

Q_SIGNALS:
    void countChanged();

protected:
    using ListModelBase::ListModelBase;
};

} // namespace zentrova
