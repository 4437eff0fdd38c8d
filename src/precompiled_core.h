#pragma once

// Headers that nearly every source of the program parses. Compiled once per library instead of once
// per source file, which is most of the time a cold build spends.

#include <QtCore/QtCore>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <nlohmann/json.hpp>
#include <qcorofuture.h>
#include <qcoronetworkreply.h>
#include <qcorosignal.h>
#include <qcorotask.h>
#include <qcorotimer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
