#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// What the settings page shows of the version server's document.
struct ReleaseInfo {
    std::optional<QString> version;
    std::optional<QString> changelog;

    // Reads an answer of the version server. Anything but a 200 with a JSON object reads as
    // nothing; members are read in order, and one that is neither text, null nor absent ends
    // the reading with what was read before it.
    static ReleaseInfo fromAnswer(int status, const QByteArray& body);
};

// The settings page: the Nexus API key (loaded from and saved trimmed to the credential store,
// then checked with Nexus) and the latest release the version server announces. The page creates
// one on each opening and calls close() when it goes; late answers after that change nothing.
//
// The key is a secret: it is only ever held here and in the page's obscured field, and nothing
// in this class writes it to the diagnostic log or to the program's messages.
class SettingsPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString keyText READ keyText WRITE setKeyText NOTIFY keyTextChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool checkingKey READ checkingKey NOTIFY checkingKeyChanged)
    Q_PROPERTY(bool loadingVersion READ loadingVersion NOTIFY releaseChanged)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY releaseChanged)
    Q_PROPERTY(QString changelogText READ changelogText NOTIFY releaseChanged)
    Q_PROPERTY(QString hint READ hint CONSTANT)

public:
    static constexpr std::chrono::milliseconds defaultVersionTimeout{8000};
    static constexpr std::chrono::milliseconds defaultKeyCheckTimeout{15000};
    static constexpr const char* versionPath = "/zentrova/version.json";

    explicit SettingsPageState(QObject* parent = nullptr);

    QString keyText() const { return key; }
    void setKeyText(const QString& value);
    QString message() const { return savedMessage; }
    // While Nexus is being asked about the key just saved.
    bool checkingKey() const { return isCheckingKey; }
    bool loadingVersion() const { return isLoadingVersion; }
    const std::optional<QString>& remoteVersion() const { return release.version; }
    const std::optional<QString>& changelog() const { return release.changelog; }
    // "Zentrova v{version}", with an em dash when the server named none.
    QString versionLine() const;
    // The changelog, or empty when there is none to show.
    QString changelogText() const { return release.changelog.value_or(QString()); }
    // Where to get a key, naming the Nexus web site's domain.
    QString hint() const;
    bool isClosed() const { return closed; }

    // How long the version server may take to answer.
    void setVersionTimeout(std::chrono::milliseconds value) { versionTimeout = value; }
    std::chrono::milliseconds versionTimeoutValue() const { return versionTimeout; }
    // How long Nexus may take to say whether it accepts a saved key.
    void setKeyCheckTimeout(std::chrono::milliseconds value) { keyCheckTimeout = value; }
    std::chrono::milliseconds keyCheckTimeoutValue() const { return keyCheckTimeout; }

    // The stored key into the field (empty when none is stored).
    QCoro::Task<> load();
    // The field's text, trimmed, into the credential store; then the confirmation, and once Nexus
    // has answered (or not), whether it accepts the key. An empty text removes the key and checks
    // nothing. Only the latest save speaks.
    QCoro::Task<> saveApiKey();
    // The version document; never throws, never retries.
    QCoro::Task<> fetchRemoteVersion();

    // --- entry points for the screen (never throw) --------------------------------------------------
    Q_INVOKABLE void start(); // load and fetch, side by side
    Q_INVOKABLE void save();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void keyTextChanged();
    void messageChanged();
    void checkingKeyChanged();
    void releaseChanged();

private:
    static void run(QCoro::Task<> task, const char* what);
    void setMessage(const QString& value);
    void setCheckingKey(bool value);

    QString key;
    QString savedMessage;
    ReleaseInfo release;
    bool isLoadingVersion = true;
    bool isCheckingKey = false;
    bool closed = false;
    std::chrono::milliseconds versionTimeout = defaultVersionTimeout;
    std::chrono::milliseconds keyCheckTimeout = defaultKeyCheckTimeout;
    quint64 saveRound = 0;
};

} // namespace zentrova
