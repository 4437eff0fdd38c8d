#pragma once

#include "net/http.h"

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// Called once per block written to disk with the bytes received so far and the length the
// server announced (none when it announced none).
using ProgressCallback = std::function<void(qint64 received, std::optional<qint64> total)>;

namespace download {

// The name under which a download is stored: the server's content-disposition file name, else
// the last segment of the URL as given, reduced to its last path component; "downloaded_mod"
// when neither yields a usable name.
QString guessFileName(const QUrl& url, const HttpHeaders& headers);

// Streams the body of a GET for url into a new file of folder, named by guessFileName, and
// yields that name. Only status 200 is accepted. The download fails when no data arrives for
// idleTimeout, so a stalled server cannot keep an installation waiting for ever.
QCoro::Task<QString> downloadInto(QUrl url, QString folder, ProgressCallback onProgress,
                                  std::chrono::milliseconds idleTimeout);

} // namespace download
} // namespace zentrova
