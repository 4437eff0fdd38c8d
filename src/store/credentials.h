#pragma once

#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// The platform's protected credential store (Windows Credential Manager, Secret Service or
// KWallet on Linux) through QtKeychain. There is deliberately no clear-text fallback: a store
// that cannot be reached is an error for the caller, never a reason to write a secret elsewhere.
class Credentials {
public:
    static constexpr const char* service = "Zentrova";

    // None when the entry does not exist.
    static QCoro::Task<std::optional<QString>> read(QString entry);
    static QCoro::Task<> write(QString entry, QString value);
    static QCoro::Task<> remove(QString entry);
};

} // namespace zentrova
