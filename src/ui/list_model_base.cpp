/*
 * Gives every list model a single flat level of rows, and hands only checked indexes to the
 * subclass's valueAt.
 */
#include "ui/list_model_base.h"

namespace zentrova {

ListModelBase::ListModelBase(QHash<int, QByteArray> roleNames, QObject* parent)
    : QAbstractListModel(parent), roles(std::move(roleNames)) {}

int ListModelBase::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows never have children.
    return parent.isValid() ? 0 : size();
}

QVariant ListModelBase::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    return valueAt(index.row(), role);
}

} // namespace zentrova
