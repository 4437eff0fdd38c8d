#pragma once

#include <QString>
#include <stdexcept>

namespace zentrova {

// The one error type whose text is meant for the user: a Spanish message with no prefix.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Text of any caught exception, for the "lead-in: {error}" messages of the flows.
inline QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace zentrova
